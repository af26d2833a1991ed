/*
 * Reads the service configuration from the bundle and accepts only the exact bytes this build was
 * made for. The bundle overload deals with a missing or oversized file, then hands the bytes to
 * the other overload, which compares the digest before the parser sees them.
 */
#include "app/ManagerBuildProfileConfiguration.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "app/ManagerBuildProfile.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "service/ManagerClientError.h"

namespace ManagerBuildProfile {

ManagerServiceConfiguration configuration(const platform::Bundle& bundle) {
    const std::string path = bundle.resource("ManagerService.json");
    struct stat status {};
    // Only a path that does not exist is answered here. Any other lstat failure goes on to
    // readFile, whose own error then reaches the caller.
    if (::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        throw ManagerClientError(ManagerClientError::Case::configuration);
    std::vector<std::uint8_t> data;
    try {
        // One byte more than any accepted file, so an oversized one reaches
        // the size check below rather than being read whole.
        data = platform::readFile(path, ManagerServiceConfiguration::maximumSize + 1);
    } catch (const std::length_error&) {
        throw ManagerClientError(ManagerClientError::Case::configuration);
    }
    return configuration(data);
}

ManagerServiceConfiguration configuration(std::span<const std::uint8_t> data) {
    const std::string digest = platform::sha256Hex(data);
    if (data.size() > ManagerServiceConfiguration::maximumSize)
        throw ManagerClientError(ManagerClientError::Case::configuration);
    // Every byte counts: even a changed space or line ending gives another digest and is refused.
    if (digest != configurationSHA256()) throw ManagerClientError(ManagerClientError::Case::configuration);
    if (std::string(compiledEnvironment) != "production")
        throw ManagerClientError(ManagerClientError::Case::configuration);
    return ManagerServiceConfiguration(data, trustedKeys());
}

}  // namespace ManagerBuildProfile
