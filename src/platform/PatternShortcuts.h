#pragma once
#include <optional>
#include <string_view>

namespace platform {

// Hand-compiled forms of the anchored ASCII patterns that the signed formats
// test on every field of every record: the same answer as ICU's whole-text
// match of the pattern, without running the pattern engine. A test checks
// each form against ICU over tables and random texts.
namespace PatternShortcuts {

// The whole-text match of `text` against `pattern` when the pattern is one
// of the known ones; nothing for any other pattern.
std::optional<bool> fullMatch(std::string_view pattern, std::string_view text);

}  // namespace PatternShortcuts
}  // namespace platform
