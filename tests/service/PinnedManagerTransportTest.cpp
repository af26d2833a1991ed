/*
 * Runs the transport against a local HTTPS server with scripted replies and checks both
 * directions: what is sent, and how a reply becomes a body or an error. The server's hooks lead
 * the transport to it while the configuration keeps the production origin. A helper turns a post
 * into a value, so tables can compare bodies and client errors alike. Separate tests cover TLS
 * failure, cancellation from another thread and the origins that the production type admits.
 */
#include "service/PinnedManagerTransport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "platform/Cancelled.h"
#include "platform/NetworkError.h"
#include "service/ManagerClientError.h"
#include "service/ProductionManagerTransport.h"
#include "support/ManagerServiceConfigurationDevelopment.h"
#include "support/TestHttpsServer.h"

namespace {

using Case = ManagerClientError::Case;
using test_support::ScriptedReply;
using test_support::TestHttpsServer;

const std::string kPath = "/api/manager/installers/list";
const std::string kURL = "https://api.orvanta.example/api/manager/installers/list";
const std::size_t kMiB = 1048576;

ManagerServiceConfiguration productionConfiguration() {
    return ManagerServiceConfigurationDevelopment::make(ManagerBuildProfile::serviceOrigin, "production");
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A JSON body of exactly `size` bytes.
std::string jsonOfSize(std::size_t size) {
    std::string text = "{\"a\":\"";
    // The opening takes 6 characters and the closing 2, so 1048576 gives 1048568 x's. The size
    // must be at least 8, because the subtraction is unsigned and would wrap around below that.
    text += std::string(size - text.size() - 2, 'x');
    return text + "\"}";
}

ScriptedReply json(int status, const std::string& body, const std::string& type = "application/json") {
    return ScriptedReply(status, {{"Content-Type", type}}, body);
}

// What a post came to: the body, or the client error it threw.
using Outcome = std::variant<std::string, ManagerClientError>;

// Catches client errors only. Network errors and cancellations are left to escape, so an
// unexpected one fails the test instead of passing for an outcome.
Outcome post(ProductionManagerTransport& transport, const std::string& path = kPath,
             const std::vector<std::uint8_t>& body = bytes("{}")) {
    try {
        auto reply = transport.post(path, body, {});
        return std::string(reply.begin(), reply.end());
    } catch (const ManagerClientError& error) {
        return error;
    }
}

std::string describe(const Outcome& outcome) {
    // Gives the length instead of the text, because some bodies are a mebibyte long and would
    // swamp the failure message.
    if (auto* body = std::get_if<std::string>(&outcome)) return "body of " + std::to_string(body->size());
    const auto& error = std::get<ManagerClientError>(outcome);
    return std::string(error.what()) + (error.code.empty() ? "" : "(" + error.code + ")");
}

TEST(PinnedManagerTransport, JudgesEveryReply) {
    struct Row {
        const char* name;
        ScriptedReply reply;
        Outcome expected;
    };
    // Takes the reply by value and changes that copy, so a row can wrap json(...) in place.
    // Without an announced length, the transport can only find an oversized body by counting what
    // arrives.
    auto chunked = [](ScriptedReply reply) {
        reply.chunked = true;
        return reply;
    };
    // Lets the header disagree with the body. In the row that uses it the body is two bytes, so
    // the refusal has to come from the announced length and not from bytes received.
    auto announced = [](ScriptedReply reply, std::size_t length) {
        reply.announcedLength = length;
        return reply;
    };
    const std::string exact = jsonOfSize(kMiB);
    const std::string over = jsonOfSize(kMiB + 1);
    // The content type is judged before the status: a 404 with a known code is still a response
    // error when sent as text/html. With a JSON type, a failing status becomes a server error if
    // the body holds a known code in exact capitals, and unavailable otherwise. A 302 takes the
    // same path. On success the body is returned as it came, even when it is empty, as the 204 row
    // shows.
    const Row rows[] = {
        {"exactly 1 MiB", json(200, exact), exact},
        {"exactly 1 MiB, no length announced", chunked(json(200, exact)), exact},
        {"1 MiB + 1, no length announced", chunked(json(200, over)), ManagerClientError(Case::response)},
        {"1 MiB + 1 announced", announced(json(200, "{}"), kMiB + 1), ManagerClientError(Case::response)},
        {"JSON type in capitals with a charset", json(200, "[1]", "APPLICATION/JSON; Charset=UTF-8"),
         std::string("[1]")},
        {"another type", json(200, "{}", "text/plain"), ManagerClientError(Case::response)},
        {"a type that only contains JSON", json(200, "{}", "text/application/json"),
         ManagerClientError(Case::response)},
        {"no content type", ScriptedReply(200, {}, ""), ManagerClientError(Case::response)},
        {"302 with HTML",
         ScriptedReply(302, {{"Location", "https://api.orvanta.example/elsewhere"}, {"Content-Type", "text/html"}},
                       "<a href=/elsewhere>moved</a>"),
         ManagerClientError(Case::response)},
        {"302 with JSON, no known code",
         ScriptedReply(302, {{"Location", "/elsewhere"}, {"Content-Type", "application/json"}}, "{}"),
         ManagerClientError(Case::unavailable)},
        {"503 UPDATES_UNAVAILABLE", json(503, R"({"error":"UPDATES_UNAVAILABLE"})"),
         ManagerClientError(Case::server, "UPDATES_UNAVAILABLE")},
        {"404 ROUTE_NOT_FOUND", json(404, R"({"error":"ROUTE_NOT_FOUND","detail":1})"),
         ManagerClientError(Case::server, "ROUTE_NOT_FOUND")},
        {"404 ROUTE_NOT_FOUND as text/html", json(404, R"({"error":"ROUTE_NOT_FOUND"})", "text/html"),
         ManagerClientError(Case::response)},
        {"500 unknown code", json(500, R"({"error":"OTHER"})"), ManagerClientError(Case::unavailable)},
        {"500 code in other capitals", json(500, R"({"error":"updates_unavailable"})"),
         ManagerClientError(Case::unavailable)},
        {"500 without error", json(500, R"({"message":"x"})"), ManagerClientError(Case::unavailable)},
        {"500 error not text", json(500, R"({"error":7})"), ManagerClientError(Case::unavailable)},
        {"500 not JSON", json(500, "oops"), ManagerClientError(Case::unavailable)},
        {"503 empty body", json(503, ""), ManagerClientError(Case::unavailable)},
        {"204 empty JSON", json(204, ""), std::string()},
    };
    TestHttpsServer server;
    ProductionManagerTransport transport(productionConfiguration(), server.hooks());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Must come before the post, since all rows share one server, one path and one transport.
        // Sharing the transport also shows that a refused reply does not spoil the next request.
        server.reply("POST", kPath, row.reply);
        Outcome outcome = post(transport);
        EXPECT_TRUE(outcome == row.expected) << "got " << describe(outcome) << ", expected " << describe(row.expected);
    }
    // Both 302 rows point to /elsewhere, one with an absolute URL and one with a relative path, so
    // following either would leave a request with another path here.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, kPath) << "a redirect was followed";
}

TEST(PinnedManagerTransport, SendsThePostExactly) {
    TestHttpsServer server;
    server.reply("POST", kPath, json(200, "{}"));
    ProductionManagerTransport transport(productionConfiguration(), server.hooks());
    // Contains a slash and a fixed member order, so parsing and rewriting the body on the way
    // could show up in the byte comparison below.
    const std::string body = R"({"products":["orvanta.alpha"],"token":"a/b"})";

    EXPECT_EQ(post(transport, kPath, bytes(body)), Outcome(std::string("{}")));

    auto requests = server.requests();
    // Stops the test unless exactly one request arrived. This guards the indexing that follows and
    // also rules out a silent second attempt.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kPath);
    EXPECT_EQ(requests[0].body, body);
    // The name comes from the configured origin and carries no port, although the connection
    // really ends at the local test server.
    EXPECT_EQ(requests[0].header("Host"), "api.orvanta.example");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // An absent header is expected, not an empty one: the lookup gives an optional, and an empty
    // value would not equal nullopt.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
}

TEST(PinnedManagerTransport, RefusesRequestsBeforeSendingAnything) {
    TestHttpsServer server;
    // A good reply is ready on purpose. A request that slipped past the checks would then return a
    // body and fail its row clearly.
    server.reply("POST", kPath, json(200, "{}"));
    ProductionManagerTransport transport(productionConfiguration(), server.hooks());
    struct Row {
        const char* name;
        std::string path;
        std::size_t bodySize;
    };
    const Row rows[] = {
        {"a body of 16385 bytes", kPath, 16385},
        {"a trailing /", kPath + "/", 2},
        {"no leading /", kPath.substr(1), 2},
        {"another path", "/api/manager/installers/download", 2},
        {"a query", kPath + "?x=1", 2},
        {"an absolute URL", kURL, 2},
        {"upper case", "/API/manager/installers/list", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The body is all spaces, which is not JSON. Only its size counts for the transport, as
        // the accepted 16384-byte body at the end confirms.
        EXPECT_EQ(post(transport, row.path, std::vector<std::uint8_t>(row.bodySize, ' ')),
                  Outcome(ManagerClientError(Case::request)));
    }
    // Has to stand before the accepted post below, which adds a request of its own.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(post(transport, kPath, std::vector<std::uint8_t>(16384, ' ')), Outcome(std::string("{}")));
}

TEST(PinnedManagerTransport, BuildsTheRequestAgainstTheOrigin) {
    // Uses the base type without hooks, since building a request and reading the session settings
    // need no connection.
    PinnedManagerTransport transport(productionConfiguration());
    auto request = transport.request(kPath, bytes("{}"));
    EXPECT_EQ(request.url, kURL);
    EXPECT_EQ(request.method, "POST");
    auto session = PinnedManagerTransport::sessionConfiguration();
    // The two limits differ: 10 seconds for the request timeout and 15 for the resource timeout.
    // Both are read through a static call, so they do not depend on a configuration.
    EXPECT_EQ(session.requestTimeout, std::chrono::seconds(10));
    EXPECT_EQ(session.resourceTimeout, std::chrono::seconds(15));
}

TEST(PinnedManagerTransport, NetworkErrorsPassThroughUnchanged) {
    TestHttpsServer server;
    server.reply("POST", kPath, json(200, "{}"));
    auto hooks = server.hooks();
    // Changes the local copy of the hooks only. The server still presents its certificate, but
    // nothing vouches for it any more, so the TLS handshake must fail.
    hooks.caFile.clear();  // the test CA is not trusted
    ProductionManagerTransport transport(productionConfiguration(), hooks);
    try {
        transport.post(kPath, bytes("{}"), {});
        FAIL() << "an unverified server was accepted";
    } catch (const platform::NetworkError& error) {
        // The platform's own error type and kind must arrive here. Wrapping it in a client error
        // would miss this handler and fail the test.
        EXPECT_EQ(error.kind, platform::NetworkError::Case::secureConnection);
    }
}

// The reply never ends by itself and the server is only released when the
// test ends, so the post can only return because the cancellation ended it.
TEST(PinnedManagerTransport, CancelledWhileTheBodyStreamsEndsPromptly) {
    TestHttpsServer server;
    // The array is opened and never closed, and hold keeps the connection open after these bytes,
    // so the transport has a partial body and is waiting for more.
    ScriptedReply reply = json(200, "{\"rows\":[" + std::string(4096, ' '));
    reply.hold = true;
    server.reply("POST", kPath, reply);
    ProductionManagerTransport transport(productionConfiguration(), server.hooks());

    std::optional<platform::Cancelled> cancelled;
    bool otherError = false;
    std::stop_source stop;
    std::thread worker([&] {
        try {
            transport.post(kPath, bytes("{}"), stop.get_token());
        } catch (const platform::Cancelled& error) {
            // Written by the worker and read by the test only after join, which orders the two
            // accesses, so no lock is needed.
            cancelled = error;
        } catch (...) {
            // An exception leaving a thread's function would end the whole process through
            // std::terminate. Recording it turns it into an ordinary test failure.
            otherError = true;
        }
    });
    // Without this wait the stop could arrive before the transfer had begun, and the last check,
    // which excludes beforeTransfer, would depend on timing.
    server.waitUntilHolding();
    stop.request_stop();
    worker.join();

    EXPECT_FALSE(otherError);
    // Also catches a post that returned normally, since that sets neither variable, and it
    // protects the dereference on the next line.
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_NE(cancelled->when, platform::Cancelled::When::beforeTransfer);
}

TEST(ProductionManagerTransport, AdmitsOnlyTheProductionOrigin) {
    struct Row {
        const char* name;
        std::string baseURL;
        std::string environment;
    };
    // Address and environment must both match. The exact origin is refused when marked
    // development, and an explicit :443 is refused although it is the default https port, so an
    // equivalent spelling is not enough.
    const Row rows[] = {
        {"origin + /", std::string(ManagerBuildProfile::serviceOrigin) + "/", "production"},
        {"development", ManagerBuildProfile::serviceOrigin, "development"},
        {"another host", "https://www.orvanta.example", "production"},
        {"explicit port", std::string(ManagerBuildProfile::serviceOrigin) + ":443", "production"},
        {"loopback", "http://127.0.0.1:8080", "production"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            ProductionManagerTransport transport(ManagerServiceConfigurationDevelopment::make(row.baseURL, row.environment));
            ADD_FAILURE() << "admitted";
        } catch (const ManagerClientError& error) {
            EXPECT_EQ(error, ManagerClientError(Case::configuration));
        }
    }
    // The control for the table: the same construction with the exact origin and environment
    // succeeds.
    EXPECT_NO_THROW(ProductionManagerTransport transport(productionConfiguration()));
}

// The reply table depends on this equality. If the code were left out of it, the
// UPDATES_UNAVAILABLE row would pass with ROUTE_NOT_FOUND as well.
TEST(ManagerClientError, EqualityComparesCaseAndServerCode) {
    EXPECT_EQ(ManagerClientError(Case::server, "A"), ManagerClientError(Case::server, "A"));
    EXPECT_NE(ManagerClientError(Case::server, "A"), ManagerClientError(Case::server, "B"));
    EXPECT_NE(ManagerClientError(Case::response), ManagerClientError(Case::unavailable));
    EXPECT_EQ(ManagerClientError(Case::cancelled), ManagerClientError(Case::cancelled));
}

}  // namespace
