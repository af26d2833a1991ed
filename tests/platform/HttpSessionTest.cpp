/*
 * Drives HttpSession against a local HTTPS server whose replies each test scripts, and checks the
 * outcome from both ends. A test starts its own server, scripts a reply for a method and path,
 * then builds a session from the server's hooks, which route the example host to that server.
 * Requests go out either through fetch, which collects the whole body, or through perform, which
 * hands head, body pieces and progress to a receiver. The result is then read from the reply or
 * the thrown error, and often from the list of requests the server recorded, which shows what was
 * really sent. Tests share only constants and small helpers, so none depends on another having
 * run.
 */
#include "platform/HttpSession.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "platform/Cancelled.h"
#include "platform/NetworkError.h"
#include "support/TestHttpsServer.h"

namespace {

using platform::Cancelled;
using platform::HttpRequest;
using platform::HttpSession;
using platform::NetworkError;
using test_support::ScriptedReply;
using test_support::TestHttpsServer;

// The caller's own error, unrelated to NetworkError. Catching it shows that the session handed
// back what the caller supplied or threw; the text in why tells a cap refusal ("too large") from
// one thrown by a handler.
struct Refused {
    std::string why;
};

const std::string kURL = "https://api.orvanta.example/data";

HttpRequest get(const std::string& url = kURL) { return HttpRequest{"GET", url, {{"Accept", "text/plain"}}, {}}; }

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The error is built before the transfer and travels with the limit, so whatever crosses the cap
// surfaces as this Refused and not as a NetworkError.
platform::HttpLimit cap(std::uint64_t bytes) { return {bytes, std::make_exception_ptr(Refused{"too large"})}; }

// Runs without a head check, so a reply of any status comes back as a reply. The default stop
// token has no stop source behind it and can never ask for a stop.
platform::HttpReply fetch(const HttpSession& session, const HttpRequest& request, std::size_t limit,
                          std::stop_token stop = {}) {
    return session.fetch(request, cap(limit), nullptr, stop);
}

TEST(HttpSession, ReturnsTheReplyWithItsHeadAndSendsNothingItWasNotGiven) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Extra", "a"}}, "hello"});
    HttpSession session({}, server.hooks());

    auto reply = fetch(session, get(), 100);

    EXPECT_EQ(text(reply.body), "hello");
    EXPECT_EQ(reply.head.status, 200);
    EXPECT_EQ(reply.head.url, kURL);
    EXPECT_EQ(reply.head.expectedLength, 5);
    // Header names are looked up without regard to case, here in lower and upper case. A header
    // that was not sent gives nullopt, as Set-Cookie does below, which keeps it apart from an
    // empty value.
    EXPECT_EQ(reply.head.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.head.header("X-EXTRA"), "a");
    EXPECT_EQ(reply.head.header("Set-Cookie"), std::nullopt);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/data");
    EXPECT_EQ(requests[0].header("Host"), "api.orvanta.example");
    EXPECT_EQ(requests[0].header("Accept"), "text/plain");
    // Limits apply to the bytes on the wire, so no compressed form is asked for.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
}

