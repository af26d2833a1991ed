#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/JoinedText.h"
#include "service/ManagerServiceOrigin.h"

// Constants fixed when the application is built.
namespace ManagerBuildProfile {

inline constexpr char teamIdentifier[] = "K7QW2M9XZT";
inline constexpr char bundleIdentifier[] = "com.orvanta.manager";

namespace texts {
inline constexpr auto applicationIdentifier = platform::joinedText(teamIdentifier, ".", bundleIdentifier);
inline constexpr auto ownRequirement = platform::joinedText(
    "anchor apple generic and certificate leaf[subject.OU] = \"", teamIdentifier, "\" and identifier \"",
    bundleIdentifier, "\"");
inline constexpr auto groupIdentifier = platform::joinedText(teamIdentifier, ".ovpP");
}  // namespace texts

// "K7QW2M9XZT.com.orvanta.manager"
inline constexpr const char* applicationIdentifier = texts::applicationIdentifier.data();
inline constexpr const char* ownRequirement = texts::ownRequirement.data();
// "K7QW2M9XZT.ovpP"
inline constexpr const char* groupIdentifier = texts::groupIdentifier.data();
// The service layer's own constant, under the name the application uses.
inline constexpr auto& serviceOrigin = managerServiceOrigin;
// The maker's web site, under which product pages and the manager's release
// description lie.
inline constexpr char websiteOrigin[] = "https://www.orvanta.example";
inline constexpr bool production = ORVANTA_PRODUCTION != 0;
inline constexpr char compiledEnvironment[] = "production";
// The manager's own version, as its Info.plist carries it.
inline constexpr char managerVersion[] = ORVANTA_MANAGER_VERSION;

// SHA-256 (lower-case hex) of the exact configuration file bytes shipped in
// the same bundle.
const std::string& configurationSHA256();
// Key identifier -> 65-byte uncompressed P-256 point.
const std::map<std::string, std::vector<std::uint8_t>>& trustedKeys();

}  // namespace ManagerBuildProfile
