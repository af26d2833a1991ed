#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The platform's strings-table format ("key" = "value"; pairs, optionally
// inside braces, with C and C++ comments), as used by localization tables.
namespace StringsFile {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Parses a table into its pairs in file order, texts as UTF-8. The bytes are
// UTF-8 (an optional byte-order mark is skipped) or UTF-16 in either byte
// order behind its byte-order mark. A key given again keeps its first place
// and takes the later value; a lone `"key";` maps the key to itself. Any
// syntax or encoding fault, or a value that is not a text (a list, a
// dictionary, data), gives nothing: a damaged table is never half-used.
std::optional<Entries> parse(std::span<const std::uint8_t> bytes);

}  // namespace StringsFile
}  // namespace platform
