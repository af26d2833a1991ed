#pragma once
#include "service/PinnedManagerTransport.h"

// The transport of the production build: it admits only the production
// configuration whose base URL is exactly the build's service origin.
class ProductionManagerTransport : public ManagerHTTPTransport {
public:
    // Throws ManagerClientError(configuration) for any other configuration.
    // `hooks` exists for tests only; the application never passes it.
    explicit ProductionManagerTransport(const ManagerServiceConfiguration& configuration,
                                        platform::HttpTestHooks hooks = {});

    std::vector<std::uint8_t> post(const std::string& path, const std::vector<std::uint8_t>& body,
                                   std::stop_token stop) override;

private:
    static const ManagerServiceConfiguration& admitted(const ManagerServiceConfiguration& configuration);
    PinnedManagerTransport transport_;
};
