#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "service/ManagerServiceConfiguration.h"

// The development initializer: a configuration for a local test service
// (environment "development", base URL "http://127.0.0.1:" and a port from
// 1024 to 65535), with no build key map, digest or canonical-form check. It
// lives in the test support library so that no code path of the application
// can reach it.
struct ManagerServiceConfigurationDevelopment {
    // Throws ManagerClientError(configuration).
    static ManagerServiceConfiguration parse(std::span<const std::uint8_t> developmentData);

    // A configuration holding exactly the given values, unchecked, so tests
    // of its users can present ones that no parser would produce.
    static ManagerServiceConfiguration make(std::string baseURL, std::string environment);
};