TEST(HttpSession, PostsTheBodyUnchanged) {
    TestHttpsServer server;
    server.reply("POST", "/api/x", {200, {{"Content-Type", "application/json"}}, "{}"});
    HttpSession session({}, server.hooks());
    std::string body(5000, 'b');
    // The explicit length of 4 keeps the leading NUL, at which a plain C string would end. The
    // body is then 5000 + 4 = 5004 bytes, and comparing it whole shows that neither NUL nor
    // control bytes cut or alter it.
    body += std::string("\0\x01{}", 4);
    HttpRequest request{"POST", "https://api.orvanta.example/api/x", {{"Content-Type", "application/json"}},
                        std::vector<std::uint8_t>(body.begin(), body.end())};

    auto reply = fetch(session, request, 100);

    EXPECT_EQ(text(reply.body), "{}");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(HttpSession, ChecksTheHeadOnceHeadersEndEvenForAnEmptyBody) {
    TestHttpsServer server;
    // A 204 carries no body, so a check that waited for the first body piece would never run. The
    // counter also catches a check that runs twice.
    server.reply("GET", "/data", {204, {}, ""});
    HttpSession session({}, server.hooks());
    int heads = 0;
    auto check = [&](const platform::HttpHead& head) {
        ++heads;
        if (head.status != 200) throw Refused{"status"};
    };
    try {
        session.fetch(get(), cap(100), check, {});
        FAIL() << "a 204 reply passed the head check";
    } catch (const Refused& refused) {
        EXPECT_EQ(refused.why, "status");
    }
    EXPECT_EQ(heads, 1);
}

TEST(HttpSession, AHeadRefusalStopsTheTransferBeforeAnyBodyByte) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {{"Content-Type", "text/html"}}, std::string(100000, 'x')});
    HttpSession session({}, server.hooks());
    platform::HttpReceiver receiver;
    std::size_t delivered = 0;
    receiver.head = [](const platform::HttpHead&) { throw Refused{"type"}; };
    receiver.body = [&](std::span<const std::uint8_t> piece) { delivered += piece.size(); };
    // The cap of 1048576 bytes is far above the 100000 byte body, so only the head handler can be
    // the source of this Refused.
    EXPECT_THROW(session.perform(get(), receiver, cap(1 << 20), {}), Refused);
    EXPECT_EQ(delivered, 0u);
}

// The byte cap holds for bodies of every delivery, with and without an
// announced length: the receiver never sees a byte past it, and a body over
// it is refused with the caller's error.
TEST(HttpSession, EnforcesTheByteCapBeforeAnyReceiverSeesThePiece) {
    struct Case {
        const char* name;
        std::size_t size;
        bool chunked;
        bool accepted;
    };
    // Large enough that the body arrives in many pieces: at 16384 bytes a piece, 200000 bytes take
    // 13. The cap is thus crossed in mid-transfer and not by the first piece.
    const std::size_t limit = 200000;
    const Case cases[] = {
        {"exactly the limit, announced", limit, false, true},
        {"exactly the limit, chunked", limit, true, true},
        {"one byte over, announced", limit + 1, false, false},
        {"one byte over, chunked", limit + 1, true, false},
        {"far over, chunked", 4 * limit, true, false},
    };
    TestHttpsServer server;
    // One session serves all the cases in turn, so a transfer that was refused must not spoil the
    // one after it.
    HttpSession session({}, server.hooks());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply reply{200, {{"Content-Type", "text/plain"}}, std::string(c.size, 'z')};
        reply.chunked = c.chunked;
        server.reply("GET", "/data", reply);
        std::size_t seen = 0;
        std::int64_t reported = 0;
        platform::HttpReceiver receiver;
        receiver.body = [&](std::span<const std::uint8_t> piece) { seen += piece.size(); };
        receiver.progress = [&](std::int64_t received, std::int64_t) { reported = received; };
        bool refused = false;
        try {
            session.perform(get(), receiver, cap(limit), {});
        } catch (const Refused& error) {
            refused = true;
            EXPECT_EQ(error.why, "too large");
        }
        EXPECT_EQ(refused, !c.accepted);
        EXPECT_LE(seen, limit);
        // Progress counts only what the receiver was given: the piece that crosses the cap shows
        // up in neither number.
        EXPECT_EQ(static_cast<std::size_t>(reported), seen);
        // For a refused body the lower bound works out at 200000 - 32768, so more than 167232
        // bytes must have been delivered. This holds for the announced case too: a length of
        // 200001 in the head does not by itself stop the transfer.
        if (c.accepted) {
            EXPECT_EQ(seen, c.size);
        } else {
            // Delivered up to less than one piece short of the cap: the
            // refusal came at the piece that crossed it, not earlier.
            EXPECT_GT(seen + 16384 * 2, limit);
        }
    }
    // fetch() collects under the same cap.
    server.reply("GET", "/data", {200, {{"Content-Type", "text/plain"}}, std::string(limit, 'y')});
    EXPECT_EQ(fetch(session, get(), limit).body.size(), limit);
    // The same 200000 byte body against a cap of 199999: one byte too many is enough to lose the
    // whole reply.
    EXPECT_THROW(fetch(session, get(), limit - 1), Refused);
}

