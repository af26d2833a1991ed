#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "service/ManagerServiceConfiguration.h"

// Constants fixed when the application is built.
namespace ManagerBuildProfile {

inline constexpr char teamIdentifier[] = "K7QW2M9XZT";
inline constexpr char bundleIdentifier[] = "com.orvanta.manager";
inline constexpr char applicationIdentifier[] = "K7QW2M9XZT.com.orvanta.manager";
inline constexpr char ownRequirement[] =
    "anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\" and identifier \"com.orvanta.manager\"";
inline constexpr char groupIdentifier[] = "K7QW2M9XZT.ovpP";
// Our service host lies under a domain reserved for documentation, so a
// build never contacts a real host by accident.
inline constexpr char serviceOrigin[] = "https://api.orvanta.example";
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

// Loads "ManagerService.json" from the bundle's resources and checks it with
// configuration(data). A missing resource or one larger than any accepted
// file gives ManagerClientError(configuration); other read failures pass on
// as std::system_error.
ManagerServiceConfiguration configuration(const platform::Bundle& bundle = platform::Bundle::main());

// Checks the exact bytes against this build: size, then SHA-256 against
// configurationSHA256() before anything is parsed, then the environment the
// build accepts, then the full parse against trustedKeys().
ManagerServiceConfiguration configuration(std::span<const std::uint8_t> data);

}  // namespace ManagerBuildProfile
