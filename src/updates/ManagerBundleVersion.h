#pragma once
#include <string>

#include "platform/Bundle.h"

// The running application's own version, as its Info.plist states it.
namespace ManagerBundleVersion {

// "CFBundleShortVersionString" when the bundle's Info.plist holds it as text;
// "0.0.0" when it is missing, not text, or the file cannot be read.
std::string shortVersion(const platform::Bundle& bundle);

// "CFBundleVersion" when the bundle's Info.plist holds it as text; empty
// otherwise.
std::string build(const platform::Bundle& bundle);

}  // namespace ManagerBundleVersion
