/*
 * Answers a known pattern with hand-written length and character tests and leaves any other
 * pattern to the caller. The lookup compares the pattern's exact spelling with a fixed table, then
 * calls the test stored beside it. The tests share small character-class helpers and one splitter
 * for dotted numbers; none allocates or keeps state between calls.
 */
#include "platform/PatternShortcuts.h"

#include <algorithm>
#include <cstddef>

namespace platform::PatternShortcuts {
namespace {

// These compare byte values directly, so the locale has no say and a byte of a multi-byte UTF-8
// character fails all three.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// True for empty text, so a pattern that needs at least one character has to check the length
// separately.
template <typename Class>
bool allOf(std::string_view text, Class inClass) {
    return std::all_of(text.begin(), text.end(), inClass);
}

// [0-9]{1,4}
bool shortNumber(std::string_view part) { return !part.empty() && part.size() <= 4 && allOf(part, digit); }

// 0|[1-9][0-9]{0,3}
bool plainNumber(std::string_view part) { return part == "0" || (shortNumber(part) && part.front() != '0'); }

// Splits at every "." keeping empty pieces; false when there are more than
// `most` pieces or a piece fails `rule`; the count is returned in `count`.
template <typename Rule>
bool dotted(std::string_view text, std::size_t most, Rule rule, std::size_t& count) {
    count = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        // The count is tested before the rule, so "1.2.3.4.5" with most = 4 stops at the fifth
        // piece. Without a dot, substr(0, npos) is the whole remainder. An empty piece reaches the
        // rule too, which is how "1." and "1..2" fail.
        if (++count > most || !rule(text.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

struct Shortcut {
    std::string_view pattern;
    bool (*matches)(std::string_view);
};

// The pattern text and its test must be changed together. Sizes count bytes, which equal
// characters here because the class tests admit ASCII only.
constexpr Shortcut shortcuts[] = {
    {"^[a-f0-9]{64}$",
     [](std::string_view text) { return text.size() == 64 && allOf(text, [](char c) { return digit(c) || (c >= 'a' && c <= 'f'); }); }},
    {"^[0-9a-f]{64}$",
     [](std::string_view text) { return text.size() == 64 && allOf(text, [](char c) { return digit(c) || (c >= 'a' && c <= 'f'); }); }},
    {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$",
     [](std::string_view text) {
         std::size_t count = 0;
         return dotted(text, 4, shortNumber, count);
     }},
    {"^(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})$",
     [](std::string_view text) {
         std::size_t count = 0;
         // The splitter only caps the number of pieces: "1.2" passes it with a count of 2, and the
         // equality refuses it.
         return dotted(text, 3, plainNumber, count) && count == 3;
     }},
    {"^orvanta\\.[a-z0-9-]{1,64}$",
     [](std::string_view text) {
         if (!text.starts_with("orvanta.")) return false;
         // 8 is the length of "orvanta."; the 64-character bound applies to what follows it.
         text.remove_prefix(8);
         return !text.empty() && text.size() <= 64 &&
                allOf(text, [](char c) { return lower(c) || digit(c) || c == '-'; });
     }},
    {"^[a-zA-Z0-9.-]{4,200}$",
     [](std::string_view text) {
         return text.size() >= 4 && text.size() <= 200 &&
                allOf(text, [](char c) { return lower(c) || upper(c) || digit(c) || c == '.' || c == '-'; });
     }},
    {"^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$",
     [](std::string_view text) {
         auto head = [](char c) { return lower(c) || upper(c) || digit(c); };
         return !text.empty() && text.size() <= 128 && head(text.front()) &&
                allOf(text.substr(1), [&](char c) { return head(c) || c == '.' || c == '_' || c == '-'; });
     }},
    {"^[A-Za-z0-9_-]{1,64}$",
     [](std::string_view text) {
         return !text.empty() && text.size() <= 64 &&
                allOf(text, [](char c) { return lower(c) || upper(c) || digit(c) || c == '_' || c == '-'; });
     }},
    {"^/plugins/[a-z0-9]+(?:-[a-z0-9]+)*/$",
     [](std::string_view text) {
         // 9 bytes of prefix, one closing slash and at least one name character make 11. The
         // minimum also keeps "/plugins/", whose last slash serves both tests, and "/plugins//"
         // from reaching front() and back() with no name. For "/plugins/a/" the name is substr(9,
         // 1), "a".
         if (!text.starts_with("/plugins/") || !text.ends_with("/") || text.size() < 11) return false;
         std::string_view name = text.substr(9, text.size() - 10);
         // Runs of letters and digits joined by single hyphens.
         if (name.front() == '-' || name.back() == '-' || name.find("--") != std::string_view::npos) return false;
         return allOf(name, [](char c) { return lower(c) || digit(c) || c == '-'; });
     }},
};

}  // namespace

std::optional<bool> fullMatch(std::string_view pattern, std::string_view text) {
    // An empty result means the pattern is not in the table, while false means the text does not
    // match it. An equivalent pattern spelled differently is not found.
    for (const Shortcut& shortcut : shortcuts)
        if (shortcut.pattern == pattern) return shortcut.matches(text);
    return std::nullopt;
}

}  // namespace platform::PatternShortcuts
