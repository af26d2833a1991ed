#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/Cancelled.h"
#include "platform/NetworkError.h"

namespace platform {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "libcurl could not start");
    });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

NetworkError::Case caseOf(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_NOT_BUILT_IN:
            return NetworkError::Case::invalidRequest;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return NetworkError::Case::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return NetworkError::Case::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return NetworkError::Case::secureConnection;
        default:
            return NetworkError::Case::transfer;
    }
}

template <typename Value>
void set(CURL* easy, CURLoption option, Value value) {
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw NetworkError(caseOf(code), code, curl_easy_strerror(code));
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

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
            throw NetworkError(NetworkError::Case::transfer, CURLE_WEIRD_SERVER_REPLY, "malformed Content-Length");
        length = parsed;
    }
    return length;
}

struct Transfer {
    CURL* easy = nullptr;
    const HttpReceiver* receiver = nullptr;
    std::stop_token stop;
    HttpHead head;
    bool headEnded = false;
    std::int64_t received = 0;
    std::exception_ptr failure;

    Cancelled::When phase() const {
        return headEnded ? Cancelled::When::whileStreaming : Cancelled::When::beforeBody;
    }
};

// libcurl calls this for every header line of every reply in the exchange,
// including interim 1xx replies; only the final reply's head is handed on.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t total = size * count;
    if (transfer->failure) return 0;
    if (transfer->headEnded) return total;  // trailers after a chunked body
    try {
        std::string_view line(data, total);
        if (line.starts_with("HTTP/")) {
            transfer->head.headers.clear();
            return total;
        }
        std::string_view content = trim(line);
        if (content.empty()) {
            long status = 0;
            curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) {
                transfer->head.headers.clear();
                return total;
            }
            char* url = nullptr;
            curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
            transfer->head.status = status;
            transfer->head.url = url ? url : "";
            transfer->head.expectedLength = announcedLength(transfer->head.headers);
            transfer->headEnded = true;
            if (transfer->stop.stop_requested()) throw Cancelled(Cancelled::When::beforeBody);
            if (transfer->receiver->head) transfer->receiver->head(transfer->head);
            return total;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded continuation belongs to the previous value.
            if (!transfer->head.headers.empty()) {
                auto& value = transfer->head.headers.back().second;
                value += ' ';
                value += content;
            }
            return total;
        }
        auto colon = content.find(':');
        if (colon == std::string_view::npos) return total;
        transfer->head.headers.emplace_back(std::string(trim(content.substr(0, colon))),
                                            std::string(trim(content.substr(colon + 1))));
        return total;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t total = size * count;
    if (transfer->failure) return CURL_WRITEFUNC_ERROR;
    try {
        if (!transfer->headEnded)
            throw NetworkError(NetworkError::Case::transfer, CURLE_WEIRD_SERVER_REPLY, "body before the reply head");
        if (transfer->stop.stop_requested()) throw Cancelled(Cancelled::When::whileStreaming);
        std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(data), total);
        if (transfer->receiver->body) transfer->receiver->body(piece);
        transfer->received += static_cast<std::int64_t>(total);
        if (transfer->receiver->progress)
            transfer->receiver->progress(transfer->received, transfer->head.expectedLength);
        return total;
    } catch (...) {
        transfer->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->failure) return 1;
    if (transfer->stop.stop_requested()) {
        transfer->failure = std::make_exception_ptr(Cancelled(transfer->phase()));
        return 1;
    }
    return 0;
}

}  // namespace

HttpSession::HttpSession(HttpSessionConfiguration configuration, HttpTestHooks hooks)
    : configuration_(configuration), hooks_(std::move(hooks)) {}

