// What a run killed half-way leaves behind, cleared by the next run under the
// same lock: staging folders of a restore, extraction folders of a backup's
// verification, retired copies whose backup is complete, backups cut off
// before they were complete and the organizer backup folders they leave
// empty. Only what the organizer itself makes, by its exact names, as
// folders of its own user reached without a link at any step and on the
// mount of the folder that holds them; everything else is left as it is.
// Inside such a folder everything goes that the copy's owner could remove:
// a plug-in copy moved aside may hold folders of another user, and they go
// with it; a folder of someone else brought into it stays, with the folders
// that hold it, as it does in a run that is not stopped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Files.h"
#include "platform/OwnFolderRemoval.h"
#include "platform/Uuid.h"

namespace {

// Whether `name` is `prefix` followed by a UUID in the form the organizer
// writes.
bool madeName(const std::string& name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    const std::string rest = name.substr(prefix.size());
    auto canonical = platform::canonicalUUID(rest);
    return canonical && *canonical == rest;
}

// The folder `name` of the open folder `parent` when the organizer could
// have made it: its own user's, reached without a link, on the parent's
// mount, and private where the organizer makes it so.
std::optional<platform::OwnFolder> madeFolder(int parent, const std::string& name, bool mustBePrivate) {
    auto folder = platform::openOwnFolder(parent, name);
    if (!folder || (mustBePrivate && (folder->status.st_mode & 077) != 0)) return std::nullopt;
    return folder;
}

// The mark `name` in the open folder `folder` when it is one the program
// wrote: a regular file of this user, reached without a link.
platform::Descriptor openMark(int folder, std::string_view name, struct stat& info) {
    platform::Descriptor mark(
        ::openat(folder, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!mark || ::fstat(mark.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    return mark;
}

// The inode the extraction mark in the open staging folder names, as
// extractionMarkText writes it: a decimal number and a line feed; or, as the
// previous build wrote it, the device number before it and a space between,
// which is not compared: the device number of a volume may change when it
// is mounted again, its inodes stay. Nothing when there is no such mark, or
// it was never written whole.
std::optional<std::uint64_t> namedExtraction(int staging, std::string_view name) {
    struct stat info{};
    const platform::Descriptor mark = openMark(staging, name, info);
    constexpr std::size_t longest = 42;
    if (!mark || info.st_size > static_cast<off_t>(longest)) return std::nullopt;
    char text[longest + 1] = {};
    const ssize_t size = ::read(mark.get(), text, sizeof text);
    if (size <= 0 || text[size - 1] != '\n') return std::nullopt;
    const char* const end = text + size - 1;
    std::uint64_t number = 0;
    auto [afterFirst, firstError] = std::from_chars(text, end, number);
    if (firstError != std::errc()) return std::nullopt;
    if (afterFirst == end) return number;
    if (*afterFirst != ' ') return std::nullopt;
    auto [afterInode, inodeError] = std::from_chars(afterFirst + 1, end, number);
    if (inodeError != std::errc() || afterInode != end) return std::nullopt;
    return number;
}

// One step of the clearing. Whatever cannot go now (a mount inside it, an
// item the system refuses to remove, a folder that cannot be read) stays
// for a later run; the run that clears goes on with the user's work, and no
// failure of the clearing reaches the user.
template <typename Step>
void bestEffort(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

std::string InstalledPluginOrganizer::extractionMarkText(const struct stat& extracted) {
    return std::to_string(static_cast<std::uint64_t>(extracted.st_ino)) + "\n";
}

InstalledPluginOrganizer::StagingRemoval InstalledPluginOrganizer::stagingRemoval(int staging) {
    StagingRemoval removal{platform::Provenance::unknown, {std::string(unswappedMark), std::string(extractionMark)}};
    // Only this user can write to the folder, so nobody else can have made
    // its marks. The extraction mark is on the disk before the swap, and
    // the swap takes away the folder it names: once it is written, that
    // folder alone says the swap has not been. Both the extraction and the
    // copy it was swapped with live on, so the copy never has its inode.
    if (const auto inode = namedExtraction(staging, extractionMark)) {
        struct stat folder{};
        if (::fstat(staging, &folder) != 0) return removal;
        for (const std::string& name : platform::folderNamesAt(staging, "the staging folder")) {
            struct stat info{};
            if (::fstatat(staging, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
                info.st_dev == folder.st_dev && static_cast<std::uint64_t>(info.st_ino) == *inode) {
                removal.provenance = platform::Provenance::privateSinceMade;
                removal.last.insert(removal.last.begin(), name);
                break;
            }
        }
        return removal;
    }
    struct stat info{};
    if (openMark(staging, unswappedMark, info)) removal.provenance = platform::Provenance::privateSinceMade;
    return removal;
}

void InstalledPluginOrganizer::clearLeftovers() const {
    for (const std::string& folder : {configuration_.applications, organizedFolder()})
        bestEffort([&] { clearStaging(folder); });
    bestEffort([&] { clearBackups(); });
}

void InstalledPluginOrganizer::clearStaging(const std::string& folder) const {
    // A restore's staging folder beside each place a container can be.
    checkedDirectory(folder, true, false);
    platform::Descriptor parent = disk_.openFolder(folder);
    if (!parent) return;
    for (const auto& name : platform::folderNamesAt(parent.get(), folder)) {
        if (!madeName(name, ".ov-restore-")) continue;
        bestEffort([&] {
            if (auto staging = madeFolder(parent.get(), name, true)) {
                const StagingRemoval removal = stagingRemoval(staging->folder.get());
                disk_.removeLeftover(parent.get(), name, *staging, folder + "/" + name, removal.provenance,
                                     removal.last);
            }
        });
    }
}

void InstalledPluginOrganizer::clearBackups() const {
    checkedDirectory(configuration_.backups, true, true);
    platform::Descriptor backups = disk_.openFolder(configuration_.backups);
    if (!backups) return;
    for (const auto& name : platform::folderNamesAt(backups.get(), configuration_.backups)) {
        if (madeName(name, "Organizer-")) bestEffort([&] { clearBackup(backups.get(), name); });
    }
}

void InstalledPluginOrganizer::clearBackup(int backups, const std::string& name) const {
    // Inside each organizer backup: the verification's extraction always
    // goes; a role folder goes when it is known to hold no complete backup,
    // for an original moves only once its backup is complete and on the
    // disk, so such a folder's original never moved; the retired copy only
    // once every backup beside it is complete, for until then it may be the
    // one whole copy there is; the folder itself once nothing is left in it.
    const auto backup = madeFolder(backups, name, true);
    if (!backup) return;
    const int folder = backup->folder.get();
    const std::string path = configuration_.backups + "/" + name;
    bool complete = true;
    int roles = 0;
    for (BackupRole role : {BackupRole::legacy, BackupRole::organized}) {
        const std::string roleName(rawValue(role));
        const std::string rolePath = path + "/" + roleName;
        struct stat info{};
        if (::fstatat(folder, roleName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) continue;
        ++roles;
        // Only a role folder of the organizer's own is looked into: nothing
        // is removed through a link or in another mount.
        const auto roleFolder = madeFolder(folder, roleName, false);
        if (roleFolder) {
            bestEffort([&] {
                if (auto verification = madeFolder(roleFolder->folder.get(), "Verification", true))
                    disk_.removeLeftover(roleFolder->folder.get(), "Verification", *verification,
                                         rolePath + "/Verification", platform::Provenance::privateSinceMade);
            });
        }
        bool listed = true;
        try {
            source(name + "/" + roleName);
        } catch (...) {
            listed = false;
        }
        if (listed) continue;
        complete = false;
        // A backup the listing shows stays, whatever else is wrong with it;
        // one it does not show goes only when it is known never to have been
        // finished.
        if (roleFolder && (roleFolder->status.st_mode & 077) == 0 && holdsNoBackup(rolePath))
            disk_.removeLeftover(folder, roleName, *roleFolder, rolePath, platform::Provenance::unknown);
    }
    if (complete && roles > 0) {
        if (auto retired = madeFolder(folder, "Retired", false))
            disk_.removeLeftover(folder, "Retired", *retired, path + "/Retired", platform::Provenance::unknown);
    }
    if (platform::folderNamesAt(folder, path).empty()) disk_.removeFolder(path);
}

bool InstalledPluginOrganizer::holdsNoBackup(const std::string& roleFolder) const {
    // Only what is known counts: a failure to look keeps the folder.
    try {
        // The note is written, in one piece, only after the archive is whole
        // on the disk: a folder without one, or with an empty one left by a
        // kill before its bytes went in, holds no finished backup.
        auto note = fileInfo(roleFolder + "/RESTORE.txt");
        if (!note || (S_ISREG(note->st_mode) && note->st_size == 0)) return true;
        auto zip = fileInfo(roleFolder + "/original.zip");
        if (!zip) return true;
        if (!S_ISREG(zip->st_mode)) return false;
        configuration_.archiver->readWhole(disk_.real(roleFolder + "/original.zip"));
        return false;
    } catch (const platform::ArchiveError&) {
        return true;
    } catch (...) {
        return false;
    }
}
