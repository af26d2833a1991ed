#include "organizer/InstalledPluginOrganizer.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/PropertyList.h"
#include "platform/Rename.h"
#include "platform/SystemAccounts.h"
#include "updates/ManagerPackageCheck.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

// An Info.plist larger than this is not a bundle's.
constexpr std::size_t infoPlistLimit = 4 * 1024 * 1024;

std::string lastComponent(const std::string& path) {
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fingerprint(const struct stat& info, const std::string& digest) {
    // dev_t is 64 bits wide on Linux; all of it is written so that no two
    // volumes share a fingerprint.
    return std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ":" +
           std::to_string(static_cast<std::uint64_t>(info.st_ino)) + ":" + digest;
}

}  // namespace

void InstalledPluginOrganizer::FileOperations::rename(const std::string& from, const std::string& to,
                                                      bool swapping) const {
    if (swapping)
        platform::renameExchange(from, to);
    else
        platform::renameExclusive(from, to);
}

void InstalledPluginOrganizer::FileOperations::removeTree(const std::string& path) const {
    // remove_all never follows symbolic links; it removes the links.
    std::filesystem::remove_all(path);
}

const std::vector<InstalledPluginOrganizer::Entry>& InstalledPluginOrganizer::entries() {
    static const std::vector<Entry> table = {
        {"StrenkGateAU.app", "com.orvanta.strenkgate"},
        {"Orvanta Strenk Analyzer AU.app", "com.orvanta.strenkanalyzer.auhost"},
        {"Orvanta Strenk Compressor AU.app", "com.orvanta.strenkcompressor.auhost"},
        {"Orvanta Strenk De-Esser AU.app", "com.orvanta.strenkdeesser.auhost"},
        {"Orvanta Strenk Delay AU.app", "com.orvanta.strenkdelay.auhost"},
        {"Orvanta Strenk EQ AU.app", "com.orvanta.strenkeq.auhost"},
        {"Orvanta Strenk Limiter AU.app", "com.orvanta.strenklimiter.auhost"},
        {"Orvanta Strenk Volmira AU.app", "com.orvanta.volmira.auhost"},
        {"Orvanta Strenk Noise Reduction AU.app", "com.orvanta.strenknoisereduction.auhost"},
        {"Orvanta Strenk Pitch Shifter AU.app", "com.orvanta.strenkpitchshifter.auhost"},
        {"Orvanta Strenk Reverb AU.app", "com.orvanta.strenkreverb.auhost"},
        {"Orvanta KESTRUNE AU.app", "com.orvanta.kestrune.auhost"},
    };
    return table;
}

InstalledPluginOrganizer InstalledPluginOrganizer::production() { return InstalledPluginOrganizer(Configuration{}); }

InstalledPluginOrganizer::InstalledPluginOrganizer(Configuration configuration)
    : configuration_(std::move(configuration)) {
    if (!configuration_.checkHosts) configuration_.checkHosts = [] { checkAudioProcesses(); };
    if (!configuration_.archiver) configuration_.archiver = std::make_shared<platform::ZipArchiver>();
    if (!configuration_.files) configuration_.files = std::make_shared<FileOperations>();
}

std::string InstalledPluginOrganizer::real(const std::string& path) const {
    return configuration_.root.resolve(path);
}

std::string InstalledPluginOrganizer::legacyPath(const Entry& entry) const {
    return configuration_.applications + "/" + entry.name;
}

std::string InstalledPluginOrganizer::organizedFolder() const {
    return configuration_.applications + "/Orvanta/Audio Units";
}

std::string InstalledPluginOrganizer::organizedPath(const Entry& entry) const {
    return organizedFolder() + "/" + entry.name;
}

std::optional<struct stat> InstalledPluginOrganizer::fileInfo(const std::string& path) const {
    struct stat info{};
    if (::lstat(real(path).c_str(), &info) == 0) return info;
    if (errno == ENOENT) return std::nullopt;
    throw Issue("Não foi possível conferir " + lastComponent(path) + ".");
}

void InstalledPluginOrganizer::checkedDirectory(const std::string& path, bool allowMissing,
                                                bool mustBePrivate) const {
    // The walk runs over the real path up to the folder that stands for "/"
    // (the system's own "/", or a test tree's root, which is held to the
    // same rules as "/"), so a test tree behaves the same wherever it lies.
    std::string realPath = real(path);
    while (realPath.size() > 1 && realPath.back() == '/') realPath.pop_back();
    checkedRealDirectory(realPath, allowMissing, mustBePrivate);
}