void HttpSession::perform(const HttpRequest& request, const HttpReceiver& receiver, std::stop_token stop) const {
    if (stop.stop_requested()) throw Cancelled(Cancelled::When::beforeTransfer);
    globalInit();

    Easy easy(curl_easy_init());
    if (!easy) throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "no transfer handle");
    CURL* handle = easy.get();
    char errorText[CURL_ERROR_SIZE] = {0};

    Transfer transfer;
    transfer.easy = handle;
    transfer.receiver = &receiver;
    transfer.stop = stop;

    set(handle, CURLOPT_ERRORBUFFER, errorText);
    set(handle, CURLOPT_URL, request.url.c_str());
    set(handle, CURLOPT_PROTOCOLS_STR, "https");
    set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_MAXREDIRS, 0L);
    set(handle, CURLOPT_NOSIGNAL, 1L);
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Limits and digests apply to the bytes the server sent.
    set(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(handle, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    set(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(handle, CURLOPT_FORBID_REUSE, 1L);
    // Behind a proxy, its CONNECT answer must never pass for the server's
    // reply head: only the server's own head reaches the head checks.
    set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(configuration_.requestTimeout.count()));
    set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(handle, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((configuration_.requestTimeout.count() + 999) / 1000)));
    set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration_.resourceTimeout.count()));

    List connectTo;
    if (!hooks_.caFile.empty()) {
        set(handle, CURLOPT_CAINFO, hooks_.caFile.c_str());
        set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (!hooks_.connectTo.empty()) {
        for (const auto& entry : hooks_.connectTo) {
            curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
            if (!grown) throw std::bad_alloc();
            connectTo.release();
            connectTo.reset(grown);
        }
        set(handle, CURLOPT_CONNECT_TO, connectTo.get());
        // A test's loopback route must not detour through a proxy.
        set(handle, CURLOPT_NOPROXY, "*");
    }

    List headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) throw std::bad_alloc();
        headers.release();
        headers.reset(grown);
    };
    // No "Expect: 100-continue" round trip: the body is small and sent at once.
    addHeader("Expect:");
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            throw NetworkError(NetworkError::Case::invalidRequest, CURLE_BAD_FUNCTION_ARGUMENT, "malformed header");
        addHeader(name + ": " + value);
    }
    set(handle, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        set(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        set(handle, CURLOPT_POST, 1L);
        set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        static const char empty[1] = {0};
        set(handle, CURLOPT_COPYPOSTFIELDS,
            request.body.empty() ? empty : reinterpret_cast<const char*>(request.body.data()));
    } else {
        throw NetworkError(NetworkError::Case::invalidRequest, CURLE_BAD_FUNCTION_ARGUMENT, "unsupported method");
    }

    set(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    set(handle, CURLOPT_HEADERDATA, &transfer);
    set(handle, CURLOPT_WRITEFUNCTION, &onBody);
    set(handle, CURLOPT_WRITEDATA, &transfer);
    set(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(handle, CURLOPT_XFERINFODATA, &transfer);
    set(handle, CURLOPT_NOPROGRESS, 0L);

    Multi multi(curl_multi_init());
    if (!multi) throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "no transfer handle");
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "transfer not started");

    CURLcode result = CURLE_OK;
    {
        // Wakes the wait below as soon as stop is requested, so a cancelled
        // transfer ends without waiting for the next byte or time-out.
        std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });
        for (;;) {
            int running = 0;
            CURLMcode code = curl_multi_perform(multi.get(), &running);
            if (code != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                std::snprintf(errorText, sizeof errorText, "%s", curl_multi_strerror(code));
                break;
            }
            if (transfer.failure) break;
            if (running == 0) {
                int pending = 0;
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
                break;
            }
            if (stop.stop_requested()) {
                transfer.failure = std::make_exception_ptr(Cancelled(transfer.phase()));
                break;
            }
            code = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                std::snprintf(errorText, sizeof errorText, "%s", curl_multi_strerror(code));
                break;
            }
        }
    }
    curl_multi_remove_handle(multi.get(), handle);

    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (result != CURLE_OK)
        throw NetworkError(caseOf(result), result, errorText[0] ? errorText : curl_easy_strerror(result));
    if (!transfer.headEnded)
        throw NetworkError(NetworkError::Case::transfer, CURLE_WEIRD_SERVER_REPLY, "the reply had no head");
}

HttpReply HttpSession::fetch(const HttpRequest& request, std::size_t limit,
                             const std::function<void(const HttpHead&)>& checkHead, std::exception_ptr overLimit,
                             std::stop_token stop) const {
    if (!overLimit) throw std::invalid_argument("fetch needs the error for an oversized body");
    HttpReply reply;
    HttpReceiver receiver;
    receiver.head = [&](const HttpHead& head) {
        reply.head = head;
        if (checkHead) checkHead(head);
    };
    receiver.body = [&](std::span<const std::uint8_t> piece) {
        if (piece.size() > limit - reply.body.size()) std::rethrow_exception(overLimit);
        reply.body.insert(reply.body.end(), piece.begin(), piece.end());
    };
    perform(request, receiver, std::move(stop));
    return reply;
}

}  // namespace platform
