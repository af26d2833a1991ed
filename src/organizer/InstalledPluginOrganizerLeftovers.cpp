// What a run killed half-way leaves behind, cleared by the next run under the
// same lock: staging folders of a restore, extraction folders of a backup's
// verification, and retired copies whose backup is complete. Only what the
// organizer itself makes, by its exact names, as private folders of ours
// reached without a link; everything else is left as it is.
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
    // goes; the retired copy only once every backup beside it is complete,
    // for until then it may be the one whole copy there is.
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
            try {
                source(name + "/" + std::string(rawValue(role)));
            } catch (...) {
                complete = false;
            }
        }
        if (complete && roles > 0 && fileInfo(backup + "/Retired") && S_ISDIR(fileInfo(backup + "/Retired")->st_mode))
            disk_.removeTree(backup + "/Retired");
    }
}
