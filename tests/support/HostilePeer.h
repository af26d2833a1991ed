#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "platform/HttpSession.h"
#include "support/LoopbackListener.h"
#include "support/TempRoot.h"
#include "support/TestCertificates.h"

namespace test_support {

// A peer on 127.0.0.1 that misbehaves as no library server will: it takes one
// connection, reads the request head, writes `opening` once and then
// `filler` again and again, waiting `pause` before each, without end, until
// the client hangs up or `most` bytes have gone out (a bound, so a test that
// fails cannot run for ever). With no filler it hangs up after the opening,
// or with `holdOpen` keeps the connection open in silence until the client
// hangs up. With `tls` it speaks TLS with a certificate for the service and
// web site hosts from a CA made at test time; without, it is a plain HTTP
// peer, such as a proxy.
//
//   HostilePeer peer({.opening = "HTTP/1.1 200 OK\r\n...\r\n", .filler = "X-Trailer: ...\r\n"});
//   platform::HttpSession session({}, peer.hooks());
//   ... the transfer fails ...
//   peer.waitUntilEnded();   // the client hung up
//   peer.sent();             // how much it took before it did
class HostilePeer {
public:
    struct Script {
        std::string opening;
        std::string filler;
        bool tls = true;
        std::uint64_t most = 1ull << 30;
        std::chrono::milliseconds pause{0};
        bool holdOpen = false;
    };

    explicit HostilePeer(Script script);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    int port() const { return listener_.port(); }
    // Trusts the test CA and routes the service and web-site hosts' port 443
    // here (a TLS peer).
    platform::HttpTestHooks hooks() const;
    // Trusts the test CA and sends every request through this peer as the
    // proxy (a plain peer).
    platform::HttpTestHooks proxyHooks() const;

    // Stops writing and closes the connection (a test that failed ends its
    // client this way).
    void hangUp() { stopping_ = true; }

    // Waits up to `bound` for `outcome`, a call made against this peer; one
    // still running then is ended by hanging up, so that the test can go on.
    // False when it had to hang up.
    template <typename T>
    bool endedWithin(const std::future<T>& outcome, std::chrono::seconds bound) {
        if (outcome.wait_for(bound) == std::future_status::ready) return true;
        hangUp();
        return false;
    }

    // Bytes written after the request head so far.
    std::uint64_t sent() const { return sent_.load(); }
    // Blocks until the request head has been read; false when none came
    // within `bound`.
    bool waitUntilAsked(std::chrono::seconds bound = std::chrono::seconds(60)) const;
    // Blocks until the peer has stopped writing (the client hung up, or
    // `most` was reached); false when it still writes after `bound`.
    bool waitUntilEnded(std::chrono::seconds bound = std::chrono::seconds(60)) const;

private:
    void serve();

    Script script_;
    TempRoot root_;
    TestCertificates certificates_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> asked_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace test_support
