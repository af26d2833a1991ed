#include "organizer/OrganizerFileOperations.h"

#include <filesystem>

#include "platform/Rename.h"

void OrganizerFileOperations::rename(const std::string& from, const std::string& to, bool swapping) const {
    if (swapping)
        platform::renameExchange(from, to);
    else
        platform::renameExclusive(from, to);
}

void OrganizerFileOperations::removeTree(const std::string& path) const {
    // remove_all never follows symbolic links; it removes the links.
    std::filesystem::remove_all(path);
}
