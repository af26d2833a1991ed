// Listing the organizer's and the installers' backups, and restoring one.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Files.h"
#include "platform/JSONText.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "platform/Unicode.h"
#include "platform/Uuid.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

constexpr std::int64_t archiveLimit = 536870912;
constexpr std::int64_t noteLimit = 4096;
// The archived Info.plist is read into memory; this bounds it as the output
// of a tool would be.
constexpr std::size_t memberLimit = 262144;

const std::string unavailable = "Backup indisponível ou com permissões inesperadas.";
const std::string uninstalledLine = "New location: Uninstalled; restore from original.zip if needed";

std::vector<std::string> split(const std::string& text, char separator, bool keepEmpty) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (keepEmpty || !part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool beginsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string parentPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string InstalledPluginOrganizer::rolePath(const Entry& entry, BackupRole role) const {
    return role == BackupRole::legacy ? legacyPath(entry) : organizedPath(entry);
}

std::optional<InstalledPluginOrganizer::BackupRole> InstalledPluginOrganizer::organizerRole(
    const std::vector<std::string>& parts) const {
    const std::string prefix = "Organizer-";
    if (parts.size() != 2 || !beginsWith(parts[0], prefix)) return std::nullopt;
    auto uuid = platform::canonicalUUID(std::string_view(parts[0]).substr(prefix.size()));
    if (!uuid || prefix + *uuid != parts[0]) return std::nullopt;
    for (auto role : {BackupRole::legacy, BackupRole::organized})
        if (parts[1] == rawValue(role)) return role;
    return std::nullopt;
}

std::optional<InstalledPluginOrganizer::Entry> InstalledPluginOrganizer::backupEntry(const std::string& path,
                                                                                     BackupRole role) const {
    for (const auto& entry : entries())
        if (rolePath(entry, role) == path) return entry;
    return std::nullopt;
}

InstalledPluginOrganizer::BackupFiles InstalledPluginOrganizer::backupFiles(const std::string& roleFolder) const {
    BackupFiles files;
    files.zip = roleFolder + "/original.zip";
    auto zip = fileInfo(files.zip);
    if (!zip || !S_ISREG(zip->st_mode) || zip->st_nlink != 1 || zip->st_uid != ::geteuid() ||
        (zip->st_mode & 0077) != 0 || zip->st_size < 1 || zip->st_size > archiveLimit)
        throw Issue(unavailable);
    files.zipInfo = *zip;
    const std::string notePath = roleFolder + "/RESTORE.txt";
    auto note = fileInfo(notePath);
    if (!note || !S_ISREG(note->st_mode) || note->st_nlink != 1 || note->st_uid != ::geteuid() ||
        (note->st_mode & 0022) != 0 || note->st_size < 1 || note->st_size > noteLimit)
        throw Issue(unavailable);
    auto bytes = platform::readFile(real(notePath), noteLimit);
    std::string text(bytes.begin(), bytes.end());
    if (!platform::Unicode::validUTF8(text)) throw std::runtime_error(notePath + ": not UTF-8 text");
    files.noteLines = split(text, '\n', false);
    return files;
}

InstalledPluginOrganizer::BackupFacts InstalledPluginOrganizer::organizerNote(const std::vector<std::string>& lines,
                                                                              BackupRole role) const {
    const std::string destinationPrefix = "Destino original: ";
    const std::string versionPrefix = "Versão: ";
    std::optional<Entry> entry;
    if (lines.size() == 2 && beginsWith(lines[0], destinationPrefix) && beginsWith(lines[1], versionPrefix))
        entry = backupEntry(lines[0].substr(destinationPrefix.size()), role);
    if (!entry) throw Issue("Destino do backup não reconhecido.");
    auto pieces = split(lines[1].substr(versionPrefix.size()), ' ', true);
    if (pieces.size() != 2 || pieces[1].empty() || pieces[1].front() != '(' || pieces[1].back() != ')' ||
        pieces[1].size() < 2)
        throw Issue("Versão do backup não reconhecida.");
    return BackupFacts{*entry, role, pieces[0], pieces[1].substr(1, pieces[1].size() - 2)};
}

InstalledPluginOrganizer::BackupFacts InstalledPluginOrganizer::installerBackupMetadata(
    const std::vector<std::string>& lines, const std::string& archivePath) const {
    const std::string originalPrefix = "Original: ";
    if (lines.size() != 4 || !beginsWith(lines[0], originalPrefix) || lines[3] != "Archive: original.zip")
        throw Issue("Informações do backup do instalador não reconhecidas.");
    const std::string original = lines[0].substr(originalPrefix.size());
    BackupRole role = backupEntry(original, BackupRole::legacy) ? BackupRole::legacy : BackupRole::organized;
    auto entry = backupEntry(original, role);
    if (!entry || lines[2] != "Bundle identifier: " + entry->identifier ||
        (lines[1] != "New location: " + organizedPath(*entry) && lines[1] != uninstalledLine))
        throw Issue("Destino do backup do instalador não reconhecido.");
    auto bytes = configuration_.archiver->readMember(real(archivePath), entry->name + "/Contents/Info.plist",
                                                     memberLimit);
    auto plist = platform::PropertyList::parse(bytes);
    auto identifier = plist.string("CFBundleIdentifier");
    auto version = plist.string("CFBundleShortVersionString");
    auto build = plist.string("CFBundleVersion");
    if (!identifier || *identifier != entry->identifier || !version || !build)
        throw Issue("Dados do AU no backup não reconhecidos.");
    return BackupFacts{*entry, role, *version, *build};
}

InstalledPluginOrganizer::BackupSource InstalledPluginOrganizer::source(const std::string& id) const {
    auto parts = split(id, '/', true);
    auto organizerRoleOfId = organizerRole(parts);
    bool installer =
        parts.size() == 1 && PluginUpdateVerifier::matches(id, "^au-[A-Za-z0-9-]{1,80}\\.[A-Za-z0-9]{6}$");
    if (!organizerRoleOfId && !installer) throw Issue("Backup não reconhecido.");

    const std::string folder = configuration_.backups + "/" + parts[0];
    const std::string roleFolder = organizerRoleOfId ? folder + "/" + std::string(rawValue(*organizerRoleOfId)) : folder;
    checkedDirectory(configuration_.backups, false, true);
    checkedDirectory(folder, false, true);
    checkedDirectory(roleFolder, false, true);

    BackupFiles files = backupFiles(roleFolder);
    BackupFacts facts = installer ? installerBackupMetadata(files.noteLines, files.zip)
                                  : organizerNote(files.noteLines, *organizerRoleOfId);
    if (!PluginUpdateVerifier::version(facts.version) || !PluginUpdateVerifier::version(facts.build))
        throw Issue("Versão do backup não reconhecida.");

    const std::string destination = rolePath(facts.entry, facts.role);
    const std::string alternate =
        rolePath(facts.entry, facts.role == BackupRole::legacy ? BackupRole::organized : BackupRole::legacy);
    const bool alternateCopyExists = fileInfo(alternate).has_value();
    std::optional<Copy> installed;
    bool isBlocked = false;
    try {
        installed = copy(destination, facts.entry);
    } catch (...) {
        isBlocked = true;
    }

    const auto& zip = files.zipInfo;
    const std::vector<std::string> bound = {
        id,
        destination,
        facts.version,
        facts.build,
        std::to_string(static_cast<std::uint64_t>(zip.st_dev)),
        std::to_string(static_cast<std::uint64_t>(zip.st_ino)),
        std::to_string(static_cast<std::int64_t>(zip.st_size)),
        std::to_string(static_cast<std::int64_t>(zip.st_mtim.tv_sec)),
        std::to_string(static_cast<std::int64_t>(zip.st_mtim.tv_nsec)),
        installed ? installed->fingerprint : std::string(),
        isBlocked ? "true" : "false",
        alternateCopyExists ? "true" : "false",
    };
    std::string encoded = "[";
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (i > 0) encoded += ",";
        encoded += platform::jsonQuoted(bound[i], true);
    }
    encoded += "]";

    OrganizerBackup record;
    record.id = id;
    record.name = facts.entry.name;
    record.destination = destination;
    record.version = facts.version;
    record.build = facts.build;
    record.fromInstaller = installer;
    record.created = static_cast<std::int64_t>(zip.st_mtim.tv_sec);
    if (installed) record.installedVersion = installed->version + " (" + installed->build + ")";
    record.isBlocked = isBlocked;
    record.alternateCopyExists = alternateCopyExists;
    record.token = platform::sha256Hex(encoded);
    return BackupSource{std::move(record), facts.entry, destination, files.zip, facts.role,
                        installed ? std::optional<std::string>(installed->fingerprint) : std::nullopt};
}

