/*
 * Looks up a reply header by scanning the list in arrival order and copying out the value.
 */
#include "platform/HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::optional<std::string> HttpHead::header(std::string_view name) const {
    auto same = [](std::string_view a, std::string_view b) {
        // Sizes are compared first because std::equal reads as many characters from b as a has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // std::tolower is undefined for negative char values, hence the casts.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [key, value] : headers)
        if (same(key, name)) return value;
    return std::nullopt;
}

}  // namespace platform
