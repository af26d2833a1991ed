/*
 * Refuses every request without looking at the path it is given.
 */
#include "platform/PackageOpener.h"

namespace platform {

bool SystemPackageOpener::open(const std::string&) { return false; }

}  // namespace platform