std::vector<OrganizerBackup> InstalledPluginOrganizer::listBackups() const {
    checkedDirectory(configuration_.backups, true, true);
    if (!fileInfo(configuration_.backups)) return {};
    const std::string folder = real(configuration_.backups);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), folder);
    std::vector<std::string> ids;
    errno = 0;
    while (dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        errno = 0;
        if (name == "." || name == "..") continue;
        if (beginsWith(name, "Organizer-")) {
            ids.push_back(name + "/Applications");
            ids.push_back(name + "/Audio Units");
        } else {
            ids.push_back(name);
        }
    }
    if (errno != 0) throw std::system_error(errno, std::generic_category(), folder);
    std::vector<OrganizerBackup> backups;
    for (const auto& id : ids) {
        try {
            backups.push_back(source(id).record);
        } catch (...) {
            // A backup that fails any check is left out of the list.
        }
    }
    std::sort(backups.begin(), backups.end(), [](const OrganizerBackup& a, const OrganizerBackup& b) {
        if (a.created != b.created) return a.created > b.created;
        return a.id < b.id;
    });
    return backups;
}

std::string InstalledPluginOrganizer::restoreBackup(const std::string& id, const std::string& expectedToken) const {
    checkHosts();
    return withBackupLock([&]() -> std::string {
        BackupSource s = source(id);
        if (s.record.token != expectedToken) throw Issue("O destino ou backup mudou. Confira a lista novamente.");
        if (s.record.isBlocked) throw Issue("A cópia no destino precisa de revisão antes da restauração.");
        const std::string parent = parentPath(s.destination);
        createDirectory(parent, false);
        const std::string staging = parent + "/.ov-restore-" + platform::randomUUID();
        createDirectory(staging, true);
        // The staging folder goes when the restore ends, whatever the
        // outcome; after a swap it holds the former copy, archived first.
        struct Staging {
            const InstalledPluginOrganizer& organizer;
            std::string path;
            ~Staging() {
                try {
                    organizer.configuration_.files->removeTree(organizer.real(path));
                } catch (...) {
                }
            }
        } cleanup{*this, staging};

        configuration_.archiver->extract(real(s.archive), real(staging));
        const std::string extracted = staging + "/" + s.entry.name;
        auto x = copy(extracted, s.entry);
        if (!x || x->version != s.record.version || x->build != s.record.build)
            throw Issue("O AU do backup não passou na verificação.");
        auto cur = copy(s.destination, s.entry);
        if (cur) {
            if (!s.installedFingerprint || cur->fingerprint != *s.installedFingerprint)
                throw Issue("A cópia no destino mudou.");
            if (cur->digest == x->digest) return "Esse AU já está no destino. O backup foi preservado.";
            const std::string backup = configuration_.backups + "/Organizer-" + platform::randomUUID();
            createDirectory(backup, true);
            archive(s.destination, s.entry, *cur, backup, s.role);
        } else if (s.installedFingerprint) {
            throw Issue("A cópia no destino mudou.");
        }
        checkHosts();
        if (source(id).record.token != expectedToken)
            throw Issue("O destino ou backup mudou. Confira a lista novamente.");
        rename(extracted, s.destination, cur.has_value());
        return cur ? "AU restaurado. A cópia anterior do destino também foi guardada em backup."
                   : "AU restaurado. O backup original foi preservado.";
    });
}
