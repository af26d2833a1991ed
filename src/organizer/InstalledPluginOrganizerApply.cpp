// Carrying out the organization plan: verified backups, atomic moves and
// swaps, a result check with rollback, under the backup lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Uuid.h"
#include "updates/PluginUpdateFiles.h"

namespace {

std::string parentPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens an existing folder without following a link and gives it exactly
// `mode`: a new folder must not depend on the process umask.
void setFolderMode(const std::string& realPath, mode_t mode) {
    int fd = ::open(realPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), realPath);
    int result = ::fchmod(fd, mode);
    int error = errno;
    ::close(fd);
    if (result != 0) throw std::system_error(error, std::generic_category(), realPath);
}

void setFileMode(const std::string& realPath, mode_t mode) {
    int fd = ::open(realPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), realPath);
    int result = ::fchmod(fd, mode);
    int error = errno;
    ::close(fd);
    if (result != 0) throw std::system_error(error, std::generic_category(), realPath);
}

// Writes a new file, never replacing one, with exactly `mode`.
void writeNewFile(const std::string& realPath, const std::string& contents, mode_t mode) {
    int fd = ::open(realPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), realPath);
    auto fail = [&](int error) {
        ::close(fd);
        throw std::system_error(error, std::generic_category(), realPath);
    };
    if (::fchmod(fd, mode) != 0) fail(errno);
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), realPath);
}

}  // namespace

InstalledPluginOrganizer::BackupLock::~BackupLock() {
    if (fd_ >= 0) ::close(fd_);
}

void InstalledPluginOrganizer::checkHosts() const { configuration_.checkHosts(); }

