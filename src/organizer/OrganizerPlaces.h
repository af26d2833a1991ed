#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "organizer/OrganizerEntry.h"

// Where a container belongs: where the installer put it, or the organized
// folder. The raw values are also the role folder names inside an organizer
// backup.
enum class OrganizerBackupRole { legacy, organized };
std::string_view rawValue(OrganizerBackupRole role);

// The two places of every container, as system paths: the legacy path in
// the applications folder, and the organized path in "Orvanta/Audio Units"
// inside it.
class OrganizerPlaces {
public:
    explicit OrganizerPlaces(std::string applications) : applications_(std::move(applications)) {}

    std::string legacyPath(const OrganizerEntry& entry) const;
    std::string organizedFolder() const;
    std::string organizedPath(const OrganizerEntry& entry) const;
    // The legacy or the organized path.
    std::string path(const OrganizerEntry& entry, OrganizerBackupRole role) const;
    // The first container of the table whose place for `role` is `path`.
    std::optional<OrganizerEntry> entryAt(const std::string& path, OrganizerBackupRole role) const;

private:
    std::string applications_;
};
