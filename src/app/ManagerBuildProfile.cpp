/*
 * Turns the build's constants into a digest string and a one-entry key map, each built on the
 * first call and then returned by reference to a static that lasts as long as the program.
 */
#include "app/ManagerBuildProfile.h"

#include "ServiceConfigurationConstants.h"

namespace ManagerBuildProfile {

const std::string& configurationSHA256() {
    static const std::string value(build_configuration::configurationSHA256);
    return value;
}

const std::map<std::string, std::vector<std::uint8_t>>& trustedKeys() {
    static const std::map<std::string, std::vector<std::uint8_t>> keys{
        {build_configuration::trustedKeyIdentifier,
         std::vector<std::uint8_t>(build_configuration::trustedKeyPoint.begin(),
                                   build_configuration::trustedKeyPoint.end())},
    };
    return keys;
}

}  // namespace ManagerBuildProfile
