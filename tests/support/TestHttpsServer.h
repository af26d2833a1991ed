#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/HttpSession.h"
#include "support/TempRoot.h"
#include "support/TestCertificates.h"

namespace httplib {
class SSLServer;
}

namespace test_support {

// One scripted reply of the test server.
struct ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    int status = 200;
    // Sent as given. No Content-Type is sent unless listed here, except that
    // cpp-httplib itself adds "text/plain" to a reply with a body or a
    // streamed reply: only an empty, whole body goes out without one.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Announce this Content-Length instead of the body's size; the server
    // sends `body` and then closes the connection.
    std::optional<std::size_t> announcedLength;
    // Send the body in chunked encoding, announcing no length.
    bool chunked = false;
    // Send `body`, then keep the reply open (never ending it) until release()
    // or the server goes away: a slow body for cancellation tests.
    bool hold = false;
    // Send the body in this many parts of equal size (the last one may be
    // shorter), waiting `pause` before each part after the first: a slow
    // but steady reply.
    std::size_t pieces = 1;
    std::chrono::milliseconds pause{0};
};

// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;  // as sent on the request line, query included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
};

// A real HTTPS server on 127.0.0.1 at an ephemeral port, with a certificate
// for "api.orvanta.example" and "www.orvanta.example" issued by a CA made at
// test time. It answers each (method, path) with its scripted reply, 404 with
// an empty body otherwise, and records every request.
//
//   TestHttpsServer server;
//   server.reply("POST", "/api/manager/installers/list",
//                {200, {{"Content-Type", "application/json"}}, R"({"ok":true})"});
//   platform::HttpSession session({}, server.hooks());  // trusts the test CA,
//   // and connects api.orvanta.example:443 / www.orvanta.example:443 here
//   ... post to "https://api.orvanta.example/api/manager/installers/list" ...
//   server.requests();  // what arrived
//
// For cancellation: script a reply with `hold = true`; waitUntilHolding()
// returns once its first part has been written and the server is waiting.
class TestHttpsServer {
public:
    TestHttpsServer();
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    void reply(const std::string& method, const std::string& path, ScriptedReply reply);

    int port() const { return port_; }
    const std::string& caFile() const { return certificates_.caFile(); }
    // Trust the test CA and route the service and web-site hosts' port 443 here.
    platform::HttpTestHooks hooks() const;

    std::vector<ReceivedRequest> requests() const;
    // Blocks until a held reply is waiting (or the server stops).
    void waitUntilHolding();
    // Lets every held reply end.
    void release();

private:
    void handle(const void* request, void* response);

    TempRoot root_;
    TestCertificates certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> listenEnded_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, ScriptedReply> replies_;
    std::vector<ReceivedRequest> requests_;
    int holding_ = 0;
    bool released_ = false;
};

}  // namespace test_support
