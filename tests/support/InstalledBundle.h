#pragma once
#include <map>
#include <string>

#include "support/TempRoot.h"
#include "updates/PluginUpdateRecords.h"

namespace test_support {

// Lays out a plug-in bundle at a target's path inside a temporary system
// root, so inspection sees what an installer would have left there.
struct InstalledBundle {
    std::string bundleId = "com.orvanta.echo.vst3";
    std::string executable = "Orvanta Echo";
    std::string version = "1.2.0";
    std::string build = "120";
    std::string executableContents = "executable bytes";
    // Written as the binary property-list form instead of XML.
    bool binaryInfo = false;
    // Further files, by path relative to the bundle folder.
    std::map<std::string, std::string> files = {{"Contents/Resources/en.lproj/Strings.txt", "text"}};

    // Writes the bundle at `path` (absolute in system terms) inside `root`
    // and returns the bundle folder's real path.
    std::string write(const TempRoot& root, const std::string& path) const;

    // Writes the bundle as write() does and returns a valid VST3 target at
    // `path` whose digests and texts match it.
    PluginUpdateTarget target(const TempRoot& root, const std::string& path) const;
};

// The Info.plist text of a bundle.
std::string infoPlistXML(const std::map<std::string, std::string>& strings);
std::string infoPlistBinary(const std::map<std::string, std::string>& strings);

}  // namespace test_support
