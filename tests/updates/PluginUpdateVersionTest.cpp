/*
 * Checks the text helpers of the verifier, which are static and need no key or manifest. `version`
 * is strict about syntax, while `compare` gives a result for any text in the tables, so a text
 * that compares well is not thereby a valid version.
 */
#include <gtest/gtest.h>

#include "updates/PluginUpdateVerifier.h"

namespace {

// A version is one to four parts of one to four ASCII digits, with leading zeros allowed. Digits
// of other scripts and line endings are refused.
TEST(PluginUpdateVerifierVersion, AcceptsOnlyTheDottedSyntax) {
    struct Row {
        // A `std::string` with a length, because the last row holds a NUL that a C string would
        // lose.
        std::string text;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"1", true},         {"1234", true},       {"01.002", true},    {"1.2.3.4", true},
        {"9999.9999.9999.9999", true},             {"0.0.0", true},     {"", false},
        {"12345", false},    {"1.2.3.4.5", false}, {"1.", false},       {".1", false},
        {"1..2", false},     {"1.0a", false},      {"1234a", false},    {"-1", false},
        {"+1", false},       {" 1", false},        {"1 ", false},       {"1.0\n", false},
        {"1.0\r\n", false},  {"1.0\r", false},     {"\n1.0", false},    {"1.0\u2028", false},
        {"1.0\u0085", false}, {"\u0661.0", false}, {"\xef\xbc\x91", false}, {std::string("1\0", 2), false},
    };
    for (const auto& row : rows) EXPECT_EQ(PluginUpdateVerifier::version(row.text), row.valid) << '"' << row.text << '"';
}

TEST(PluginUpdateVerifierVersion, ComparesNumerically) {
    struct Row {
        const char* a;
        const char* b;
        int result;
    };
    // Parts that do not read as a 64-bit number are dropped, not counted as 0: "1.x.3" becomes 1,
    // 3 and equals "1.3". Missing parts at the end count as 0.
    const std::vector<Row> rows = {
        {"10.0", "9.9", 1},
        {"1.0.0.1", "1", 1},
        {"2", "2.0", 0},
        {"1.2", "1.2.0.0", 0},
        {"1.x", "1", 0},
        {"1.x.3", "1.3", 0},
        {"1..2", "1.2", 0},
        {"01.002", "1.2", 0},
        {"1.2", "1.10", -1},
        {"1.1.9", "1.2.0", -1},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"abc", "", 0},
        {"+3", "3", 0},
        {"-1", "0", -1},
        {"1.-1", "1", -1},
        {"+-1", "0", 0},
        {"1.+", "1", 0},
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "0", 0},
        {"-9223372036854775808", "-9223372036854775807", -1},
        {"1. 2", "1", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PluginUpdateVerifier::compare(row.a, row.b), row.result) << row.a << " vs " << row.b;
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(PluginUpdateVerifier::compare(row.b, row.a), -row.result) << row.b << " vs " << row.a;
    }
}

TEST(PluginUpdateVerifierVersion, MatchesTheWholeTextOnly) {
    EXPECT_TRUE(PluginUpdateVerifier::matches("orvanta.echo", "^orvanta\\.[a-z0-9-]{1,64}$"));
    // In some regex dialects `$` also matches before a final line feed; here it must not.
    EXPECT_FALSE(PluginUpdateVerifier::matches("orvanta.echo\n", "^orvanta\\.[a-z0-9-]{1,64}$"));
    EXPECT_FALSE(PluginUpdateVerifier::matches("Orvanta.echo", "^orvanta\\.[a-z0-9-]{1,64}$"));
    EXPECT_FALSE(PluginUpdateVerifier::matches(std::string(64, 'A'), "^[a-f0-9]{64}$"));
    EXPECT_TRUE(PluginUpdateVerifier::matches(std::string(64, 'a'), "^[a-f0-9]{64}$"));
}

}  // namespace
