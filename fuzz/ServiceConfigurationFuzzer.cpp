// The service configuration file, judged against the build's trusted keys
// (the build's own file, in the seeds, passes).
#include <stdexcept>

#include "app/ManagerBuildProfile.h"
#include "service/ManagerBase64URL.h"
#include "service/ManagerClientError.h"
#include "service/ManagerServiceConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        ManagerServiceConfiguration configuration(std::span(data, size), ManagerBuildProfile::trustedKeys());
        if (configuration.environment() != "production") __builtin_trap();
    } catch (const ManagerClientError&) {
    } catch (const ManagerBase64URLError&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
