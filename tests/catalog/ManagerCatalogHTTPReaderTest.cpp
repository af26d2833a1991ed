/*
 * Fetches the catalog token from a local HTTPS server with scripted replies and checks what the
 * reader accepts. Status, content type and size are judged as response errors, the text itself as
 * encoding errors. The token is not verified here; a body only needs to be UTF-8 and start with
 * "OVCAT1.". The last two tests hold a reply open midway to show that a stop request or close()
 * ends a fetch that is already running.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "catalog/ManagerCatalogHTTPReader.h"
#include "platform/Cancelled.h"
#include "support/TestHttpsServer.h"

namespace {

using Case = ManagerCatalogReadError::Case;
using test_support::ScriptedReply;
using test_support::TestHttpsServer;

const std::string path = "/api/plugins/catalog/v1";
const std::string token = "OVCAT1.payload.signature";

// Outcome of one fetch: the text, or the reader's refusal.
using Outcome = std::variant<std::string, Case>;

// The reply must be set before the fetch starts. A fresh reader per call keeps one row's state out
// of the next. Cancellation is not caught, because it is no judgement on the reply.
Outcome fetch(TestHttpsServer& server, ScriptedReply reply) {
    server.reply("GET", path, std::move(reply));
    ManagerCatalogHTTPReader reader(server.hooks());
    try {
        return reader.fetchCandidate();
    } catch (const ManagerCatalogReadError& error) {
        return error.kind;
    }
}

ScriptedReply text(std::string body, std::string type = "text/plain") {
    return ScriptedReply(200, {{"Content-Type", type}}, std::move(body));
}

// The request carries no cookie, and the public endpoint is checked separately because the hooks
// lead the reader to the test server.
TEST(ManagerCatalogHTTPReader, AsksForPlainTextAtTheCatalogAddress) {
    TestHttpsServer server;
    EXPECT_EQ(fetch(server, text(token)), Outcome(token));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].header("Accept"), "text/plain");
    EXPECT_FALSE(requests[0].header("Cookie").has_value());
    EXPECT_EQ(ManagerCatalogHTTPReader::endpoint(), "https://api.orvanta.example/api/plugins/catalog/v1");
}

TEST(ManagerCatalogHTTPReader, JudgesTheReply) {
    // "OVCAT1." takes 7 bytes, so the prefix plus this filler is exactly maximumBytes long.
    const std::string limit(ManagerCatalogHTTPReader::maximumBytes - 7, 'A');
    struct Row {
        std::string name;
        ScriptedReply reply;
        Outcome outcome;
    };
    // The body stays the short token, so a refusal cannot come from counting the bytes received.
    auto announced = [](std::string body, std::size_t length) {
        ScriptedReply reply = text(std::move(body));
        reply.announcedLength = length;
        return reply;
    };
    // A chunked reply announces no length, so the limit has to be enforced while the body arrives.
    auto chunked = [](std::string body) {
        ScriptedReply reply = text(std::move(body));
        reply.chunked = true;
        return reply;
    };
    // The type is compared without regard to case or parameters, and an empty piece before the
    // first semicolon is skipped, yet "text/plain-x" does not pass as a prefix match. Redirects
    // are refused even though their body holds a good token.
    const std::vector<Row> rows = {
        {"type with parameter and capitals", text(token, "Text/Plain; charset=utf-8"), token},
        {"leading empty piece", text(token, ";text/plain"), token},
        {"text/plain-x", text(token, "text/plain-x"), Case::response},
        {"octet stream", text(token, "application/octet-stream"), Case::response},
        {"no content type", ScriptedReply(200, {}, ""), Case::response},
        {"301 not followed",
         ScriptedReply(301, {{"Location", "https://api.orvanta.example/elsewhere"}, {"Content-Type", "text/plain"}}, token),
         Case::response},
        {"302 not followed", ScriptedReply(302, {{"Location", "/x"}, {"Content-Type", "text/plain"}}, token),
         Case::response},
        {"server error", ScriptedReply(503, {{"Content-Type", "text/plain"}}, token), Case::response},
        {"exactly the limit", text("OVCAT1." + limit), "OVCAT1." + limit},
        {"announced one over the limit", announced(token, ManagerCatalogHTTPReader::maximumBytes + 1),
         Case::response},
        {"streamed one over the limit", chunked("OVCAT1." + limit + "A"), Case::response},
        {"streamed at the limit", chunked("OVCAT1." + limit), "OVCAT1." + limit},
        {"empty body", text(""), Case::encoding},
        {"not UTF-8", text("OVCAT1.\xff\xfe"), Case::encoding},
        {"magic without its dot", text("OVCAT1payload"), Case::encoding},
        {"other magic", text("OVCAT2.payload"), Case::encoding},
    };
    TestHttpsServer server;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fetch(server, row.reply), row.outcome);
    }
}

TEST(ManagerCatalogHTTPReader, CancellationWhileTheBodyStreamsEndsTheFetch) {
    TestHttpsServer server;
    ScriptedReply reply = text("OVCAT1.part");
    reply.hold = true;
    server.reply("GET", path, reply);
    ManagerCatalogHTTPReader reader(server.hooks());
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] { return reader.fetchCandidate(stop.get_token()); });
    // Waiting for the server to hold the reply makes sure the stop arrives in mid-body and not
    // before the request was sent.
    server.waitUntilHolding();
    stop.request_stop();
    try {
        running.get();
        ADD_FAILURE() << "the fetch ended without cancellation";
    } catch (const platform::Cancelled&) {
    }
    // Released only after the fetch has ended, so the cancellation cannot be owed to the server
    // finishing its reply.
    server.release();
}

// Closing is final for the reader: the running fetch is cancelled, and a later one throws as well.
TEST(ManagerCatalogHTTPReader, CloseEndsARunningFetchAndLaterOnes) {
    TestHttpsServer server;
    ScriptedReply reply = text("OVCAT1.part");
    reply.hold = true;
    server.reply("GET", path, reply);
    ManagerCatalogHTTPReader reader(server.hooks());
    auto running = std::async(std::launch::async, [&] { return reader.fetchCandidate(); });
    server.waitUntilHolding();
    reader.close();
    EXPECT_THROW(running.get(), platform::Cancelled);
    server.release();
    EXPECT_THROW(reader.fetchCandidate(), platform::Cancelled);
    // Still one request, so the fetch after close() was refused without contacting the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