void InstalledPluginOrganizer::createDirectory(const std::string& path, bool privateDirectory) const {
    const std::string parent = parentPath(path);
    if (!fileInfo(parent)) createDirectory(parent, false);
    checkedDirectory(parent, false, false);
    if (!fileInfo(path)) {
        const mode_t mode = privateDirectory ? 0700 : 0755;
        const std::string realPath = real(path);
        if (::mkdir(realPath.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category(), realPath);
        setFolderMode(realPath, mode);
    }
    checkedDirectory(path, false, privateDirectory);
}

int InstalledPluginOrganizer::openBackupLock() const {
    checkedDirectory(parentPath(configuration_.backups), true, false);
    createDirectory(configuration_.backups, true);
    const std::string lockPath = real(configuration_.backups + "/.organization.lock");
    int fd = ::open(lockPath.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw Issue("Não foi possível bloquear a pasta de organização.");
    struct stat info{};
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                  info.st_nlink == 1 && (info.st_mode & 0077) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!usable) {
        ::close(fd);
        throw Issue("Outra organização está em andamento ou a pasta de segurança precisa de atenção.");
    }
    return fd;
}

void InstalledPluginOrganizer::rename(const std::string& from, const std::string& to, bool swapping) const {
    try {
        configuration_.files->rename(real(from), real(to), swapping);
    } catch (const std::exception&) {
        throw Issue("O macOS não conseguiu mover " + lastComponent(from) + " com segurança.");
    }
}

void InstalledPluginOrganizer::archive(const std::string& bundle, const Entry& entry, const Copy& copy,
                                       const std::string& backupFolder, BackupRole role) const {
    const std::string roleFolder = backupFolder + "/" + std::string(rawValue(role));
    createDirectory(roleFolder, true);
    const std::string zip = roleFolder + "/original.zip";
    configuration_.archiver->create(real(bundle), real(zip));
    setFileMode(real(zip), 0600);
    const std::string verification = roleFolder + "/Verification";
    createDirectory(verification, true);
    configuration_.archiver->extract(real(zip), real(verification));
    const std::string extracted = verification + "/" + entry.name;
    verify(extracted, entry);
    if (PluginUpdateFiles::bundleDigest(real(extracted)) != copy.digest)
        throw Issue("A cópia de segurança de " + entry.name + " não conferiu.");
    writeNewFile(real(roleFolder + "/RESTORE.txt"),
                 "Destino original: " + bundle + "\nVersão: " + copy.version + " (" + copy.build + ")\n", 0644);
    configuration_.files->removeTree(real(verification));
    // The backup must pass the very checks a restore applies (size, modes,
    // owner, links, note), or a container would be moved whose backup could
    // never be restored.
    try {
        BackupFiles files = backupFiles(roleFolder);
        BackupFacts facts = organizerNote(files.noteLines, role);
        if (facts.entry != entry || facts.version != copy.version || facts.build != copy.build) throw Issue("");
    } catch (const std::exception&) {
        throw Issue("A cópia de segurança de " + entry.name + " não conferiu.");
    }
}

void InstalledPluginOrganizer::organize(const OrganizationRow& row, const Entry& entry) const {
    using Action = OrganizationRow::Action;
    if (row.action == Action::manual) return;
    const std::string legacy = legacyPath(entry);
    const std::string organized = organizedPath(entry);

    auto lc = copy(legacy, entry);
    if (!lc || !row.legacyFingerprint || lc->fingerprint != *row.legacyFingerprint)
        throw Issue("A cópia de " + entry.name + " mudou.");
    auto oc = copy(organized, entry);
    if ((oc && !row.destinationFingerprint) || (!oc && row.destinationFingerprint) ||
        (oc && row.destinationFingerprint && oc->fingerprint != *row.destinationFingerprint))
        throw Issue("A pasta organizada mudou.");

    const std::string backup = configuration_.backups + "/Organizer-" + platform::randomUUID();
    createDirectory(backup, true);
    archive(legacy, entry, *lc, backup, BackupRole::legacy);
    if (row.action == Action::keepNewerLegacy && oc) archive(organized, entry, *oc, backup, BackupRole::organized);

    checkHosts();

    auto legacyNow = copy(legacy, entry);
    auto organizedNow = copy(organized, entry);
    bool legacySame = legacyNow && legacyNow->fingerprint == *row.legacyFingerprint;
    bool organizedSame = row.destinationFingerprint
                             ? organizedNow && organizedNow->fingerprint == *row.destinationFingerprint
                             : !organizedNow;
    if (!legacySame || !organizedSame)
        throw Issue("Uma cópia foi alterada. A organização desse item foi interrompida.");

    const std::string retired = backup + "/Retired";
    std::string expected;
    switch (row.action) {
        case Action::move:
            rename(legacy, organized, false);
            expected = lc->digest;
            break;
        case Action::archiveDuplicate:
            rename(legacy, retired, false);
            expected = oc->digest;
            break;
        case Action::keepNewerLegacy:
            rename(legacy, organized, true);
            try {
                rename(legacy, retired, false);
            } catch (...) {
                try {
                    rename(legacy, organized, true);
                } catch (...) {
                }
                throw;
            }
            expected = lc->digest;
            break;
        case Action::manual:
            return;
    }

    bool confirmed = false;
    try {
        auto result = copy(organized, entry);
        confirmed = result && result->digest == expected;
    } catch (...) {
        confirmed = false;
    }
    if (!confirmed) {
        auto attempt = [this](const std::string& from, const std::string& to, bool swapping) {
            try {
                rename(from, to, swapping);
                return true;
            } catch (...) {
                return false;
            }
        };
        switch (row.action) {
            case Action::move:
                attempt(organized, legacy, false);
                break;
            case Action::archiveDuplicate:
                attempt(retired, legacy, false);
                break;
            case Action::keepNewerLegacy:
                if (attempt(retired, legacy, false)) attempt(legacy, organized, true);
                break;
            case Action::manual:
                break;
        }
        throw Issue("O destino de " + entry.name + " precisa de conferência. As cópias de segurança foram preservadas.");
    }

    if (row.action == Action::archiveDuplicate || row.action == Action::keepNewerLegacy)
        configuration_.files->removeTree(real(retired));
}

int InstalledPluginOrganizer::apply(const std::string& expectedToken) const {
    checkHosts();
    OrganizationPlan plan = preview();
    std::string token = plan.token();
    if (token != expectedToken) throw Issue("A lista mudou. Confira a prévia novamente.");
    if (plan.actionable() == 0) return 0;
    return withBackupLock([&] { return apply(plan, token); });
}

int InstalledPluginOrganizer::apply(const OrganizationPlan& plan, const std::string& expectedToken) const {
    if (preview().token() != expectedToken) throw Issue("A lista mudou. Confira a prévia novamente.");
    createDirectory(organizedFolder(), false);
    int count = 0;
    for (const auto& row : plan.rows) {
        if (row.action == OrganizationRow::Action::manual) continue;
        const Entry* entry = nullptr;
        for (const auto& candidate : entries())
            if (candidate.name == row.name) {
                entry = &candidate;
                break;
            }
        if (entry == nullptr) continue;
        try {
            organize(row, *entry);
        } catch (const std::exception& failure) {
            throw Issue("Itens concluídos: " + std::to_string(count) + ". " + failure.what() +
                        " Confira a prévia novamente.");
        }
        ++count;
    }
    return count;
}
