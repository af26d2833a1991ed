#pragma once
#include <cstdint>
#include <span>

#include "platform/Bundle.h"
#include "service/ManagerServiceConfiguration.h"

// The service configuration this build accepts, loaded from its bundle.
namespace ManagerBuildProfile {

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
