#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/PatternShortcuts.h"
#include "platform/Unicode.h"

namespace {

// Every hand-compiled form must answer as ICU's engine does. Each pattern is
// tried on its edge cases and on many random texts made of the characters
// the pattern cares about (and a few it refuses).
struct Case {
    const char* pattern;
    std::vector<std::string> texts;
    std::string alphabet;
    std::size_t longest;
};

const std::string hex64 = std::string(64, 'a');

const std::string foreign[] = {"\xd9\xa1",      // ARABIC-INDIC DIGIT ONE
                               "\xef\xbc\x91",  // FULLWIDTH DIGIT ONE
                               "\xef\xbd\x81",  // FULLWIDTH LATIN SMALL LETTER A
                               "\xc3\xa9",      // e with acute
                               "\xe2\x80\x90",  // HYPHEN
                               "\xe2\x80\x8b",  // ZERO WIDTH SPACE
                               std::string(1, '\0'),
                               "\xff"};

std::vector<Case> cases() {
    return {
        {"^[a-f0-9]{64}$", {hex64, hex64 + "\n", std::string(63, 'a'), std::string(65, '0'), std::string(64, 'A'), ""},
         "af09gA\n", 66},
        {"^[0-9a-f]{64}$", {hex64, std::string(64, 'g'), std::string(64, 'f')}, "af09gA\n", 66},
        {"^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$",
         {"1", "1.0", "01.002", "1.2.3.4", "1.2.3.4.5", "12345", "1.", ".1", "1..2", "1.0\n", "1.0\r\n", "",
          "\xd9\xa1"},
         "019.\na", 12},
        {"^(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})$",
         {"0.0.0", "1.10.0", "9999.9999.9999", "10000.0.0", "01.0.0", "1.0", "1.0.0.0", "1.0.0\n", "00.0.0"},
         "0129.\n", 16},
        {"^orvanta\\.[a-z0-9-]{1,64}$",
         {"orvanta.a", "orvanta.", "orvanta.-", "Orvanta.a", "orvanta.a\n", "orvanta." + std::string(64, 'z'),
          "orvanta." + std::string(65, 'z'), "orvantaxa", "orvanta.A"},
         "orvanta.-9Z\n", 20},
        {"^[a-zA-Z0-9.-]{4,200}$", {"com.x", "abc", "a-b.c", std::string(200, 'a'), std::string(201, 'a'), "ab c"},
         "aZ9.-_ \n", 8},
        {"^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$",
         {"a", "_a", "a_", ".a", "a." + std::string(126, 'b'), "a" + std::string(128, 'b'), "a\n"}, "aZ9._-+\n", 6},
        {"^[A-Za-z0-9_-]{1,64}$", {"a", "", "_-", std::string(64, 'x'), std::string(65, 'x'), "a.b"}, "aZ9_-.\n", 6},
        {"^/plugins/[a-z0-9]+(?:-[a-z0-9]+)*/$",
         {"/plugins/a/", "/plugins//", "/plugins/a-b/", "/plugins/a--b/", "/plugins/-a/", "/plugins/a-/",
          "/plugins/a/b/", "/plugins/A/", "/plugins/a/\n", "/plugins/a"},
         "ab-9/A\n", 6},
    };
}

TEST(PatternShortcuts, AnswerAsTheEngineDoes) {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (const Case& row : cases()) {
        std::vector<std::string> texts = row.texts;
        // Random texts around the pattern's own prefix and within its
        // alphabet, so that most random texts come close to matching.
        const std::string prefix = row.texts.front().substr(0, row.texts.front().size() / 2);
        for (int i = 0; i < 3000; ++i) {
            std::string text = i % 2 ? prefix : std::string();
            const std::size_t length = next() % (row.longest + 1);
            for (std::size_t at = 0; at < length; ++at) text.push_back(row.alphabet[next() % row.alphabet.size()]);
            // Now and then a character outside ASCII that looks like one the
            // pattern takes, a NUL or a byte that is not UTF-8.
            if (i % 5 == 0) text.insert(next() % (text.size() + 1), foreign[next() % std::size(foreign)]);
            texts.push_back(text);
        }
        for (const std::string& text : texts) {
            auto fast = platform::PatternShortcuts::fullMatch(row.pattern, text);
            ASSERT_TRUE(fast.has_value()) << row.pattern;
            EXPECT_EQ(*fast, platform::Unicode::engineFullMatch(row.pattern, text))
                << row.pattern << " on \"" << text << "\"";
        }
    }
}

TEST(PatternShortcuts, OtherPatternsGoToTheEngine) {
    EXPECT_FALSE(platform::PatternShortcuts::fullMatch("^[a-z]+$", "abc").has_value());
    EXPECT_TRUE(platform::Unicode::fullMatch("^[a-z]+$", "abc"));
    EXPECT_FALSE(platform::Unicode::fullMatch("^[a-z]+$", "abc\n"));
}

}  // namespace
