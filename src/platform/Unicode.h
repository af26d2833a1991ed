#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
class RegexPattern;
U_NAMESPACE_END

namespace platform {

// Text rules that the signed formats state in ICU's pattern syntax and in
// user-perceived characters. Texts are UTF-8.
namespace Unicode {

// True when the whole text matches `pattern` (ICU syntax). The match must
// cover the text to its last byte: a trailing line terminator never passes,
// though ICU's "$" alone would accept one ("1.0\n" is not a version).
// Invalid UTF-8 never matches. A malformed pattern throws std::invalid_argument.
bool fullMatch(std::string_view pattern, std::string_view text);

// fullMatch always through ICU's pattern engine, never a hand-compiled form
// of a known pattern (tests compare the two).
bool engineFullMatch(std::string_view pattern, std::string_view text);

// True when the text is well-formed UTF-8.
bool validUTF8(std::string_view text);

// The number of user-perceived characters (extended grapheme clusters), or
// nothing when the text is not valid UTF-8.
std::optional<std::size_t> characterCount(std::string_view text);

// characterCount always through ICU's break iterator (tests compare the two).
std::optional<std::size_t> engineCharacterCount(std::string_view text);

// The first `count` user-perceived characters of the text (the whole text
// when it is shorter), so a cut never splits a character or its accents.
// Ill-formed UTF-8 sequences become U+FFFD first: outside text (a tool's
// error output) is shown, never rejected.
std::string prefix(std::string_view text, std::size_t count);

// Canonical composition (NFC) of valid UTF-8; nothing for invalid input.
std::optional<std::string> canonical(std::string_view text);

// True when two texts are canonically equivalent (equal after NFC).
bool canonicallyEqual(std::string_view left, std::string_view right);

// Bytes read as UTF-8, every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart). Never fails on encoding.
std::string lossyUTF8(std::string_view bytes);

// Full Unicode lower-casing with the root locale; ill-formed input is first
// repaired as lossyUTF8 does.
std::string lowercased(std::string_view text);

// The text written so that every character of it is literal in an ICU
// pattern: ASCII punctuation and symbols get a backslash, everything else
// stands for itself.
std::string escapedPattern(std::string_view text);

// A compiled ICU pattern (no flags), shareable between threads: each search
// makes its own matcher.
class Pattern {
public:
    static constexpr int searchStepLimit = 200;

    // Nothing when the pattern does not compile.
    static std::optional<Pattern> compile(std::string_view pattern);

    // The number of capture groups in the pattern.
    std::size_t groupCount() const;

    // Searches the text for the first match (as ICU's find(), so anchors
    // keep their ICU meaning) and returns the captured texts of groups 1..n,
    // an empty text for a group that took no part. Nothing when there is no
    // match, the text is not valid UTF-8, or the search would take more than
    // `searchStepLimit` units of ICU's match-step clock.
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;

private:
    explicit Pattern(std::shared_ptr<const icu::RegexPattern> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const icu::RegexPattern> compiled_;
};

// The ordering of names that the system's file browser uses: letter case
// ignored, accents kept, digit runs compared by their numeric value,
// canonically equivalent texts equal; in the rules of one locale.
class StandardCollator {
public:
    // An ICU locale name ("pt_BR"); empty for the process's default locale.
    explicit StandardCollator(const std::string& locale = {});

    // Bytes whose plain byte order is the collation order: two texts
    // compare as their keys do. Ill-formed UTF-8 is repaired first.
    std::string sortKey(std::string_view text) const;
    // -1, 0 or 1.
    int compare(std::string_view left, std::string_view right) const;

private:
    std::shared_ptr<const icu::Collator> collator_;
};

}  // namespace Unicode
}  // namespace platform
