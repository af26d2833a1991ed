#include "platform/HttpSession.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/Cancelled.h"
#include "platform/Curl.h"
#include "platform/HttpTransfer.h"
#include "platform/NetworkError.h"
#include "platform/SharedLibrary.h"

namespace platform {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            if (Curl::library().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
                throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "libcurl could not start");
        } catch (const SharedLibrary::Error& error) {
            throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, error.what());
        }
    });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { Curl::library().easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { Curl::library().multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { Curl::library().slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's error buffer of one transfer.
using ErrorText = char[CURL_ERROR_SIZE];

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
    CURLcode code = Curl::library().easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw NetworkError(caseOf(code), code, Curl::library().easy_strerror(code));
}

void append(List& list, const std::string& entry) {
    curl_slist* grown = Curl::library().slist_append(list.get(), entry.c_str());
    if (!grown) throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// What every transfer is, whatever it asks for: HTTPS only, no redirects,
// verified peers, TLS 1.2 or later, the bytes as sent, nothing remembered.
void setSafeDefaults(CURL* handle, ErrorText& errorText) {
    set(handle, CURLOPT_ERRORBUFFER, errorText);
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
}

void setTimeouts(CURL* handle, const HttpSessionConfiguration& configuration) {
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(configuration.requestTimeout.count()));
    set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(handle, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((configuration.requestTimeout.count() + 999) / 1000)));
    set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.resourceTimeout.count()));
}

// A test's own certificate authority and loopback route; nothing in
// production. The returned list must outlive the transfer.
List setTestRoutes(CURL* handle, const HttpTestHooks& hooks) {
    List connectTo;
    if (!hooks.caFile.empty()) {
        set(handle, CURLOPT_CAINFO, hooks.caFile.c_str());
        set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (!hooks.connectTo.empty()) {
        for (const auto& entry : hooks.connectTo) append(connectTo, entry);
        set(handle, CURLOPT_CONNECT_TO, connectTo.get());
        // A test's loopback route must not detour through a proxy.
        set(handle, CURLOPT_NOPROXY, "*");
    }
    if (!hooks.proxy.empty()) set(handle, CURLOPT_PROXY, hooks.proxy.c_str());
    return connectTo;
}

// The address, method, headers and body, exactly as given. The returned
// header list must outlive the transfer.
List setRequest(CURL* handle, const HttpRequest& request) {
    set(handle, CURLOPT_URL, request.url.c_str());
    List headers;
    // No "Expect: 100-continue" round trip: the body is small and sent at once.
    append(headers, "Expect:");
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            throw NetworkError(NetworkError::Case::invalidRequest, CURLE_BAD_FUNCTION_ARGUMENT, "malformed header");
        append(headers, name + ": " + value);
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
    return headers;
}

void setCallbacks(CURL* handle, HttpTransfer& transfer) {
    set(handle, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    set(handle, CURLOPT_HEADERDATA, &transfer);
    set(handle, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    set(handle, CURLOPT_WRITEDATA, &transfer);
    set(handle, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
    set(handle, CURLOPT_XFERINFODATA, &transfer);
    set(handle, CURLOPT_NOPROGRESS, 0L);
}

// Drives the transfer to its end and returns curl's result for it. A
// failure raised in a callback, or a stop request, ends it early with
// `transfer.failure` set.
CURLcode run(CURL* handle, HttpTransfer& transfer, ErrorText& errorText) {
    Multi multi(Curl::library().multi_init());
    if (!multi) throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "no transfer handle");
    if (Curl::library().multi_add_handle(multi.get(), handle) != CURLM_OK)
        throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "transfer not started");

    auto multiFailure = [&errorText](CURLMcode code) {
        std::snprintf(errorText, sizeof errorText, "%s", Curl::library().multi_strerror(code));
        return CURLE_FAILED_INIT;
    };
    CURLcode result = CURLE_OK;
    {
        // Wakes the wait below as soon as stop is requested, so a cancelled
        // transfer ends without waiting for the next byte or time-out.
        std::stop_callback wake(transfer.stop, [&multi] { Curl::library().multi_wakeup(multi.get()); });
        for (;;) {
            int running = 0;
            CURLMcode code = Curl::library().multi_perform(multi.get(), &running);
            if (code != CURLM_OK) {
                result = multiFailure(code);
                break;
            }
            if (transfer.failure) break;
            if (running == 0) {
                int pending = 0;
                while (CURLMsg* message = Curl::library().multi_info_read(multi.get(), &pending))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
                break;
            }
            // libcurl's own time limits do not cover every phase (a proxy's
            // endless refusal is drained without them), so the session's
            // limits for opening the connection and for the whole transfer
            // are kept here and in the progress callback.
            if (transfer.interrupted()) break;
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(transfer.nextDeadline() - HttpTransfer::Clock::now());
            code = Curl::library().multi_poll(multi.get(), nullptr, 0,
                                              static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 1000)),
                                              nullptr);
            if (code != CURLM_OK) {
                result = multiFailure(code);
                break;
            }
        }
    }
    Curl::library().multi_remove_handle(multi.get(), handle);
    return result;
}

// The transfer's outcome: its own failure first (a handler's, the cap's, a
// cancellation), then curl's, then a reply that never completed its head.
void finish(const HttpTransfer& transfer, CURLcode result, const ErrorText& errorText) {
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (result != CURLE_OK)
        throw NetworkError(caseOf(result), result, errorText[0] ? errorText : Curl::library().easy_strerror(result));
    if (!transfer.headEnded)
        throw NetworkError(NetworkError::Case::transfer, CURLE_WEIRD_SERVER_REPLY, "the reply had no head");
}

}  // namespace

HttpSession::HttpSession(HttpSessionConfiguration configuration, HttpTestHooks hooks)
    : configuration_(configuration), hooks_(std::move(hooks)) {}

void HttpSession::perform(const HttpRequest& request, const HttpReceiver& receiver, const HttpLimit& limit,
                          std::stop_token stop) const {
    if (!limit.refusal) throw std::invalid_argument("a transfer needs the error for an oversized body");
    if (stop.stop_requested()) throw Cancelled(Cancelled::When::beforeTransfer);
    globalInit();

    Easy easy(Curl::library().easy_init());
    if (!easy) throw NetworkError(NetworkError::Case::invalidRequest, CURLE_FAILED_INIT, "no transfer handle");
    CURL* handle = easy.get();
    ErrorText errorText = {0};
    const HttpTransfer::Clock::time_point start = HttpTransfer::Clock::now();
    HttpTransfer transfer(handle, receiver, limit, std::move(stop), start + configuration_.requestTimeout,
                          start + configuration_.resourceTimeout);

    setSafeDefaults(handle, errorText);
    setTimeouts(handle, configuration_);
    List routes = setTestRoutes(handle, hooks_);
    List headers = setRequest(handle, request);
    setCallbacks(handle, transfer);
    CURLcode result = run(handle, transfer, errorText);
    finish(transfer, result, errorText);
}

HttpReply HttpSession::fetch(const HttpRequest& request, const HttpLimit& limit,
                             const std::function<void(const HttpHead&)>& checkHead, std::stop_token stop) const {
    HttpReply reply;
    HttpReceiver receiver;
    receiver.head = [&](const HttpHead& head) {
        reply.head = head;
        if (checkHead) checkHead(head);
    };
    // perform() keeps the body within the limit.
    receiver.body = [&](std::span<const std::uint8_t> piece) {
        reply.body.insert(reply.body.end(), piece.begin(), piece.end());
    };
    perform(request, receiver, limit, std::move(stop));
    return reply;
}

}  // namespace platform
