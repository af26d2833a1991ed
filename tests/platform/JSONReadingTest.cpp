#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JSONDecoding.h"
#include "platform/JSONReading.h"

namespace {

using platform::JSONDecodingError;
namespace reading = platform::JSONReading;

bool decodingAccepts(const std::string& text) {
    try {
        platform::JSONDecoding::parse(text);
        return true;
    } catch (const JSONDecodingError&) {
        return false;
    }
}

bool readingAccepts(const std::string& text) {
    try {
        reading::parse(text);
        return true;
    } catch (const JSONDecodingError&) {
        return false;
    }
}

// The fast reader takes exactly the texts the general decoder takes, at the
// edges where JSON parsers commonly differ.
TEST(JSONReading, AcceptsWhatTheDecoderAccepts) {
    const std::vector<std::string> texts = {
        "-0", "0", "-9223372036854775808", "18446744073709551616", "1.0", "1e2", "1E400", "1e-400", "01", "-",
        "-01", "0.", "0.e1", "1e+5", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "\"a\"\"b\"", "NaN", "Infinity",
        "nul", "true", "/*c*/{}", "[\"a\"]//", "", " ", "{} ", "{}\n\t\r", "{} x", "{}\f",
        // Escapes: lone and broken surrogates are refused, pairs accepted.
        "\"\\udc00\"", "\"\\ud800\"", "\"\\ud800\\udc00\"", "\"\\uDBFF\\uDFFF\"", "\"\\uD800\\u0041\"",
        "{\"\\uDC00\":1}", "[[[\"\\udfff\"]]]", "\"\\u0000\"", "\"\\x\"", "\"\\/\"", "\"\\\\udc00\"",
        // Raw bytes: controls, overlong forms, encoded surrogates, beyond U+10FFFF.
        "\"\x01\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC3\xA7\"", "[\"a\"]\xff",
        // A byte-order mark opens the text or nothing like one does.
        "\xEF\xBB\xBF{}", "\xEF{}", "\xEF\xBB{}", "\xBB{}", "{}\xEF\xBB\xBF",
        // A NUL byte between tokens ends the text for both.
        std::string("{}\0x", 4), std::string("\0{}", 3), std::string("[1\0", 3), std::string("\"a\0\"", 4),
        "{\"a\":1,\"a\":2}", "[[[[[]]]]]",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(readingAccepts(text), decodingAccepts(text)) << "\"" << text << "\"";
}

TEST(JSONReading, ReadsTypedMembersStrictly) {
    auto document = reading::parse(
        "{\"a\":1,\"a\":\"last\",\"n\":-5,\"big\":9223372036854775808,\"f\":1.0,\"list\":[\"x\",\"y\"],"
        "\"mixed\":[\"x\",1],\"null\":null}");
    EXPECT_EQ(reading::stringMember(document, "a"), "last");  // the last of a repeated key counts
    EXPECT_EQ(reading::int64Member(document, "n"), -5);
    EXPECT_THROW(reading::int64Member(document, "big"), JSONDecodingError);
    EXPECT_THROW(reading::int64Member(document, "f"), JSONDecodingError);
    EXPECT_EQ(reading::stringArrayMember(document, "list"), (std::vector<std::string>{"x", "y"}));
    EXPECT_THROW(reading::stringArrayMember(document, "mixed"), JSONDecodingError);
    EXPECT_THROW(reading::member(document, "missing"), JSONDecodingError);
    EXPECT_TRUE(reading::find(document, "null")->IsNull());
    EXPECT_EQ(reading::find(document, "missing"), nullptr);
    EXPECT_THROW(reading::member(reading::parse("[]"), "a"), JSONDecodingError);
}

TEST(JSONReading, DeepNestingIsNoProblem) {
    const std::string deep = std::string(200000, '[') + "\"\\udc00\"" + std::string(200000, ']');
    EXPECT_FALSE(readingAccepts(deep));
    EXPECT_TRUE(readingAccepts(std::string(200000, '[') + std::string(200000, ']')));
}

}  // namespace
