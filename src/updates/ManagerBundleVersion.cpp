/*
 * Looks up version texts in a bundle's Info.plist, reading the file anew on each call, and puts a
 * default in place of a failure.
 */
#include "updates/ManagerBundleVersion.h"

#include <exception>
#include <optional>

#include "platform/PropertyList.h"

namespace {

// The try covers reading as well as lookup, so callers cannot tell an unreadable file from a
// missing key.
std::optional<std::string> infoString(const platform::Bundle& bundle, const char* key) {
    try {
        return platform::PropertyList::read(bundle.infoPlist(), platform::PropertyList::largestInfoPlist).string(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

namespace ManagerBundleVersion {

std::string shortVersion(const platform::Bundle& bundle) {
    return infoString(bundle, "CFBundleShortVersionString").value_or("0.0.0");
}

std::string build(const platform::Bundle& bundle) { return infoString(bundle, "CFBundleVersion").value_or(""); }

}  // namespace ManagerBundleVersion
