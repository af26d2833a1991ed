/*
 * Downloads the catalog token in one GET and checks it in two stages: validate() judges the
 * reply's head, decode() the complete body. fetchCandidate() ties these to the session and
 * registers a stop source for the time it runs. The mutex guards that register and the closed
 * flag, which is how close(), called from another thread, reaches fetches in progress.
 */
#include "catalog/ManagerCatalogHTTPReader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "app/ManagerBuildProfile.h"
#include "platform/Cancelled.h"
#include "platform/Unicode.h"

namespace {

std::string trimmed(std::string_view text) {
    auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The media type of a Content-Type value: its first non-empty ";" piece,
// trimmed and lower-cased.
std::optional<std::string> contentType(const platform::HttpHead& head) {
    auto value = head.header("Content-Type");
    if (!value) return std::nullopt;
    std::string_view rest(*value);
    while (!rest.empty()) {
        auto cut = rest.find(';');
        std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Skips empty pieces, so ";Text/Plain; charset=utf-8" gives "text/plain". A piece of
        // blanks is not empty: it gives an empty type, which validate() refuses.
        if (piece.empty()) continue;
        std::string type = trimmed(piece);
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        return type;
    }
    return std::nullopt;
}

}  // namespace

ManagerCatalogHTTPReader::ManagerCatalogHTTPReader(platform::HttpTestHooks hooks)
    : session_({std::chrono::seconds(10), std::chrono::seconds(15)}, std::move(hooks)) {}

ManagerCatalogHTTPReader::~ManagerCatalogHTTPReader() { close(); }

const std::string& ManagerCatalogHTTPReader::endpoint() {
    static const std::string url = std::string(ManagerBuildProfile::serviceOrigin) + "/api/plugins/catalog/v1";
    return url;
}

platform::HttpRequest ManagerCatalogHTTPReader::makeRequest() {
    return platform::HttpRequest{"GET", endpoint(), {{"Accept", "text/plain"}}, {}};
}

void ManagerCatalogHTTPReader::validate(const platform::HttpHead& head) {
    auto type = contentType(head);
    // A refused redirect arrives as the reply itself: it fails here or at
    // the status test.
    if (head.url != endpoint()) throw ManagerCatalogReadError(ManagerCatalogReadError::Case::response);
    if (head.status != 200) throw ManagerCatalogReadError(ManagerCatalogReadError::Case::response);
    // A missing Content-Type leaves `type` empty, which is unequal to the text and so refused as
    // well.
    if (type != "text/plain") throw ManagerCatalogReadError(ManagerCatalogReadError::Case::response);
    // Accepts -1 and 0 to 393216. This is the announced length; decode() checks the size actually
    // received.
    if (head.expectedLength < -1 || head.expectedLength > static_cast<std::int64_t>(maximumBytes))
        throw ManagerCatalogReadError(ManagerCatalogReadError::Case::response);
}

std::string ManagerCatalogHTTPReader::decode(const std::vector<std::uint8_t>& body) {
    static constexpr std::string_view magic = "OVCAT1.";
    if (body.empty() || body.size() > maximumBytes) throw ManagerCatalogReadError(ManagerCatalogReadError::Case::encoding);
    std::string text(body.begin(), body.end());
    if (!platform::Unicode::validUTF8(text)) throw ManagerCatalogReadError(ManagerCatalogReadError::Case::encoding);
    // A text shorter than the prefix simply compares unequal, so it is refused without a separate
    // length test.
    if (text.compare(0, magic.size(), magic) != 0) throw ManagerCatalogReadError(ManagerCatalogReadError::Case::encoding);
    return text;
}

std::string ManagerCatalogHTTPReader::fetchCandidate(std::stop_token stop) {
    // A source of its own lets two parties stop this fetch: the caller through `stop`, and close()
    // through `running_`.
    std::stop_source own;
    {
        // The test and the insertion share one lock. Otherwise close() could run between them,
        // miss this fetch and leave it running.
        std::lock_guard lock(mutex_);
        if (closed_) throw platform::Cancelled(platform::Cancelled::When::beforeTransfer);
        running_.insert(&own);
    }
    // If `stop` was already requested, the callback runs right here, so the fetch starts with a
    // stopped token.
    std::stop_callback forward(stop, [&own] { own.request_stop(); });
    // Declared after `own`, so it is destroyed first, on return or throw: the pointer leaves
    // `running_` before the source it points to dies.
    struct Unregister {
        ManagerCatalogHTTPReader* reader;
        std::stop_source* source;
        ~Unregister() {
            std::lock_guard lock(reader->mutex_);
            reader->running_.erase(source);
        }
    } unregister{this, &own};

    const platform::HttpLimit limit{
        maximumBytes, std::make_exception_ptr(ManagerCatalogReadError(ManagerCatalogReadError::Case::response))};
    auto reply = session_.fetch(makeRequest(), limit, &ManagerCatalogHTTPReader::validate, own.get_token());
    return decode(reply.body);
}

// Asks the fetches to stop and returns without waiting for them. Stop callbacks run inside
// request_stop() while mutex_ is held, so they must not take that mutex. Nothing resets closed_,
// and a second call does no harm.
void ManagerCatalogHTTPReader::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto* source : running_) source->request_stop();
}