TEST(HttpSession, NeverFollowsARedirect) {
    TestHttpsServer server;
    server.reply("GET", "/data",
                 {302, {{"Location", "https://api.orvanta.example/elsewhere"}, {"Content-Type", "text/html"}},
                  "<a>moved</a>"});
    // The target exists and would answer 200, so a followed redirect would show as the body
    // "wrong" and a second request, not as some connection error.
    server.reply("GET", "/elsewhere", {200, {{"Content-Type", "text/plain"}}, "wrong"});
    HttpSession session({}, server.hooks());

    auto reply = fetch(session, get(), 100);

    EXPECT_EQ(reply.head.status, 302);
    EXPECT_EQ(reply.head.url, kURL);
    EXPECT_EQ(text(reply.body), "<a>moved</a>");
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, PassesEncodedBodiesThroughUndecoded) {
    TestHttpsServer server;
    // The body is deliberately not valid gzip. An attempt to decode it would fail or change it, so
    // getting it back intact shows that none was made.
    server.reply("GET", "/data", {200, {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}}, "not gzip"});
    HttpSession session({}, server.hooks());
    EXPECT_EQ(text(fetch(session, get(), 100).body), "not gzip");
}

TEST(HttpSession, RefusesAnythingButHttpsBeforeSendingAnything) {
    TestHttpsServer server;
    HttpSession session({}, server.hooks());
    for (const std::string url : {"http://api.orvanta.example/data", "ftp://api.orvanta.example/data",
                                  "file:///etc/passwd"}) {
        SCOPED_TRACE(url);
        try {
            fetch(session, get(url), 100);
            FAIL() << "transfer allowed";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind, NetworkError::Case::invalidRequest);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, RefusesAPeerItCannotVerify) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {{"Content-Type", "text/plain"}}, "x"});
    struct Case {
        const char* name;
        platform::HttpTestHooks hooks;
        std::string url;
    };
    auto routedOnly = server.hooks();
    // Routing stays in place while the CA is dropped, so the connection still reaches the server
    // and fails on trust alone.
    routedOnly.caFile.clear();
    auto otherName = server.hooks();
    // libcurl's connect-to form, host:port:target host:target port. It changes only where the
    // connection goes; the certificate is still checked against the name in the URL, which is not
    // the one the server's certificate carries.
    otherName.connectTo.push_back("other.orvanta.example:443:127.0.0.1:" + std::to_string(server.port()));
    const Case cases[] = {
        {"CA not trusted", routedOnly, kURL},
        {"certificate for another name", otherName, "https://other.orvanta.example/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSession session({}, c.hooks);
        try {
            fetch(session, get(c.url), 100);
            FAIL() << "unverified peer accepted";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.kind, NetworkError::Case::secureConnection) << error.what();
        }
    }
    // The refusal must come during the handshake, before the request line or any header has
    // reached the unverified peer.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, ReportsAConnectionThatBreaksBeforeTheAnnouncedEnd) {
    TestHttpsServer server;
    ScriptedReply reply{200, {{"Content-Type", "text/plain"}}, "short"};
    // Five bytes are sent where 100 are announced. Both are below the cap of 1000, so the only
    // possible complaint is the missing 95 bytes.
    reply.announcedLength = 100;
    server.reply("GET", "/data", reply);
    HttpSession session({}, server.hooks());
    try {
        fetch(session, get(), 1000);
        FAIL() << "a truncated body was returned";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind, NetworkError::Case::transfer);
    }
}

TEST(HttpSession, CancelledBeforeTheTransferSendsNothing) {
    TestHttpsServer server;
    HttpSession session({}, server.hooks());
    std::stop_source source;
    source.request_stop();
    try {
        fetch(session, get(), 100, source.get_token());
        FAIL() << "not cancelled";
    } catch (const Cancelled& cancelled) {
        EXPECT_EQ(cancelled.when, Cancelled::When::beforeTransfer);
    }
    EXPECT_TRUE(server.requests().empty());
}

