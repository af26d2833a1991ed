#pragma once
#include <optional>
#include <string>
#include <string_view>

// The parts of an absolute URL as its text writes them. URL parsers
// normalize ("https://h" and "https://h/" come out alike, default ports and
// case may be dropped or folded), but the service origin is a signed, exact
// text, so its tests look at the raw parts.
struct ManagerServiceURL {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Splits "scheme://[user[:password]@]host[:port][path][?query][#fragment]"
    // after libcurl's URL parser has accepted the whole text; nothing for a
    // text that is not such a URL.
    static std::optional<ManagerServiceURL> parse(std::string_view text);
};
