#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Dates as the interface shows them, in the conventions of a language.
namespace DateFormat {

// A moment (seconds since 1970) with the language's abbreviated date style
// and short time style: "Jan 5, 2026, 3:04 PM" in English, "5 de jan. de
// 2026 15:04" in Brazilian Portuguese. `language` is a language tag
// ("pt-BR", "en"); `timeZone` an Olson identifier, empty for the system's
// own zone.
std::string abbreviatedDateShortTime(std::int64_t seconds, std::string_view language,
                                     std::string_view timeZone = {});

}  // namespace DateFormat

}  // namespace platform
