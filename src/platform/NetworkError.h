#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// A transfer that failed below HTTP: no connection, a TLS failure, a timeout,
// a reply that broke the protocol. Replies that arrive intact are never this
// error; their status and content are for the caller to judge.
class NetworkError : public std::runtime_error {
public:
    enum class Case {
        invalidRequest,   // the request could not be built (malformed URL, refused option)
        cannotConnect,    // name resolution or connection failed
        secureConnection, // TLS handshake or certificate verification failed
        timedOut,         // connect, idle or total time limit reached
        transfer,         // the connection broke or the reply broke the protocol
    };

    NetworkError(Case kind, int curlCode, const std::string& message)
        : std::runtime_error(message), kind(kind), curlCode(curlCode) {}

    Case kind;
    // libcurl's own code, kept for diagnostics only.
    int curlCode;

    bool operator==(const NetworkError& other) const { return kind == other.kind; }
};

}  // namespace platform
