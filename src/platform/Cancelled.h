#pragma once
#include <exception>

namespace platform {

// The caller's stop token asked a blocking operation to end. Status texts
// differ by when that happened, so the error says which.
class Cancelled : public std::exception {
public:
    enum class When {
        beforeTransfer,  // stop was requested before anything was sent
        beforeBody,      // the transfer had started; no byte of the reply body was taken
        whileStreaming,  // the reply head had been accepted and its body was streaming
    };

    explicit Cancelled(When when) : when(when) {}
    When when;

    const char* what() const noexcept override { return "cancelled"; }
    bool operator==(const Cancelled& other) const { return when == other.when; }
};

}  // namespace platform
