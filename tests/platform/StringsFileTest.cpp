/*
 * Gives whole .strings tables to the parser as bytes and compares the pairs that come back, in
 * order. A readable table gives its entries, possibly none; a damaged one gives no result at all,
 * not the pairs read before the fault. Two helpers make the bytes: `utf8` passes the text on as it
 * is, and `utf16` adds a byte-order mark and writes the units in either order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StringsFile.h"

namespace {

using platform::StringsFile::Entries;
using platform::StringsFile::parse;

std::vector<std::uint8_t> utf8(const std::string& text) { return {text.begin(), text.end()}; }

// UTF-16 with a byte-order mark, from ASCII/BMP text given as UTF-16 units.
std::vector<std::uint8_t> utf16(const std::u16string& text, bool big) {
    std::vector<std::uint8_t> out = big ? std::vector<std::uint8_t>{0xFE, 0xFF} : std::vector<std::uint8_t>{0xFF, 0xFE};
    for (char16_t unit : text) {
        // Units are split without being interpreted, so a surrogate pair is written as its two
        // halves: U+00E7 gives the bytes 00 and E7.
        auto high = static_cast<std::uint8_t>(unit >> 8), low = static_cast<std::uint8_t>(unit & 0xFF);
        if (big) {
            out.push_back(high);
            out.push_back(low);
        } else {
            out.push_back(low);
            out.push_back(high);
        }
    }
    return out;
}

TEST(StringsFile, ReadsPairsInFileOrder) {
    struct Case {
        const char* what;
        std::string text;
        Entries entries;
    };
    // In the escapes row \U takes four hexadecimal digits, \101 is octal for 65, the letter A, and
    // the unknown \q leaves just q. The pair D83D DE00 joins into U+1F600, four bytes in UTF-8. A
    // repeated key changes the entry already there, so "a" stays first with the value 3.
    const std::vector<Case> table = {
        {"plain pairs", "\"b\" = \"B\";\n\"a\" = \"A\";\n", {{"b", "B"}, {"a", "A"}}},
        {"comments of both kinds", "/* note */\n\"Não\" = \"No\"; // trailing\n/* x\n y */ \"É\"=\"Is\";",
         {{"Não", "No"}, {"É", "Is"}}},
        {"braced dictionary", "{ \"k\" = \"v\"; }", {{"k", "v"}}},
        {"escapes", R"("a\"b\\c\n\t" = "\U00e9\u00E7 \101 \q";)", {{"a\"b\\c\n\t", "éç A q"}}},
        {"surrogate pair escape", R"("x" = "\UD83D\UDE00";)", {{"x", "\xF0\x9F\x98\x80"}}},
        {"single quotes and unquoted", "'a' = b.c-d;", {{"a", "b.c-d"}}},
        {"a key alone maps to itself", "\"Ok\";", {{"Ok", "Ok"}}},
        {"repeated key keeps its place, later value", "\"a\"=\"1\";\"b\"=\"2\";\"a\"=\"3\";", {{"a", "3"}, {"b", "2"}}},
        {"empty", "", {}},
        {"only a comment", "// nothing\n", {}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
    };
    for (const Case& c : table) {
        auto entries = parse(utf8(c.text));
        // An empty table passes here, since it has a list with no entries; only a damaged one has
        // no list.
        ASSERT_TRUE(entries) << c.what;
        EXPECT_EQ(*entries, c.entries) << c.what;
    }
}

TEST(StringsFile, ReadsUTF16InBothByteOrders) {
    // The compiler stores the emoji in this literal as two surrogate units, so the pair is tested
    // in the encoding itself and not as an escape.
    std::u16string text = u"\"Ação {1}\" = \"Action {1}\"; \"\U0001F600\" = \"x\";";
    for (bool big : {true, false}) {
        auto entries = parse(utf16(text, big));
        ASSERT_TRUE(entries) << big;
        EXPECT_EQ(*entries, (Entries{{"Ação {1}", "Action {1}"}, {"\xF0\x9F\x98\x80", "x"}})) << big;
    }
}

TEST(StringsFile, DamagedTablesGiveNothing) {
    // A fault anywhere costs the whole table, even where a complete pair comes before it, as with
    // the text after the closing brace. In the UTF-8 row C3 needs a following byte from 80 to BF,
    // and 28 is not one.
    const std::vector<std::string> table = {
        "\"a\" = \"b\"",            // no semicolon
        "\"a\" = \"b;",             // unterminated text
        "\"a\" \"b\";",             // no equals sign
        "/* open comment \"a\" = \"b\";",
        "\"a\" = (\"b\");",         // a list is not a text
        "\"a\" = { \"b\" = \"c\"; };",
        "\"a\" = <0fa0>;",          // data is not a text
        "{ \"a\" = \"b\"; } x",     // text after the dictionary
        "{ \"a\" = \"b\";",          // unclosed dictionary
        "( \"a\" )",                // a list root
        "\"a\" = \"\xC3\x28\";",     // malformed UTF-8
        R"("a" = "\UD83D";)",       // lone lead surrogate
        R"("a" = "\UDE00";)",       // lone trail surrogate
        R"("a" = "\777";)",         // octal beyond ASCII
        R"("a" = "\U";)",           // escape without digits
    };
    for (const std::string& text : table) EXPECT_FALSE(parse(utf8(text)).has_value()) << text;

    auto odd = utf16(u"\"a\" = \"b\";", true);
    // One byte more leaves half a UTF-16 unit at the end.
    odd.push_back(0x00);
    EXPECT_FALSE(parse(odd).has_value());
    // Here the lone surrogate stands in the encoded text itself, with no escape involved.
    EXPECT_FALSE(parse(utf16(u"\"a\" = \"\xD800\";", false)).has_value());
}

}  // namespace
