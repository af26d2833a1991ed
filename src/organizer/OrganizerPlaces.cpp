/*
 * Builds a container's legacy and organized paths by joining strings under one applications
 * folder, and finds the container for a path by building the candidates and comparing them.
 */
#include "organizer/OrganizerPlaces.h"

std::string_view rawValue(OrganizerBackupRole role) {
    return role == OrganizerBackupRole::legacy ? "Applications" : "Audio Units";
}

std::string OrganizerPlaces::legacyPath(const OrganizerEntry& entry) const { return applications_ + "/" + entry.name; }

std::string OrganizerPlaces::organizedFolder() const { return applications_ + "/Orvanta/Audio Units"; }

std::string OrganizerPlaces::organizedPath(const OrganizerEntry& entry) const {
    return organizedFolder() + "/" + entry.name;
}

std::string OrganizerPlaces::path(const OrganizerEntry& entry, OrganizerBackupRole role) const {
    return role == OrganizerBackupRole::legacy ? legacyPath(entry) : organizedPath(entry);
}

// The match is on exact text with no normalization, so the same place spelled with, say, a doubled
// slash gives nullopt.
std::optional<OrganizerEntry> OrganizerPlaces::entryAt(const std::string& path, OrganizerBackupRole role) const {
    for (const auto& entry : OrganizerEntry::all())
        if (this->path(entry, role) == path) return entry;
    return std::nullopt;
}
