/*
 * Joins an identifier and the build profile's team into a codesign requirement; both go between
 * the quotes unchanged, so neither may contain a quotation mark.
 */
#include "organizer/InstalledManager.h"

#include "app/ManagerBuildProfile.h"

namespace InstalledManager {

std::string testRequirement(std::string_view identifier) {
    return "=identifier \"" + std::string(identifier) +
           "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
           std::string(ManagerBuildProfile::teamIdentifier) + "\"";
}

std::string ownTestRequirement() { return testRequirement(ManagerBuildProfile::bundleIdentifier); }

}  // namespace InstalledManager
