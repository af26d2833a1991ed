// What a run killed half-way leaves behind, cleared by the next run under the
// same lock: staging folders of a restore, extraction folders of a backup's
// verification, retired copies whose backup is complete, backups cut off
// before they were complete and the organizer backup folders they leave
// empty. Only what the organizer itself makes, by its exact names, as
// private folders of ours reached without a link; everything else is left
// as it is.
#include <unistd.h>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Files.h"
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

}  // namespace

bool InstalledPluginOrganizer::ownPrivateFolder(const std::string& path) const {
    auto info = fileInfo(path);
    return info && S_ISDIR(info->st_mode) && info->st_uid == ::geteuid() && (info->st_mode & 077) == 0;
}

void InstalledPluginOrganizer::clearLeftovers() const {
    // A restore's staging folder beside each place a container can be.
    for (const std::string& folder : {configuration_.applications, organizedFolder()}) {
        checkedDirectory(folder, true, false);
        if (!fileInfo(folder)) continue;
        for (const auto& name : platform::folderNames(disk_.real(folder))) {
            const std::string path = folder + "/" + name;
            if (madeName(name, ".ov-restore-") && ownPrivateFolder(path)) disk_.removeTree(path);
        }
    }

    // Inside each organizer backup: the verification's extraction always
    // goes; a role folder goes when it is known to hold no complete backup,
    // for an original moves only once its backup is complete and on the
    // disk, so such a folder's original never moved; the retired copy only
    // once every backup beside it is complete, for until then it may be the
    // one whole copy there is; the folder itself once nothing is left in it.
    checkedDirectory(configuration_.backups, true, true);
    if (!fileInfo(configuration_.backups)) return;
    for (const auto& name : platform::folderNames(disk_.real(configuration_.backups))) {
        const std::string backup = configuration_.backups + "/" + name;
        if (!madeName(name, "Organizer-") || !ownPrivateFolder(backup)) continue;
        bool complete = true;
        int roles = 0;
        for (BackupRole role : {BackupRole::legacy, BackupRole::organized}) {
            const std::string roleFolder = backup + "/" + std::string(rawValue(role));
            if (!fileInfo(roleFolder)) continue;
            ++roles;
            if (ownPrivateFolder(roleFolder + "/Verification")) disk_.removeTree(roleFolder + "/Verification");
            bool listed = true;
            try {
                source(name + "/" + std::string(rawValue(role)));
            } catch (...) {
                listed = false;
            }
            if (listed) continue;
            complete = false;
            // A backup the listing shows stays, whatever else is wrong with
            // it; one it does not show goes only when it is known never to
            // have been finished.
            if (ownPrivateFolder(roleFolder) && holdsNoBackup(roleFolder)) disk_.removeTree(roleFolder);
        }
        if (complete && roles > 0 && fileInfo(backup + "/Retired") && S_ISDIR(fileInfo(backup + "/Retired")->st_mode))
            disk_.removeTree(backup + "/Retired");
        if (platform::folderNames(disk_.real(backup)).empty()) disk_.removeFolder(backup);
    }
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
