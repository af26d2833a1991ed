/*
 * Puts a gate in front of PinnedManagerTransport. admitted runs within the constructor's
 * initializer list, so a refused configuration throws before the inner transport and its session
 * are built; after that, post only forwards.
 */
#include "service/ProductionManagerTransport.h"

#include "service/ManagerClientError.h"
#include "service/ManagerServiceOrigin.h"

// Hands back the reference it was given, which lets the check sit inside the initializer of
// transport_.
const ManagerServiceConfiguration& ProductionManagerTransport::admitted(
    const ManagerServiceConfiguration& configuration) {
    if (configuration.environment() != "production" || configuration.baseURL() != managerServiceOrigin)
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
