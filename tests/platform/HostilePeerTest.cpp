// The HTTP layer against peers that misbehave as no library server does: a
// reply whose trailers never end, and a proxy whose refusal never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/HttpSession.h"
#include "platform/NetworkError.h"
#include "support/HostilePeer.h"

namespace {

using platform::HttpSession;
using platform::NetworkError;
using test_support::HostilePeer;

struct Refused {};

platform::HttpRequest get() { return {"GET", "https://api.orvanta.example/data", {{"Accept", "text/plain"}}, {}}; }

platform::HttpLimit cap() { return {1 << 20, std::make_exception_ptr(Refused{})}; }

const std::string chunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nTrailer: X-Filler\r\n\r\n"
    "5\r\nhello\r\n0\r\n";

std::string trailer(std::size_t bytes) { return "X-Filler: " + std::string(bytes - 12, 'a') + "\r\n"; }

TEST(HostilePeer, TrailersUpToTheCapAreAccepted) {
    // 60 lines of 1000 bytes, then the blank line that ends them.
    std::string trailers;
    for (int i = 0; i < 60; ++i) trailers += trailer(1000);
    HostilePeer peer({.opening = chunkedHead + trailers + "\r\n", .filler = ""});
    HttpSession session({}, peer.hooks());
    auto reply = session.fetch(get(), cap(), nullptr, {});
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), "hello");
}

TEST(HostilePeer, EndlessTrailersAreRefusedWithMemoryFlat) {
    // Without a cap libcurl keeps every trailer line it is sent.
    HostilePeer peer({.opening = chunkedHead, .filler = trailer(1000), .most = 256ull << 20});
    HttpSession session({std::chrono::seconds(30), std::chrono::seconds(60)}, peer.hooks());
    try {
        session.fetch(get(), cap(), nullptr, {});
        FAIL() << "endless trailers were accepted";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind, NetworkError::Case::transfer) << error.what();
    }
    ASSERT_TRUE(peer.waitUntilEnded());
    // What the peer got out before the client hung up: the cap plus what
    // socket buffers hold, far from the peer's own bound.
    EXPECT_LT(peer.sent(), 16u << 20);
}

// A reply that announces its length twice, or in a form no number takes, has
// no length anyone can trust: it is refused, never read as one of them.
TEST(HostilePeer, AReplyWithoutOneTrustworthyLengthIsRefused) {
    const struct {
        const char* what;
        const char* lengths;
    } cases[] = {
        {"two different lengths", "Content-Length: 5\r\nContent-Length: 6\r\n"},
        {"the longer length first", "Content-Length: 6\r\nContent-Length: 5\r\n"},
        {"a length that is no number", "Content-Length: 5x\r\n"},
    };
    for (const auto& c : cases) {
        HostilePeer peer({.opening = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n") + c.lengths +
                                     "\r\nhello!",
                          .filler = ""});
        HttpSession session({}, peer.hooks());
        try {
            auto reply = session.fetch(get(), cap(), nullptr, {});
            ADD_FAILURE() << c.what << ": taken as " << std::string(reply.body.begin(), reply.body.end());
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind, NetworkError::Case::transfer) << c.what << ": " << error.what();
        }
    }
    // The same length twice is one length.
    HostilePeer peer({.opening = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                                 "Content-Length: 5\r\n\r\nhello",
                      .filler = ""});
    HttpSession session({}, peer.hooks());
    auto reply = session.fetch(get(), cap(), nullptr, {});
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), "hello");
}

// A proxy that answers CONNECT with 407 and a refusal without end.
HostilePeer::Script endlessRefusal() {
    return {.opening = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                       "Proxy-Authenticate: Basic realm=\"orvanta\"\r\n"
                       "Content-Length: 1000000000000\r\n\r\n",
            .filler = std::string(16384, 'x'),
            .tls = false};
}

// A fetch through `proxy` ends with a timeout, far sooner than the minute
// the test waits; `limit` names the session's limit that must end it.
void expectTimedOut(HttpSession& session, HostilePeer& proxy, const std::string& limit) {
    auto outcome = std::async(std::launch::async, [&] { session.fetch(get(), cap(), nullptr, {}); });
    if (!proxy.endedWithin(outcome, std::chrono::seconds(60)))
        ADD_FAILURE() << "the request outlived its " << limit;
    try {
        outcome.get();
        FAIL() << "the proxy's refusal was taken as a reply";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind, NetworkError::Case::timedOut) << error.what();
    }
    EXPECT_TRUE(proxy.waitUntilEnded());
}

TEST(HostilePeer, AProxyCannotHoldARequestPastItsDeadline) {
    HostilePeer proxy(endlessRefusal());
    HttpSession session({std::chrono::seconds(2), std::chrono::seconds(3)}, proxy.proxyHooks());
    expectTimedOut(session, proxy, "session's time limit");
}

// A session whose overall limit is long (a large download's) is still bound
// by its connect limit until the server's handshake: a proxy whose refusal
// never ends has not opened the connection.
TEST(HostilePeer, AProxyCannotHoldARequestPastItsConnectLimit) {
    HostilePeer proxy(endlessRefusal());
    HttpSession session({std::chrono::seconds(1), std::chrono::hours(1)}, proxy.proxyHooks());
    expectTimedOut(session, proxy, "connect limit");
}

}  // namespace
