#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/HttpMessage.h"

namespace platform {

// Time limits of a session. A connection that takes longer than
// `requestTimeout` to open, or stays silent that long, fails; so does a
// transfer that takes longer than `resourceTimeout` overall, whatever the
// server or a proxy on the way sends meanwhile. Opening lasts until the
// server's TLS handshake has completed: a proxy that answers its tunnel
// request slowly, never, or with a refusal that does not end cannot stretch
// it.
struct HttpSessionConfiguration {
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds resourceTimeout{std::chrono::hours(24)};
};

// Routing for tests only, so that a test can serve the real service host from
// a loopback server with its own certificate authority while every address
// check stays in force. Production code never fills this in: it is reachable
// only by passing it to a constructor, never from the environment or a file.
struct HttpTestHooks {
    // PEM file of the one certificate authority to trust instead of the
    // system's (the system's CA folder is then not consulted either).
    std::string caFile;
    // libcurl connect-to entries, "HOST:PORT:CONNECT-HOST:CONNECT-PORT", e.g.
    // "api.orvanta.example:443:127.0.0.1:40123".
    std::vector<std::string> connectTo;
    // A proxy every request goes through, "http://127.0.0.1:PORT", as one
    // named in HTTPS_PROXY would be.
    std::string proxy;

    bool empty() const { return caFile.empty() && connectTo.empty() && proxy.empty(); }
};

// The most bytes a reply's body may bring. A body that would grow past
// `bytes` ends the transfer before the piece that crosses the line reaches
// any receiver; perform() then rethrows `refusal` unchanged, so each caller
// refuses with its own error type.
struct HttpLimit {
    std::uint64_t bytes = 0;
    std::exception_ptr refusal;
};

// What one transfer hands to its caller as the reply arrives. A handler that
// throws ends the transfer at once; perform() then rethrows that exception
// unchanged, so callers raise their own error types from here.
struct HttpReceiver {
    // Called once, when the headers of the final reply have ended and before
    // any byte of its body, also when the body is empty.
    std::function<void(const HttpHead&)> head;
    // Called for each piece of the body in order, after the stop token and
    // then the byte cap have been checked; a piece is never delivered once
    // stop was requested, nor when it would take the body past the limit.
    std::function<void(std::span<const std::uint8_t>)> body;
    // Called after each delivered piece: bytes received so far and the
    // announced length (-1 when none was announced).
    std::function<void(std::int64_t received, std::int64_t expected)> progress;
};

// HTTPS transfers over libcurl for the service transport, the catalog
// reader, the package download and the release check.
//
// Every transfer is fresh and forgets everything when it ends: HTTPS only (a
// plain-HTTP URL is refused before anything is sent), redirects are never
// followed (a 3xx reply is handed over as the reply), no cookie engine, no
// content decoding (byte limits apply to the bytes on the wire), peer and host
// always verified, TLS 1.2 or later.
//
// Every transfer has a byte cap (HttpLimit), enforced here before any
// receiver sees a piece, so no caller can forget it. Trailers after a chunked
// body are capped too (maximumTrailerBytes), and the session's time limits
// for opening the connection and for the whole transfer are enforced here as
// well: libcurl keeps every trailer line, and does not apply its own time
// limits while it drains a proxy's refusal.
//
// Cancellation: the stop token is checked before the transfer starts, wakes
// the transfer's wait at once when requested, and is checked again before each
// piece of body is delivered. The result is a Cancelled error saying when.
//
// Usage:
//   platform::HttpSession session({std::chrono::seconds(10), std::chrono::seconds(15)});
//   platform::HttpRequest request{"GET", "https://api.orvanta.example/x", {{"Accept", "text/plain"}}, {}};
//   auto reply = session.fetch(request, {32768, std::make_exception_ptr(MyError{})},
//       [](const platform::HttpHead& head) { if (head.status != 200) throw MyError{}; }, stop);
// Tests add HttpTestHooks (see tests/support/TestHttpsServer.h) as the second
// constructor argument.
class HttpSession {
public:
    // The most bytes of trailer lines a reply may bring after its body.
    static constexpr std::size_t maximumTrailerBytes = 64 * 1024;

    explicit HttpSession(HttpSessionConfiguration configuration = {}, HttpTestHooks hooks = {});

    // Runs one transfer to its end on the calling thread. Throws Cancelled,
    // NetworkError, the limit's refusal, or whatever a handler threw.
    // `limit.refusal` must be set.
    void perform(const HttpRequest& request, const HttpReceiver& receiver, const HttpLimit& limit,
                 std::stop_token stop) const;

    // Collects a whole reply, never more than `limit.bytes` of body.
    // `checkHead` (may be empty) judges the head once the headers have ended.
    HttpReply fetch(const HttpRequest& request, const HttpLimit& limit,
                    const std::function<void(const HttpHead&)>& checkHead, std::stop_token stop) const;

    const HttpSessionConfiguration& configuration() const { return configuration_; }

private:
    HttpSessionConfiguration configuration_;
    HttpTestHooks hooks_;
};

}  // namespace platform
