#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request, sent as given: no header is added except what HTTP itself
// needs (Host, Content-Length).
struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;             // absolute https URL
    HttpHeaders headers;
    std::vector<std::uint8_t> body;  // sent for POST only
};

// The head of the final reply, as it stood when its headers ended.
struct HttpHead {
    long status = 0;
    // The URL the reply came from. Redirects are never followed, so this is
    // the requested URL as libcurl normalized it; callers compare it with the
    // exact address they meant.
    std::string url;
    // Header lines of the final reply in arrival order, names as sent.
    HttpHeaders headers;
    // Announced Content-Length, or -1 when none was announced.
    std::int64_t expectedLength = -1;

    // The first value of a header, its name compared without regard to case;
    // surrounding white space of the value removed.
    std::optional<std::string> header(std::string_view name) const;
};

// A reply collected whole (under a byte cap).
struct HttpReply {
    HttpHead head;
    std::vector<std::uint8_t> body;
};

}  // namespace platform
