/*
 * Splits the text of an absolute URL into its parts by hand, once libcurl has accepted the whole.
 * parse works from the outside in: it takes off the scheme, the fragment, the query and the path,
 * and then divides the remaining authority into user info, host and port. Each cut narrows the
 * view that the next one searches, so their order matters. Optional parts keep "absent" apart from
 * "present but empty".
 */
#include "service/ManagerServiceURL.h"

#include <memory>

#include "platform/Curl.h"

namespace {

bool acceptedByURLParser(const std::string& text) {
    const platform::Curl& curl = platform::Curl::library();
    // The flag used below admits schemes that libcurl cannot transfer, which leaves the choice of
    // scheme to the caller.
    std::unique_ptr<CURLU, decltype(curl.url_cleanup)> url(curl.url(), curl.url_cleanup);
    if (!url) return false;
    return curl.url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

bool schemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<ManagerServiceURL> ManagerServiceURL::parse(std::string_view text) {
    const std::string whole(text);
    // A NUL has to be refused first, because c_str() would show libcurl only the text before it
    // while the split below used all of it.
    if (whole.empty() || whole.find('\0') != std::string::npos || !acceptedByURLParser(whole)) return std::nullopt;

    ManagerServiceURL url;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!schemeCharacter(text[i], i == 0)) return std::nullopt;
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    // The fragment goes first because it may itself hold "?" and "/": "h/p#a?b" has the fragment
    // "a?b" and no query.
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));

    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        // The first colon divides the user info, so "u:p:q" gives the user "u" and the password
        // "p:q".
        std::size_t separator = userinfo.find(':');
        url.user = std::string(userinfo.substr(0, separator));
        if (separator != std::string_view::npos) url.password = std::string(userinfo.substr(separator + 1));
        authority = authority.substr(at + 1);
    }
    // An IPv6 literal holds colons of its own, so the port is looked for only after the closing
    // bracket. The brackets stay in host.
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        url.host = std::string(authority.substr(0, close + 1));
        authority = authority.substr(close + 1);
        if (!authority.empty()) {
            if (authority.front() != ':') return std::nullopt;
            url.port = std::string(authority.substr(1));
        }
    } else {
        std::size_t portColon = authority.find(':');
        url.host = std::string(authority.substr(0, portColon));
        // "h:" yields an empty port that is present, unlike "h", which yields none.
        if (portColon != std::string_view::npos) url.port = std::string(authority.substr(portColon + 1));
    }
    return url;
}
