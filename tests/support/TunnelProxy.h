#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpSession.h"
#include "support/LoopbackListener.h"

namespace test_support {

// A well-behaved HTTP proxy on 127.0.0.1: it answers each CONNECT with 200
// and then carries the bytes both ways between the client and one loopback
// port, whatever host the client named, so a request through it reaches a
// test server while every address and certificate check stays in force.
// Connections are served one after the other.
//
//   TestHttpsServer server;
//   TunnelProxy proxy(server.port());
//   platform::HttpSession session({}, proxy.hooks(server.caFile()));
//   ... a request to https://api.orvanta.example/... goes through the proxy ...
//   proxy.targets();  // {"api.orvanta.example:443"}
class TunnelProxy {
public:
    explicit TunnelProxy(int targetPort);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    // Trusts `caFile` and sends every request through this proxy.
    platform::HttpTestHooks hooks(const std::string& caFile) const;
    // What each CONNECT asked for, in order.
    std::vector<std::string> targets() const;

private:
    void serve();
    void carry(int client);

    int targetPort_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::thread thread_;
};

}  // namespace test_support
