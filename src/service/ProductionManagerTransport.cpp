#include "service/ProductionManagerTransport.h"

#include "app/ManagerBuildProfile.h"
#include "service/ManagerClientError.h"

const ManagerServiceConfiguration& ProductionManagerTransport::admitted(
    const ManagerServiceConfiguration& configuration) {
    if (configuration.environment() != "production" || configuration.baseURL() != ManagerBuildProfile::serviceOrigin)
        throw ManagerClientError(ManagerClientError::Case::configuration);
    return configuration;
}

ProductionManagerTransport::ProductionManagerTransport(const ManagerServiceConfiguration& configuration,
                                                       platform::HttpTestHooks hooks)
    : transport_(admitted(configuration), std::move(hooks)) {}

std::vector<std::uint8_t> ProductionManagerTransport::post(const std::string& path,
                                                           const std::vector<std::uint8_t>& body,
                                                           std::stop_token stop) {
    return transport_.post(path, body, std::move(stop));
}
