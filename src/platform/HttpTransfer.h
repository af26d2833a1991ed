#pragma once
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <stop_token>
#include <string_view>
#include <utility>

#include "platform/Cancelled.h"
#include "platform/HttpMessage.h"
#include "platform/HttpSession.h"

namespace platform {

// The state of one running transfer, shared with libcurl's callbacks: the
// final reply's head as it is read, the bytes delivered so far, and the first
// failure, which ends the transfer and is rethrown once curl has returned
// (an exception must never unwind through libcurl).
struct HttpTransfer {
    using Clock = std::chrono::steady_clock;

    HttpTransfer(CURL* easy, const HttpReceiver& receiver, const HttpLimit& limit, std::stop_token stop,
                 Clock::time_point connectDeadline, Clock::time_point deadline)
        : easy(easy),
          receiver(receiver),
          limit(limit),
          stop(std::move(stop)),
          connectDeadline(connectDeadline),
          deadline(deadline) {}

    CURL* easy;
    const HttpReceiver& receiver;
    const HttpLimit& limit;
    std::stop_token stop;
    // When the server's TLS handshake must have completed: everything
    // before it (name lookup, connecting, a proxy's tunnel, the handshake
    // itself) counts as opening the connection.
    Clock::time_point connectDeadline;
    // When the whole transfer must have ended.
    Clock::time_point deadline;
    // The server's TLS handshake has completed.
    bool connected = false;
    HttpHead head;
    bool headEnded = false;
    std::uint64_t received = 0;
    std::uint64_t trailerBytes = 0;
    std::exception_ptr failure;

    // Records a stop request or a passed deadline as the transfer's failure;
    // true when there is one.
    bool interrupted();
    // The deadline that applies now: the connection's until the server's
    // handshake has completed, then the whole transfer's.
    Clock::time_point nextDeadline() const {
        return connected ? deadline : std::min(connectDeadline, deadline);
    }

    // When a cancellation noticed now came.
    Cancelled::When phase() const {
        return headEnded ? Cancelled::When::whileStreaming : Cancelled::When::beforeBody;
    }

    // libcurl's callbacks; `context` is the HttpTransfer.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context);
    static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

private:
    bool handshakeCompleted() const;
    std::size_t takeHeaderLine(std::string_view line);
    void endHead();
    void deliver(std::span<const std::uint8_t> piece);
};

}  // namespace platform
