/*
 * Checks the Unicode helpers on UTF-8 text: matching, counting, cutting, comparing, repairing,
 * lowercasing and sorting. Counts and cuts work in characters as a reader sees them, so a letter
 * with its combining accent or a flag is one. Many texts are written as bytes to fix whether a
 * letter is precomposed or combined. Ill-formed text is treated in two ways: matching, counting
 * and comparing give no match, no count or not equal, while `prefix` and `lossyUTF8` replace the
 * bad bytes with U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/Unicode.h"

namespace {

using platform::Unicode::characterCount;
using platform::Unicode::fullMatch;

TEST(UnicodeFullMatch, MatchesTheWholeTextOnly) {
    struct Case {
        const char* pattern;
        std::string text;
        bool matches;
    };
    // In a regular expression `$` usually also matches before a final line break, which would let
    // "1.0\n" through; the whole text has to match instead. The pattern allows four numbers, so
    // the fifth in "1.0.0.0.0" fails.
    const Case cases[] = {
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$", "1.0", true},
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$", "1.0\n", false},
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$", "1.0\r\n", false},
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$", "\n1.0", false},
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$", "1.0.0.0.0", false},
        {"[a-z]+", "abc", true},
        {"[a-z]+", "abc1", false},
        {"^[a-z]+$", std::string("ab\0c", 4), false},
        {"^.+$", "\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fullMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    // A bad pattern throws, while ill-formed text in the last row above is just no match.
    EXPECT_THROW(fullMatch("(", "x"), std::invalid_argument);
}

TEST(UnicodeCharacters, CountsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount("abc"), 3u);
    EXPECT_EQ(characterCount("a\xcc\x81"), 1u);       // a + combining acute
    EXPECT_EQ(characterCount("\xc3\xa1"), 1u);         // precomposed á
    EXPECT_EQ(characterCount("\xf0\x9f\x87\xa7\xf0\x9f\x87\xb7"), 1u);  // flag: two regional indicators
    EXPECT_EQ(characterCount("\r\n"), 1u);
    EXPECT_EQ(characterCount(""), 0u);
    // C3 begins a sequence of two bytes that never ends. The result is no count, which differs
    // from the 0 of an empty text.
    EXPECT_FALSE(characterCount("\xc3").has_value());
}

TEST(UnicodeCanonical, ComparesUnderCanonicalEquivalence) {
    // The literal is split before the `a` because a hexadecimal escape would take that letter as
    // another digit.
    EXPECT_TRUE(platform::Unicode::canonicallyEqual("Instala\xc3\xa7\xc3\xa3o", "Instalac\xcc\xa7" "a\xcc\x83o"));
    EXPECT_FALSE(platform::Unicode::canonicallyEqual("a", "A"));
    // Ill-formed text is not equal even to itself.
    EXPECT_FALSE(platform::Unicode::canonicallyEqual("\xff", "\xff"));
}

TEST(UnicodePrefix, CutsWholeCharactersOnly) {
    using platform::Unicode::prefix;
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
        // A combining accent stays with its letter.
        {"a\xcc\x81" "bc", 1, "a\xcc\x81"},
        // A flag is one character made of two code points.
        {"\xf0\x9f\x87\xa7\xf0\x9f\x87\xb7x", 1, "\xf0\x9f\x87\xa7\xf0\x9f\x87\xb7"},
        {"\r\nx", 1, "\r\n"},
        // An ill-formed byte becomes U+FFFD and counts as one character.
        {"\xff" "ab", 2, "\xef\xbf\xbd" "a"},
    };
    // In the last row FF becomes the three bytes of U+FFFD and counts as the first character, "a"
    // is the second, and "b" is cut off.
    for (const auto& c : cases) EXPECT_EQ(prefix(c.text, c.count), c.expected) << c.text;
    std::string long1(2000, 'x');
    EXPECT_EQ(prefix(long1, 1300).size(), 1300u);
    std::string accented;
    for (int i = 0; i < 1400; ++i) accented += "e\xcc\x81";
    EXPECT_EQ(characterCount(prefix(accented, 1300)), 1300u);
    // "e" and its combining accent take three bytes, so 1300 characters are 3900. Composing them
    // to é on the way would give only two bytes each.
    EXPECT_EQ(prefix(accented, 1300).size(), 1300u * 3);
}

}  // namespace

namespace {

TEST(UnicodeLossy, ReplacesEachIllFormedSubpart) {
    using platform::Unicode::lossyUTF8;
    EXPECT_EQ(lossyUTF8("plain"), "plain");
    EXPECT_EQ(lossyUTF8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one subpart; the next byte starts anew.
    EXPECT_EQ(lossyUTF8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(lossyUTF8("\xC3\xA1"), "\xC3\xA1");
    // A NUL is ordinary, well-formed text and neither ends the string nor is replaced.
    EXPECT_EQ(lossyUTF8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(UnicodeLowercased, FoldsAllScripts) {
    using platform::Unicode::lowercased;
    EXPECT_EQ(lowercased("COM.Ableton.Live"), "com.ableton.live");
    EXPECT_EQ(lowercased("ÁUDIO"), "áudio");
}

}  // namespace

namespace {

using platform::Unicode::Pattern;
using platform::Unicode::escapedPattern;

TEST(UnicodePattern, EscapedTextMatchesOnlyItself) {
    std::string punctuation;
    // Covers the 94 visible ASCII characters, letters and digits included. These matter too: a
    // backslash put before a `d` would turn it into a class of digits.
    for (char c = 0x21; c < 0x7f; ++c) punctuation.push_back(c);
    const std::string texts[] = {punctuation, "a.b", "(x)", "{1}", "C:\\path", "Não é [ok] $5 ^2 | a+b?"};
    for (const std::string& text : texts) {
        auto pattern = Pattern::compile("^" + escapedPattern(text) + "$");
        ASSERT_TRUE(pattern) << text;
        // A count of 0 shows that parentheses in the text did not become groups.
        EXPECT_EQ(pattern->groupCount(), 0u) << text;
        EXPECT_TRUE(pattern->firstMatch(text).has_value()) << text;
        EXPECT_FALSE(pattern->firstMatch(text + "x").has_value()) << text;
    }
    // An unescaped dot would match the x.
    EXPECT_FALSE(Pattern::compile("^" + escapedPattern("a.b") + "$")->firstMatch("axb").has_value());
}

TEST(UnicodePattern, ReturnsCapturedGroupsOfTheFirstMatch) {
    auto pattern = Pattern::compile("^(.+?) de (.+?)$");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->groupCount(), 2u);
    auto groups = pattern->firstMatch("Versão 2 de Ação");
    ASSERT_TRUE(groups);
    // The first group takes as little as it can and grows until " de " follows, so it stops at
    // "Versão 2"; `$` makes the second reach the end. The result holds the groups only, not the
    // whole match.
    EXPECT_EQ(*groups, (std::vector<std::string>{"Versão 2", "Ação"}));
    // The second group needs at least one character, and none is left after " de ".
    EXPECT_FALSE(pattern->firstMatch("Versão 2 de ").has_value());
    EXPECT_FALSE(pattern->firstMatch("\xc3").has_value());
    // An optional group that takes no part captures the empty text.
    auto optional = Pattern::compile("^a(b)?(c)$");
    ASSERT_TRUE(optional);
    // The unused group keeps its place, so "c" stays at index 1 and the positions match the
    // pattern's group numbers.
    EXPECT_EQ(*optional->firstMatch("ac"), (std::vector<std::string>{"", "c"}));
    // Unlike fullMatch, compile does not throw for a bad or ill-formed pattern but gives nothing.
    EXPECT_FALSE(Pattern::compile("(").has_value());
    EXPECT_FALSE(Pattern::compile("\xff").has_value());
}

TEST(UnicodePattern, HostileTextEndsAsNoMatchInsteadOfRunningOn) {
    auto pattern = Pattern::compile("^(.+?)a(.+?)a(.+?)a(.+?)b$");
    ASSERT_TRUE(pattern);
    // The text has no b, so every attempt fails, yet the three fixed letters can be placed in
    // about ten thousand million ways. Matching has to give up early, and the caller sees that as
    // an ordinary missing match.
    std::string text(4000, 'a');
    EXPECT_FALSE(pattern->firstMatch(text).has_value());
}

}  // namespace

namespace {

TEST(UnicodeStandardCollator, OrdersAsTheFileBrowserDoes) {
    for (const char* locale : {"", "en_US", "pt_BR"}) {
        platform::Unicode::StandardCollator collator(locale);
        struct Case {
            const char* left;
            const char* right;
            int order;
        };
        // Digits compare as numbers, so 9 comes before 10, where comparing letter by letter would
        // put the 1 first; 2 and 02 are the same. The three locales have to agree on all the rows.
        const Case cases[] = {
            {"Tool 9", "Tool 10", -1},
            {"alpha", "Beta", -1},
            {"alpha", "Alpha", 0},                      // case ignored
            {"e", "\xC3\xA9", -1},                       // accents kept
            {"\xC3\xA9", "e\xCC\x81", 0},                // canonical equivalents equal
            {"Orvanta 2", "Orvanta 02", 0},              // same number
            {"b", "a", 1},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(collator.compare(c.left, c.right), c.order) << locale << ": " << c.left << " / " << c.right;
            std::string a = collator.sortKey(c.left), b = collator.sortKey(c.right);
            // Sort keys have to give the same order as `compare`, so a list can be sorted by keys
            // made once. The expression yields -1, 0 or 1, and 0 requires the two keys to be
            // identical.
            EXPECT_EQ((a > b) - (a < b), c.order) << locale << ": " << c.left << " / " << c.right;
        }
    }
}

}  // namespace

namespace {

// ASCII texts are counted without the break iterator; a carriage return and
// line feed pair is still one character, and text with other characters
// still goes through the iterator.
TEST(UnicodeCharacters, CountsAsciiAsTheBreakRulesDo) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // Only a carriage return followed by a line feed joins: "\n\r" is 2, and "\r\r\n" is a lone
    // return and a pair, also 2. In "a\r\n\xcc\x81" the accent cannot attach to a line break, so
    // it counts by itself and makes 3.
    const Case cases[] = {{"", 0},           {"abc", 3},          {"a\r\nb", 3},       {"\r\n\r\n", 2},
                          {"\n\r", 2},       {"\r\r\n", 2},       {"a\xcc\x81", 1},    {"a\r\n\xcc\x81", 3},
                          {"\x7f\x01 ", 3},  {"e\xcc\x81\r\n", 2}};
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
    EXPECT_EQ(characterCount("a\xff"), std::nullopt);
}

// Below the combining marks the count is made without the break iterator:
// every character before U+0300, alone and before or after every other one
// of a sample, counts as ICU's rules count it.
TEST(UnicodeCharacters, CountsTextBelowTheCombiningMarksAsTheBreakRulesDo) {
    // Encodes up to U+07FF, enough for the loop below; beyond that it gives an empty text. U+00E7
    // becomes C3 A7.
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return out;
    };
    // The sample has both halves of the line break pair, other controls, the soft hyphen (0xAD)
    // and 0x2FF, the last character before the combining marks.
    const char32_t others[] = {U'a', U' ', U'\r', U'\n', 0x01, 0x7F, 0x85, 0xAD, 0xE7, 0x2FF};
    for (char32_t c = 0; c < 0x300; ++c) {
        for (char32_t other : others) {
            // Both orders are tried because joining depends on order, as with the return and line
            // feed. This makes 768 × 10 × 3 = 23,040 texts.
            for (const std::string& text : {utf8(c), utf8(c) + utf8(other), utf8(other) + utf8(c)}) {
                ASSERT_EQ(characterCount(text), platform::Unicode::engineCharacterCount(text))
                    << static_cast<unsigned>(c) << "/" << static_cast<unsigned>(other);
            }
        }
    }
    // Eight characters up to and including the space and four after it make 12, whether the
    // accents are precomposed or combining.
    EXPECT_EQ(characterCount("Orvanta A\xc3\xa7\xc3\xa3o"), 12u);
    EXPECT_EQ(characterCount("Orvanta Ac\xcc\xa7" "a\xcc\x83" "o"), 12u);  // combining marks: through ICU
}

}  // namespace
