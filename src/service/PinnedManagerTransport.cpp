/*
 * Sends one JSON POST to the configured origin and ends in either the reply bytes or an exception.
 * post gets its message from request, which checks path and size and resolves the URL. It then
 * gives session_ two callbacks that write to its local variables: one vets the head and records
 * the status, the other collects the body. The status is judged only after perform has returned,
 * because an error reply is explained by its body.
 */
#include "service/PinnedManagerTransport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/Curl.h"
#include "service/ManagerClientError.h"

namespace {

[[noreturn]] void fail(ManagerClientError::Case kind) { throw ManagerClientError(kind); }

// `path` resolved against `origin` as a relative reference, or nothing.
std::optional<std::string> resolve(const std::string& origin, const std::string& path) {
    const platform::Curl& curl = platform::Curl::library();
    std::unique_ptr<CURLU, decltype(curl.url_cleanup)> url(curl.url(), curl.url_cleanup);
    if (!url) return std::nullopt;
    if (curl.url_set(url.get(), CURLUPART_URL, origin.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a URL on a handle that already holds one resolves it against the first. A full URL
    // would replace the origin altogether, so request compares path with the permitted one before
    // calling this.
    if (curl.url_set(url.get(), CURLUPART_URL, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* text = nullptr;
    if (curl.url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string absolute(text);
    // The text was allocated by libcurl and has to go back through its own free function, after
    // the copy is made.
    curl.free(text);
    return absolute;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An empty body, broken JSON or a missing or non-text "error" all yield nothing, so post reports
// such a reply as unavailable and no parser exception gets out.
std::optional<PinnedManagerTransport::Failure> decodeFailure(const std::vector<std::uint8_t>& body) {
    try {
        auto document = nlohmann::json::parse(body.begin(), body.end());
        if (!document.is_object()) return std::nullopt;
        auto error = document.find("error");
        if (error == document.end() || !error->is_string()) return std::nullopt;
        return PinnedManagerTransport::Failure{error->get<std::string>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The origin is copied, so the transport does not refer to configuration for it later.
PinnedManagerTransport::PinnedManagerTransport(const ManagerServiceConfiguration& configuration,
                                               platform::HttpTestHooks hooks)
    : origin_(configuration.baseURL()), session_(sessionConfiguration(), std::move(hooks)) {}

platform::HttpSessionConfiguration PinnedManagerTransport::sessionConfiguration() {
    platform::HttpSessionConfiguration configuration;
    configuration.requestTimeout = std::chrono::seconds(10);
    configuration.resourceTimeout = std::chrono::seconds(15);
    return configuration;
}

platform::HttpRequest PinnedManagerTransport::request(const std::string& path,
                                                      const std::vector<std::uint8_t>& body) const {
    if (path != installersListPath) fail(ManagerClientError::Case::request);
    // A body of exactly 16384 bytes still passes.
    if (body.size() > maximumRequestBody) fail(ManagerClientError::Case::request);
    auto url = resolve(origin_, path);
    if (!url) fail(ManagerClientError::Case::request);
    return platform::HttpRequest{
        "POST", *url, {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, body};
}

std::vector<std::uint8_t> PinnedManagerTransport::post(const std::string& path,
                                                       const std::vector<std::uint8_t>& body, std::stop_token stop) {
    const platform::HttpRequest built = request(path, body);
    if (built.url.empty()) fail(ManagerClientError::Case::request);
    const std::size_t limit = path == installersListPath ? installersListLimit : defaultReplyLimit;

    long status = 0;
    std::vector<std::uint8_t> reply;
    platform::HttpReceiver receiver;
    // The head is judged before any byte of the body is taken, and before
    // the status: a reply that is not JSON from the exact address is refused
    // whatever it claims.
    receiver.head = [&](const platform::HttpHead& head) {
        if (head.url != built.url) fail(ManagerClientError::Case::response);
        auto type = head.header("Content-Type");
        // Testing only the start lets parameters through: "Application/JSON; charset=utf-8" is
        // lowered and accepted.
        if (!type || !lowered(*type).starts_with("application/json")) fail(ManagerClientError::Case::response);
        // The limit is cast to signed, not the length to unsigned, so a negative length passes
        // here instead of becoming a huge number; cap still applies to the body.
        if (head.expectedLength > static_cast<std::int64_t>(limit)) fail(ManagerClientError::Case::response);
        status = head.status;
    };
    // The session keeps the body within the limit.
    receiver.body = [&](std::span<const std::uint8_t> piece) { reply.insert(reply.end(), piece.begin(), piece.end()); };
    const platform::HttpLimit cap{limit,
                                  std::make_exception_ptr(ManagerClientError(ManagerClientError::Case::response))};
    session_.perform(built, receiver, cap, std::move(stop));

    // A 404 with {"error":"ROUTE_NOT_FOUND"} becomes a server error with that code. Any other
    // code, or none, becomes unavailable, so callers meet only the two codes named here.
    if (status >= 200 && status <= 299) return reply;
    auto failure = decodeFailure(reply);
    if (failure && (failure->error == "ROUTE_NOT_FOUND" || failure->error == "UPDATES_UNAVAILABLE"))
        throw ManagerClientError(ManagerClientError::Case::server, failure->error);
    fail(ManagerClientError::Case::unavailable);
}