// The reply never ends on its own: the transfer can only return because the
// stop request woke it, not because the server finished or a timer ran out.
TEST(HttpSession, CancelledWhileTheBodyStreamsEndsAtOnce) {
    TestHttpsServer server;
    ScriptedReply reply{200, {{"Content-Type", "text/plain"}}, std::string(1000, 'p')};
    reply.hold = true;
    server.reply("GET", "/data", reply);
    HttpSession session({std::chrono::hours(1), std::chrono::hours(1)}, server.hooks());
    std::stop_source source;
    platform::HttpReceiver receiver;
    std::int64_t received = 0;
    // The stop is requested from inside the progress handler, so it is certain to fall after body
    // bytes have arrived. An expected length of -1 means that the reply announced none.
    receiver.progress = [&](std::int64_t now, std::int64_t expected) {
        received = now;
        EXPECT_EQ(expected, -1);
        source.request_stop();
    };
    try {
        session.perform(get(), receiver, cap(1 << 30), source.get_token());
        FAIL() << "not cancelled";
    } catch (const Cancelled& cancelled) {
        // The error tells the two moments apart: beforeTransfer when the stop came before anything
        // was sent, as in the test above, and whileStreaming once the body was on its way.
        EXPECT_EQ(cancelled.when, Cancelled::When::whileStreaming);
    }
    EXPECT_GT(received, 0);
}

TEST(HttpSession, ReportsProgressAgainstTheAnnouncedLength) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {{"Content-Type", "application/octet-stream"}}, std::string(300000, 'q')});
    HttpSession session({}, server.hooks());
    platform::HttpReceiver receiver;
    std::vector<std::int64_t> seen;
    receiver.progress = [&](std::int64_t now, std::int64_t expected) {
        EXPECT_EQ(expected, 300000);
        seen.push_back(now);
    };
    session.perform(get(), receiver, cap(1 << 20), {});
    // Has to be an ASSERT: calling back() on an empty vector is undefined, so the test must end
    // here if no progress was reported.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 300000);
}

TEST(HttpSession, AHandlerErrorPassesThroughUnchanged) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {{"Content-Type", "text/plain"}}, "abc"});
    HttpSession session({}, server.hooks());
    platform::HttpReceiver receiver;
    // The handler fails on the first piece. The error must reach the caller with its type and text
    // kept, not wrapped in or replaced by a NetworkError.
    receiver.body = [](std::span<const std::uint8_t>) { throw Refused{"mine"}; };
    try {
        session.perform(get(), receiver, cap(1 << 20), {});
        FAIL();
    } catch (const Refused& refused) {
        EXPECT_EQ(refused.why, "mine");
    }
}

TEST(HttpSession, RefusesHeadersThatWouldSmuggleLines) {
    TestHttpsServer server;
    HttpSession session({}, server.hooks());
    HttpRequest request = get();
    // Written out as it stands, the CR LF would end the X-A line and make X-Injected a header of
    // its own. The request is refused as a whole, and the server sees nothing of it.
    request.headers.push_back({"X-A", "1\r\nX-Injected: 2"});
    EXPECT_THROW(fetch(session, request, 100), NetworkError);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace

namespace {

// Callers judge replies by their Content-Type; a reply without one must show
// as having none.
TEST(HttpSession, AReplyWithoutContentTypeShowsNone) {
    TestHttpsServer server;
    server.reply("GET", "/data", {200, {}, ""});
    HttpSession session({}, server.hooks());
    auto reply = fetch(session, get(), 100);
    // The session must not fill in a default type: nullopt here lets a caller tell a missing type
    // from one the server stated.
    EXPECT_EQ(reply.head.header("Content-Type"), std::nullopt);
    EXPECT_EQ(reply.head.status, 200);
}

}  // namespace
