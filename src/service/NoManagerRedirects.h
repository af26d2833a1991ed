#pragma once
#include <optional>

#include "platform/HttpMessage.h"

// Refuses every HTTP redirection: the redirect reply itself becomes the reply
// and is judged like any other, so a redirect can never carry a service call,
// its body or its answer to another address. The platform session already
// never follows one (libcurl's no-follow setting); this object states the
// decision where the transport owns it.
struct NoManagerRedirects {
    // The request to send instead of accepting a redirect reply: none, ever.
    std::optional<platform::HttpRequest> redirection(const platform::HttpHead&, const platform::HttpRequest&) const {
        return std::nullopt;
    }
};
