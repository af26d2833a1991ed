#pragma once
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "service/ManagerHTTPTransport.h"
#include "service/ManagerServiceConfiguration.h"
#include "service/NoManagerRedirects.h"

// The transport bound to the configured service origin. It posts to a fixed
// list of paths only, keeps no cookies, cache or credentials, follows no
// redirect, reads the reply under a size limit, and accepts only a JSON
// reply from the very URL it asked for.
class PinnedManagerTransport : public ManagerHTTPTransport {
public:
    // The error reply of the service: {"error": "<code>"}.
    struct Failure {
        std::string error;
    };

    static constexpr char installersListPath[] = "/api/manager/installers/list";
    static constexpr std::size_t maximumRequestBody = 16384;
    static constexpr std::size_t installersListLimit = 1048576;
    static constexpr std::size_t defaultReplyLimit = 32768;

    // `hooks` exists for tests only (a loopback server with its own CA);
    // the application never passes it.
    explicit PinnedManagerTransport(const ManagerServiceConfiguration& configuration,
                                    platform::HttpTestHooks hooks = {});

    static platform::HttpSessionConfiguration sessionConfiguration();
    // Builds the request, or throws ManagerClientError(request).
    platform::HttpRequest request(const std::string& path, const std::vector<std::uint8_t>& body) const;
    // Sends the request and returns the reply body. Throws ManagerClientError,
    // or the platform's NetworkError and Cancelled unchanged.
    std::vector<std::uint8_t> post(const std::string& path, const std::vector<std::uint8_t>& body,
                                   std::stop_token stop) override;

    const std::string& origin() const { return origin_; }

private:
    std::string origin_;
    platform::HttpSession session_;
    NoManagerRedirects delegate_;
};