void InstalledPluginOrganizer::checkedRealDirectory(const std::string& realPath, bool allowMissing,
                                                    bool mustBePrivate) const {
    const bool top = realPath == "/" || (!configuration_.root.isSystem() && realPath == configuration_.root.prefix());
    if (!top) checkedRealDirectory(parentPath(realPath), allowMissing, false);
    const std::string name = lastComponent(realPath);
    struct stat info{};
    if (::lstat(realPath.c_str(), &info) != 0) {
        if (errno != ENOENT) throw Issue("Não foi possível conferir " + name + ".");
        if (allowMissing) return;
        throw Issue("Pasta indisponível: " + name + ".");
    }
    if (!S_ISDIR(info.st_mode)) throw Issue("Pasta inesperada: " + name + ".");
    if (!configuration_.systemOwnership) return;
    const bool foreignOwner = info.st_uid != 0;
    const bool otherWritable = (info.st_mode & 0002) != 0;
    const bool groupWritable = (info.st_mode & 0020) != 0 && info.st_gid != platform::administratorGroup;
    const bool notPrivate = mustBePrivate && (info.st_mode & 0077) != 0;
    if (foreignOwner || otherWritable || groupWritable || notPrivate)
        throw Issue("Permissões inesperadas em " + name + ".");
}

void InstalledPluginOrganizer::verify(const std::string& bundle, const Entry& entry) const {
    const std::string requirement = "=identifier \"" + entry.identifier +
                                    "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                                    std::string(teamIdentifier) + "\"";
    ManagerPackageCheck::command(configuration_.codesign, {"--verify", "--deep", "--strict", "--all-architectures",
                                                           "--test-requirement", requirement, real(bundle)});
}

std::optional<InstalledPluginOrganizer::Copy> InstalledPluginOrganizer::copy(const std::string& path,
                                                                             const Entry& entry) const {
    checkedDirectory(parentPath(path), true, false);
    auto before = fileInfo(path);
    if (!before) return std::nullopt;
    if (!S_ISDIR(before->st_mode) ||
        (configuration_.systemOwnership && (before->st_uid != 0 || (before->st_mode & 0022) != 0)))
        throw Issue("A cópia em " + path + " está em um local ou estado inesperado.");
    verify(path, entry);
    const std::string plistPath = real(path + "/Contents/Info.plist");
    PluginUpdateFiles::regular(plistPath);
    auto plist = platform::PropertyList::read(plistPath, infoPlistLimit);
    auto identifier = plist.string("CFBundleIdentifier");
    auto version = plist.string("CFBundleShortVersionString");
    auto build = plist.string("CFBundleVersion");
    if (!identifier || *identifier != entry.identifier || !version || !build ||
        !PluginUpdateVerifier::version(*version) || !PluginUpdateVerifier::version(*build))
        throw Issue("Versão do plugin não reconhecida.");
    std::string digest = PluginUpdateFiles::bundleDigest(real(path));
    auto after = fileInfo(path);
    if (!after || after->st_dev != before->st_dev || after->st_ino != before->st_ino)
        throw Issue("A cópia foi alterada durante a verificação.");
    return Copy{*version, *build, digest, fingerprint(*before, digest)};
}

std::optional<OrganizationRow> InstalledPluginOrganizer::row(const Entry& entry) const {
    std::optional<Copy> legacy;
    std::optional<Copy> organized;
    bool failed = false;
    try {
        legacy = copy(legacyPath(entry), entry);
        if (!legacy) return std::nullopt;
        organized = copy(organizedPath(entry), entry);
    } catch (...) {
        // The preview never fails: whatever went wrong, the row says so.
        failed = true;
    }
    using Action = OrganizationRow::Action;
    if (failed)
        return OrganizationRow{entry.name, Action::manual, std::nullopt, std::nullopt,
                               "Não foi possível verificar as cópias. Confira este item manualmente."};
    if (!organized)
        return OrganizationRow{entry.name, Action::move, legacy->fingerprint, std::nullopt,
                               "Mover a versão " + legacy->version + " para Orvanta \u203A Audio Units."};
    const auto& l = *legacy;
    const auto& o = *organized;
    if (l.digest == o.digest)
        return OrganizationRow{entry.name, Action::archiveDuplicate, l.fingerprint, o.fingerprint,
                               "Arquivar a cópia idêntica que está em Aplicativos."};
    int c = PluginUpdateVerifier::compare(l.version, o.version);
    if (c == 0) c = PluginUpdateVerifier::compare(l.build, o.build);
    if (c < 0)
        return OrganizationRow{entry.name, Action::archiveDuplicate, l.fingerprint, o.fingerprint,
                               "Manter a versão " + o.version + " e arquivar a " + l.version + "."};
    if (c > 0)
        return OrganizationRow{entry.name, Action::keepNewerLegacy, l.fingerprint, o.fingerprint,
                               "Organizar a versão " + l.version + " e arquivar a " + o.version + "."};
    return OrganizationRow{entry.name, Action::manual, l.fingerprint, o.fingerprint,
                           "Duas cópias diferentes têm a mesma versão e build. Ambas foram preservadas."};
}

OrganizationPlan InstalledPluginOrganizer::preview() const {
    OrganizationPlan plan;
    for (const auto& entry : entries())
        if (auto decided = row(entry)) plan.rows.push_back(std::move(*decided));
    return plan;
}
