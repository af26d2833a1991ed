#pragma once
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "organizer/OrganizerCopy.h"
#include "organizer/OrganizerDisk.h"
#include "organizer/OrganizerEntry.h"
#include "organizer/OrganizerPlaces.h"
#include "platform/Archive.h"

// The form of a backup on disk, written and read in one place so the two
// always agree. An organizer backup is "Organizer-<UUID>/<role>/" holding
// "original.zip" (0600) and a two-line "RESTORE.txt" (0644); an installer's
// backup is "au-<id>.XXXXXX/" holding "original.zip" and a four-line
// "RESTORE.txt". The writer reads back what it wrote with the reader's
// checks before anything is moved, so no container is ever moved aside with
// a backup that a restore would refuse.
class OrganizerBackupFormat {
public:
    // The archive and note of one role folder, checked as a restore needs.
    struct Files {
        std::string zip;
        struct stat zipInfo;
        std::vector<std::string> noteLines;
    };
    // What a backup's note says.
    struct Facts {
        OrganizerEntry entry;
        OrganizerBackupRole role;
        std::string version;
        std::string build;
    };

    OrganizerBackupFormat(OrganizerDisk disk, OrganizerPlaces places, std::shared_ptr<const platform::Archiver> archiver);

    // Writes the backup of the copy at `bundle` into the `role` folder of
    // `backupFolder`: the archive, checked by extracting it and verifying
    // the extracted bundle's signature and digest, then the note, then the
    // reader's checks. Throws OrganizerIssue when the backup does not agree.
    void write(const std::string& bundle, const OrganizerEntry& entry, const OrganizerCopy& copy,
               const std::string& backupFolder, OrganizerBackupRole role) const;

    // The role of an organizer backup id ("Organizer-<UUID>", role name), or
    // nothing when the parts are not one.
    static std::optional<OrganizerBackupRole> organizerRole(const std::vector<std::string>& idParts);
    // The archive and note of a role folder, refused unless both are private
    // enough, single-linked files of ours within their size limits.
    Files files(const std::string& roleFolder) const;
    // The two-line note of an organizer backup.
    Facts organizerNote(const std::vector<std::string>& lines, OrganizerBackupRole role) const;
    // The four-line note of an installer's backup, with the version and build
    // read from the archived bundle's Info.plist.
    Facts installerNote(const std::vector<std::string>& lines, const std::string& archive) const;
    // Unpacks a backup's archive into the existing `folder`.
    void extract(const std::string& archive, const std::string& folder) const;

private:
    OrganizerDisk disk_;
    OrganizerPlaces places_;
    std::shared_ptr<const platform::Archiver> archiver_;
};
