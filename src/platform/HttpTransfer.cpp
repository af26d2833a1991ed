#include "platform/HttpTransfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/Curl.h"
#include "platform/NetworkError.h"

namespace platform {
namespace {

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

[[noreturn]] void brokenReply(const char* what) {
    throw NetworkError(NetworkError::Case::transfer, CURLE_WEIRD_SERVER_REPLY, what);
}

// The announced body length, -1 when none. A chunked reply announces none
// whatever its Content-Length says; conflicting or malformed lengths are a
// broken reply, never silently one of the values.
std::int64_t announcedLength(const HttpHeaders& headers) {
    std::int64_t length = -1;
    for (const auto& [name, value] : headers) {
        if (equalNoCase(name, "Transfer-Encoding")) {
            std::string lower(value);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower.find("chunked") != std::string::npos) return -1;
        }
    }
    for (const auto& [name, value] : headers) {
        if (!equalNoCase(name, "Content-Length")) continue;
        std::int64_t parsed = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || parsed < 0 ||
            (length >= 0 && parsed != length))
            brokenReply("malformed Content-Length");
        length = parsed;
    }
    return length;
}

}  // namespace

// libcurl calls this for every header line of every reply in the exchange,
// including interim 1xx replies; only the final reply's head is handed on.
std::size_t HttpTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<HttpTransfer*>(context);
    const std::size_t total = size * count;
    if (transfer->failure) return 0;
    try {
        if (transfer->headEnded) {
            // Trailers after a chunked body: nobody reads them, and libcurl
            // keeps each one, so an endless stream of them must end here.
            transfer->trailerBytes += total;
            if (transfer->trailerBytes > HttpSession::maximumTrailerBytes) brokenReply("trailers too large");
            return total;
        }
        return transfer->takeHeaderLine(std::string_view(data, total));
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

std::size_t HttpTransfer::takeHeaderLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head.headers.clear();
        return line.size();
    }
    std::string_view content = trim(line);
    if (content.empty()) {
        endHead();
        return line.size();
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation belongs to the previous value.
        if (!head.headers.empty()) {
            auto& value = head.headers.back().second;
            value += ' ';
            value += content;
        }
        return line.size();
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) return line.size();
    head.headers.emplace_back(std::string(trim(content.substr(0, colon))),
                              std::string(trim(content.substr(colon + 1))));
    return line.size();
}

// The blank line after a head: an interim 1xx head is forgotten; the final
// one is completed and handed to the receiver, once.
void HttpTransfer::endHead() {
    long status = 0;
    Curl::library().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) {
        head.headers.clear();
        return;
    }
    char* url = nullptr;
    Curl::library().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    head.status = status;
    head.url = url ? url : "";
    head.expectedLength = announcedLength(head.headers);
    headEnded = true;
    if (stop.stop_requested()) throw Cancelled(Cancelled::When::beforeBody);
    if (receiver.head) receiver.head(head);
}

std::size_t HttpTransfer::onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<HttpTransfer*>(context);
    const std::size_t total = size * count;
    if (transfer->failure) return CURL_WRITEFUNC_ERROR;
    try {
        transfer->deliver(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), total));
        return total;
    } catch (...) {
        transfer->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

// Stop first, then the cap, then the receiver: a piece that would take the
// body past the limit reaches no receiver at all.
void HttpTransfer::deliver(std::span<const std::uint8_t> piece) {
    if (!headEnded) brokenReply("body before the reply head");
    if (stop.stop_requested()) throw Cancelled(Cancelled::When::whileStreaming);
    if (piece.size() > limit.bytes - received) std::rethrow_exception(limit.refusal);
    if (receiver.body) receiver.body(piece);
    received += piece.size();
    if (receiver.progress) receiver.progress(static_cast<std::int64_t>(received), head.expectedLength);
}

int HttpTransfer::onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransfer*>(context);
    return transfer->interrupted() ? 1 : 0;
}

bool HttpTransfer::interrupted() {
    if (failure) return true;
    if (stop.stop_requested()) {
        failure = std::make_exception_ptr(Cancelled(phase()));
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (!connected) connected = handshakeCompleted();
    if (!connected && now >= connectDeadline) {
        failure = std::make_exception_ptr(NetworkError(NetworkError::Case::timedOut, CURLE_OPERATION_TIMEDOUT,
                                                       "the connection took too long to open"));
        return true;
    }
    if (now >= deadline) {
        failure = std::make_exception_ptr(
            NetworkError(NetworkError::Case::timedOut, CURLE_OPERATION_TIMEDOUT, "the transfer took too long"));
        return true;
    }
    return false;
}

// libcurl records when the TLS handshake with the server (not with an HTTPS
// proxy on the way) completed; a proxy's answers, however long, never set
// it. A reply head can only come after that handshake.
bool HttpTransfer::handshakeCompleted() const {
    if (headEnded) return true;
    curl_off_t sinceStart = 0;
    return Curl::library().easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &sinceStart) == CURLE_OK && sinceStart > 0;
}

}  // namespace platform
