/*
 * Runs a cpp-httplib TLS server on its own thread and answers GET and POST requests from a table
 * of scripted replies. For each request handle() records it and copies the matching reply under
 * the mutex, then sets up the response without the lock, as a whole body or as a provider that the
 * library calls later to stream it. The mutex guards the scripts, the recorded requests and the
 * hold state. One condition variable serves both directions: a handler reports that it is holding,
 * and release() tells handlers to go on.
 */
#include "support/TestHttpsServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace test_support {
namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Names are compared without regard to case and the first match wins; nullopt tells a missing
// header from an empty one.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalNoCase(key, name)) return value;
    return std::nullopt;
}

// The initializers rely on the declaration order in the class: the folder exists before the CA
// file is written into it, and the certificates before the server takes them.
TestHttpsServer::TestHttpsServer()
    : certificates_(root_.path()),
      server_(std::make_unique<httplib::SSLServer>(certificates_.serverCertificate(), certificates_.serverKey())) {
    if (!server_->is_valid()) throw std::runtime_error("test server: TLS set-up failed");
    // One exchange per connection keeps every request visible on its own.
    server_->set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(&request, &response);
    };
    // The pattern takes every path, so handle() also sees, and records, requests that have no
    // script.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // The socket listens once bound, so clients may connect before the accept
    // loop below has started; they simply wait in the backlog.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: no port");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Ends the constructor's wait below if the accept loop returns before it was ever seen
        // running.
        listenEnded_ = true;
    });
    // stop() only reaches a running accept loop; one that starts after it
    // would never end. The library offers no readiness signal to wait on.
    while (!server_->is_running() && !listenEnded_) std::this_thread::yield();
}

TestHttpsServer::~TestHttpsServer() {
    // Must come first: a handler still waiting in hold() would keep the server's workers, and with
    // them the join, from finishing.
    release();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// A later script for the same method and path replaces the earlier one. Scripts are not used up:
// each one answers any number of requests.
void TestHttpsServer::reply(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[{method, path}] = std::move(reply);
}

platform::HttpTestHooks TestHttpsServer::hooks() const {
    platform::HttpTestHooks hooks;
    hooks.caFile = caFile();
    const std::string to = ":443:127.0.0.1:" + std::to_string(port_);
    hooks.connectTo = {"api.orvanta.example" + to, "www.orvanta.example" + to};
    return hooks;
}

std::vector<ReceivedRequest> TestHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpsServer::waitUntilHolding() {
    std::unique_lock lock(mutex_);
    // released_ also ends the wait, so a call after release() returns at once even if nothing is
    // held.
    changed_.wait(lock, [this] { return holding_ > 0 || released_; });
}

void TestHttpsServer::release() {
    std::lock_guard lock(mutex_);
    // Never reset: after this, a reply scripted with `hold` no longer waits.
    released_ = true;
    changed_.notify_all();
}

// The untyped pointers keep httplib's request and response types out of the header, which only
// forward-declares the server.
void TestHttpsServer::handle(const void* opaqueRequest, void* opaqueResponse) {
    const auto& request = *static_cast<const httplib::Request*>(opaqueRequest);
    auto& response = *static_cast<httplib::Response*>(opaqueResponse);

    ReceivedRequest received{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) received.headers.emplace_back(name, value);

    ScriptedReply reply;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests() also lists those answered with 404.
        requests_.push_back(std::move(received));
        // The lookup uses the path without its query: "/list?page=2" is recorded in full but
        // matches the script for "/list".
        auto found = replies_.find({request.method, request.path});
        if (found == replies_.end()) {
            response.status = 404;
            return;
        }
        reply = found->second;
    }

    response.status = reply.status;
    std::string contentType;
    for (const auto& [name, value] : reply.headers) {
        // Kept aside because the content providers take the type as an argument of their own.
        if (equalNoCase(name, "Content-Type")) contentType = value;
        else response.set_header(name, value);
    }

    auto hold = [this] {
        std::unique_lock lock(mutex_);
        // Counted and announced before waiting, which wakes waitUntilHolding(); the wait itself
        // gives up the mutex, so release() can take it.
        ++holding_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        --holding_;
    };
    // Shared with the providers, which run after handle() has returned and its locals are gone.
    auto body = std::make_shared<std::string>(reply.body);
    if (reply.pieces > 1) {
        // Rounded up so that the parts cover the whole body: 10 bytes in 3 pieces make parts of 4,
        // 4 and 2.
        const std::size_t piece = (body->size() + reply.pieces - 1) / reply.pieces;
        response.set_content_provider(
            body->size(), contentType,
            [body, piece, pause = reply.pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) std::this_thread::sleep_for(pause);
                return sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            });
    } else if (reply.announcedLength || reply.hold || reply.chunked) {
        // `chunked` wins over an announced length, and a held reply without a length is chunked as
        // well.
        if (reply.chunked || (reply.hold && !reply.announcedLength)) {
            response.set_chunked_content_provider(
                contentType, [body, hold, held = reply.hold](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0 && !body->empty() && !sink.write(body->data(), body->size())) return false;
                    if (held) {
                        hold();
                        // Returning false drops the connection without the final chunk, so a held
                        // reply stays incomplete for the client even after release().
                        return false;
                    }
                    sink.done();
                    return true;
                });
        } else {
            // Always set here: without it, the conditions above lead to the chunked branch.
            const std::size_t length = *reply.announcedLength;
            response.set_content_provider(
                length, contentType,
                [body, hold, length, held = reply.hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !body->empty() && !sink.write(body->data(), body->size())) return false;
                    if (held) hold();
                    // Fewer bytes than announced: end by closing the connection.
                    return body->size() >= length;
                });
        }
    } else {
        response.body = reply.body;
        if (!contentType.empty()) response.set_header("Content-Type", contentType);
    }
    // The branch taken may already have added a Content-Type, and set_header adds rather than
    // replaces, so the old entry is erased first to avoid sending two.
    if (contentType.empty()) response.headers.erase("Content-Type");
    else {
        response.headers.erase("Content-Type");
        response.set_header("Content-Type", contentType);
    }
}

}  // namespace test_support
