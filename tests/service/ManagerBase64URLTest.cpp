/*
 * Pins the base64url codec from both sides. A table drives decodeURL with texts that must give
 * exact bytes or throw ManagerBase64URLError, and a second test sends generated byte strings
 * through encodeURL and back. Together they require one accepted spelling per byte string, with no
 * padding and no stray bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "service/ManagerBase64URL.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    std::string name;
    std::string text;
    // Counts decoded bytes, not characters: with 2, "AAA" passes because it gives two bytes, while
    // "AAAA" would give three and is refused.
    std::int64_t maximum;
    std::optional<Bytes> expected;  // nothing: refused
};

TEST(ManagerBase64URL, DecodesExactlyOneTextPerByteString) {
    // 84 of the characters form 21 groups of three bytes, and the last three add two more: 63 + 2
    // = 65.
    const std::string valid87 = std::string(86, 'A') + "A";  // 87 chars -> 65 bytes
    const std::vector<Case> cases = {
        {"empty", "", 65, std::nullopt},
        {"one zero byte", "AA", 65, Bytes{0}},
        {"non-canonical last character", "AB", 65, std::nullopt},
        {"single byte", "QQ", 65, Bytes{0x41}},
        {"padding is outside the alphabet", "QQ==", 65, std::nullopt},
        {"one character", "A", 65, std::nullopt},
        {"five characters", "AAAAA", 65, std::nullopt},
        {"plus", "A+AA", 65, std::nullopt},
        {"slash", "A/AA", 65, std::nullopt},
        {"space", "AA AA", 65, std::nullopt},
        {"line break", "AAAA\n", 65, std::nullopt},
        {"url alphabet", "-_8", 65, Bytes{0xfb, 0xff}},
        {"88 characters over 65", std::string(88, 'A'), 65, std::nullopt},
        {"87 characters give 65 bytes", valid87, 65, Bytes(65, 0)},
        {"86 characters give 64 bytes", std::string(86, 'A'), 65, Bytes(64, 0)},
        {"limit 2, three characters", "AAA", 2, Bytes{0, 0}},
        {"limit 2, four characters", "AAAA", 2, std::nullopt},
        {"limit 0", "AA", 0, std::nullopt},
        {"negative limit", "AA", -5, std::nullopt},
        {"huge limit does not overflow", "AA", std::numeric_limits<std::int64_t>::max(), Bytes{0}},
        {"non-ASCII", "AA\xc3\xa1", 65, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(ManagerBase64URL::decodeURL(c.text, c.maximum), *c.expected);
        } else {
            EXPECT_THROW(ManagerBase64URL::decodeURL(c.text, c.maximum), ManagerBase64URLError);
        }
    }
}

TEST(ManagerBase64URL, EncodingRoundTrips) {
    for (std::size_t length = 0; length < 70; ++length) {
        Bytes bytes(length);
        // The cast keeps the low eight bits, so i = 7 gives 270, stored as 14.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::string text = ManagerBase64URL::encodeURL(bytes);
        // The decoder refuses empty text, so length 0 is only encoded.
        if (length == 0) continue;
        EXPECT_EQ(ManagerBase64URL::decodeURL(text, 80), bytes);
    }
}

}  // namespace
