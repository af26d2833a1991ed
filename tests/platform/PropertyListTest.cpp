/*
 * Gives property lists in XML and binary form to PropertyList and checks what is read and what is
 * refused with PropertyListError. Ordinary binary lists are written by libplist, and the unusual
 * ones are put together byte by byte: `reference` and `container` encode the objects, and
 * `binaryList` adds the header, offset table and trailer around them. That allows lists that are
 * too deep, share objects or hold one wrong byte. `parse` works on bytes in memory, while `read`
 * takes a path and a size limit and has further errors for a file that is too large or absent.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>

#include "platform/PropertyList.h"
#include "support/TempRoot.h"

namespace {

using platform::PropertyList;
using platform::PropertyListError;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.orvanta.echo</string>
  <key>CFBundleShortVersionString</key><string>1.2</string>
  <key>CFBundleVersion</key><integer>12</integer>
  <key>LSRequiresNativeExecution</key><true/>
  <key>CFBundleName</key><string>Ech&#243;</string>
</dict>
</plist>
)";

// The same dictionary in the binary form, written by libplist itself.
std::vector<std::uint8_t> binaryForm(const std::vector<std::pair<std::string, std::string>>& strings) {
    plist_t dictionary = plist_new_dict();
    // The dictionary takes over each new string node, so freeing the dictionary frees them too.
    // The buffer from plist_to_bin is separate and has to be freed after the copy.
    for (const auto& [key, value] : strings) plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(dictionary, &out, &length);
    plist_free(dictionary);
    std::vector<std::uint8_t> result(out, out + length);
    std::free(out);
    return result;
}

TEST(PropertyList, ReadsXmlAndTellsTypesApart) {
    auto list = PropertyList::parse(bytes(xml));
    EXPECT_EQ(list.string("CFBundleIdentifier"), std::optional<std::string>("com.orvanta.echo"));
    // The reference &#243; in the XML is ó, which is C3 B3 in UTF-8.
    EXPECT_EQ(list.string("CFBundleName"), std::optional<std::string>("Ech\xc3\xb3"));
    // An integer is not a string, and a missing key is nothing.
    EXPECT_EQ(list.string("CFBundleVersion"), std::nullopt);
    EXPECT_EQ(list.integer("CFBundleVersion"), std::optional<std::int64_t>(12));
    EXPECT_EQ(list.boolean("LSRequiresNativeExecution"), std::optional<bool>(true));
    EXPECT_EQ(list.string("CFBundleExecutable"), std::nullopt);
    // The view is 20 bytes long: the 18 of a key that exists, a NUL and an x. A lookup that
    // stopped at the NUL would wrongly find the key.
    EXPECT_FALSE(list.contains(std::string_view("CFBundleIdentifier\0x", 20)));
    // Keys come back in the order of the document.
    EXPECT_EQ(list.keys().front(), "CFBundleIdentifier");
    EXPECT_EQ(list.keys().size(), 5u);
}

TEST(PropertyList, ReadsTheBinaryForm) {
    auto binary = binaryForm({{"CFBundleIdentifier", "com.orvanta.echo"}, {"CFBundleExecutable", "Echo"}});
    // Makes sure that the list really is binary before the reader is tried on it.
    ASSERT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
    auto list = PropertyList::parse(binary);
    EXPECT_EQ(list.string("CFBundleExecutable"), std::optional<std::string>("Echo"));

    test_support::TempRoot root;
    std::string path = root.write("Info.plist", std::string(binary.begin(), binary.end()));
    EXPECT_EQ(PropertyList::read(path, 4096).string("CFBundleIdentifier"), std::optional<std::string>("com.orvanta.echo"));
    // A file over the limit and a file that is absent have error types of their own, apart from
    // the PropertyListError for bad contents.
    EXPECT_THROW(PropertyList::read(path, 10), std::length_error);
    EXPECT_THROW(PropertyList::read(root.at("absent"), 4096), std::system_error);
}

TEST(PropertyList, RefusesWhatIsNotADictionary) {
    // An array or a string at the top is refused just like damaged text, although both rows are
    // well-formed property lists.
    const std::vector<std::string> rows = {
        "",
        "not a property list",
        "<plist version=\"1.0\"><array><string>a</string></array></plist>",
        "<plist version=\"1.0\"><string>com.orvanta.echo</string></plist>",
        "<plist version=\"1.0\"><dict><key>a</key>",
        "bplist00 truncated",
    };
    for (const auto& row : rows) EXPECT_THROW(PropertyList::parse(bytes(row)), PropertyListError) << row;

    auto binary = binaryForm({{"a", "b"}});
    // The trailer is the last 32 bytes. With ten bytes cut off, the last 32 begin ten bytes too
    // early and no field is where it belongs.
    binary.resize(binary.size() - 10);
    EXPECT_THROW(PropertyList::parse(binary), PropertyListError);
}

// A binary property list made of the given objects (marker and payload
// bytes each), object 0 at the top, with references and offsets of the
// given widths.
std::vector<std::uint8_t> binaryList(const std::vector<std::vector<std::uint8_t>>& objects, std::size_t referenceWidth,
                                     std::size_t offsetWidth = 4) {
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // Offsets count from the start of the file, so object 0 lies at 8, right behind the
        // header.
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    auto put = [&out](std::uint64_t value, std::size_t width) {
        // Writes the highest byte first: put(0x0102, 3) appends 00 01 02. The test comes before
        // the decrement, so the unsigned index ends at 0 without wrapping.
        for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The table's position has to be taken before the offsets are appended, since the trailer
    // refers to it.
    std::uint64_t table = out.size();
    for (auto offset : offsets) put(offset, offsetWidth);
    // The trailer starts here and has to be 32 bytes: six zeros, the two widths, then three
    // numbers of eight bytes for the object count, the top object and the start of the table.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetWidth));
    out.push_back(static_cast<std::uint8_t>(referenceWidth));
    put(objects.size(), 8);
    put(0, 8);
    put(table, 8);
    return out;
}

// A reference is an object's index in the offset table, not a byte position. The highest byte
// comes first, as in the offsets: index 258 in two bytes is 01 02.
std::vector<std::uint8_t> reference(std::uint64_t index, std::size_t width) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(index >> (8 * i)));
    return out;
}

// A container marker with its references.
std::vector<std::uint8_t> container(std::uint8_t kind, const std::vector<std::uint64_t>& children, std::size_t width) {
    std::vector<std::uint8_t> out;
    // A dictionary lists all its keys and then all its values, and its count is the number of
    // pairs. Children {1, 2} are one pair, object 1 being the key and object 2 the value.
    std::size_t count = kind == 0xD ? children.size() / 2 : children.size();
    // The marker holds the kind in its high half and the count in its low half. A low half of 15
    // means that an integer object with the count follows, here 0x11 for two bytes: an array of
    // 256 starts AF 11 01 00. The count may therefore be 65,535 at most.
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(kind << 4 | count));
    } else {
        out.push_back(static_cast<std::uint8_t>(kind << 4 | 0xF));
        out.push_back(0x11);
        out.push_back(static_cast<std::uint8_t>(count >> 8));
        out.push_back(static_cast<std::uint8_t>(count));
    }
    for (auto child : children) {
        auto bytes = reference(child, width);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// A dictionary {"a": [[[...]]]} whose arrays nest to `levels` in all,
// the dictionary included.
std::vector<std::uint8_t> binaryNested(std::size_t levels) {
    // Two bytes would end at index 65,535, too few for 128,000 levels; three reach 16,777,215.
    const std::size_t width = 3;
    std::vector<std::vector<std::uint8_t>> objects;
    objects.push_back(container(0xD, {1, 2}, width));
    objects.push_back({0x51, 'a'});
    // The array of level 2 is object 2 and names object 3, the next one to be added; the last
    // array is empty. `levels` has to be at least 2, because the dictionary names object 2 as its
    // value.
    for (std::size_t level = 2; level <= levels; ++level)
        objects.push_back(level == levels ? container(0xA, {}, width) : container(0xA, {objects.size() + 1}, width));
    return binaryList(objects, width);
}

std::string xmlNested(std::size_t levels, bool closed = true) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";
    // The dictionary is the first level, so one array fewer than `levels` is opened: 128 levels
    // are the dictionary and 127 arrays.
    for (std::size_t level = 1; level < levels; ++level) out += "<array>";
    if (!closed) return out;
    for (std::size_t level = 1; level < levels; ++level) out += "</array>";
    return out + "</dict></plist>\n";
}

TEST(PropertyList, NestingIsBoundedBeforeTheParserSeesTheBytes) {
    // At the bound both forms read; one level more is refused, as are the
    // lists deep enough to end the process on a full stack (the recursive
    // binary parser, or the recursive free of an XML tree, even of one
    // refused half-way) or to take seconds.
    EXPECT_NO_THROW(PropertyList::parse(bytes(xmlNested(128))));
    EXPECT_NO_THROW(PropertyList::parse(binaryNested(128)));
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> refused = {
        {"XML, 129 levels", bytes(xmlNested(129))},
        {"XML, 180000 levels", bytes(xmlNested(180000))},
        {"XML, 180000 levels never closed", bytes(xmlNested(180000, false))},
        {"binary, 129 levels", binaryNested(129)},
        {"binary, 64000 levels", binaryNested(64000)},
        {"binary, 128000 levels", binaryNested(128000)},
    };
    for (const auto& [name, list] : refused) EXPECT_THROW(PropertyList::parse(list), PropertyListError) << name;
    // Confirms that the lists are as large as intended. In XML 179,999 arrays take 15 bytes each,
    // about 2.7 million; in binary an array takes four bytes and its offset four more, about a
    // million in all. The indexes follow the order of the rows above.
    EXPECT_GT(refused[1].second.size(), 2'500'000u);
    EXPECT_GT(refused[5].second.size(), 1'000'000u);
}

TEST(PropertyList, DeepListOnDiskIsRefusedWithTheReadersError) {
    test_support::TempRoot root;
    auto deep = binaryNested(128000);
    std::string path = root.write("Info.plist", std::string(deep.begin(), deep.end()));
    // The file of about a million bytes has to pass the size limit first; otherwise length_error
    // would come and the depth would go untested.
    EXPECT_THROW(PropertyList::read(path, PropertyList::largestInfoPlist), PropertyListError);
}

TEST(PropertyList, SharedObjectsCannotExpandWithoutEnd) {
    // Each array names the next one twice: 40 small objects stand for a tree
    // of 2^40, which the parser would build reference by reference.
    const std::size_t width = 1;
    std::vector<std::vector<std::uint8_t>> objects;
    objects.push_back(container(0xD, {1, 2}, width));
    objects.push_back({0x51, 'a'});
    // Objects 2 to 40 are arrays that name their successor twice, and object 41 ends the chain
    // with 0x09, the marker for true. No level is deep enough to be refused for nesting: only the
    // doubling is at fault.
    for (std::uint64_t i = 2; i < 42; ++i) objects.push_back(i == 41 ? std::vector<std::uint8_t>{0x09} : container(0xA, {i + 1, i + 1}, width));
    EXPECT_THROW(PropertyList::parse(binaryList(objects, width)), PropertyListError);

    // A string of 64 KiB named from 256 places would be copied 256 times.
    std::vector<std::vector<std::uint8_t>> strings;
    // The array holds object 2, the long string, 256 times. The dictionary names only the key,
    // object 1, and the array, object 3, so the string is reached through the array alone.
    std::vector<std::uint64_t> values(256, 2);
    std::vector<std::uint64_t> dictionary{1, 3};
    strings.push_back(container(0xD, dictionary, 2));
    strings.push_back({0x51, 'a'});
    // 0x5F marks ASCII text whose length follows, and 0x12 an integer of four bytes: 00 01 00 00
    // is 65,536, the number of x added next.
    std::vector<std::uint8_t> text{0x5F, 0x12, 0x00, 0x01, 0x00, 0x00};
    text.resize(text.size() + 65536, 'x');
    strings.push_back(text);
    strings.push_back(container(0xA, values, 2));
    EXPECT_THROW(PropertyList::parse(binaryList(strings, 2)), PropertyListError);
    // 256 copies of 64 KiB would be 16 MiB and are refused; 16 copies are 1 MiB and pass. Sharing
    // an object is allowed as long as the expanded list stays small.
    values.resize(16);
    strings.back() = container(0xA, values, 2);
    EXPECT_NO_THROW(PropertyList::parse(binaryList(strings, 2)));
}

// Has to be an array, not a pointer: `sizeof` then counts past the NUL inside the key, and one is
// taken off for the NUL that ends the literal.
constexpr char xmlNulKey[] = "<plist version=\"1.0\"><dict><key>a\0b</key><string>c</string></dict></plist>";

TEST(PropertyList, KeysHoldingANulAreRefusedNotAborted) {
    // The parser stops the whole process when a key with a NUL is walked.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> rows = {
        {"UTF-16 key", binaryList({container(0xD, {1, 2}, 1), {0x62, 0x00, 'a', 0x00, 0x00}, {0x51, 'b'}}, 1)},
        {"ASCII key", binaryList({container(0xD, {1, 2}, 1), {0x52, 'a', 0x00}, {0x51, 'b'}}, 1)},
        {"XML key", bytes(std::string_view(xmlNulKey, sizeof xmlNulKey - 1))},
        {"key that is not text", binaryList({container(0xD, {1, 2}, 1), {0x10, 0x01}, {0x51, 'b'}}, 1)},
    };
    for (const auto& [name, list] : rows) EXPECT_THROW(PropertyList::parse(list), PropertyListError) << name;

    // A value may hold a NUL: it is read by its length.
    auto list = PropertyList::parse(binaryList({container(0xD, {1, 2}, 1), {0x51, 'a'}, {0x62, 0x00, 'b', 0x00, 0x00}}, 1));
    EXPECT_EQ(list.keys(), std::vector<std::string>{"a"});
    // The expected text is built with its length of 2, or it would end before the NUL and compare
    // as "b".
    EXPECT_EQ(list.string("a"), std::optional<std::string>(std::string("b\0", 2)));
}

TEST(PropertyList, MalformedBinaryListsAreRefused) {
    // The bytes lie as follows: dictionary marker at 8, its references at 9 and 10, the key at 11
    // and 12, the value at 13 and 14, the table from 15 to 26, the trailer from 27. The rows below
    // change one byte at these places, so they depend on this layout.
    auto good = binaryList({container(0xD, {1, 2}, 1), {0x51, 'a'}, {0x51, 'b'}}, 1);
    ASSERT_EQ(PropertyList::parse(good).string("a"), std::optional<std::string>("b"));
    auto with = [&good](std::size_t at, std::uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    const std::size_t trailer = good.size() - 32;
    // The numbers in the trailer end at +15, +23 and +31, so the rows change their lowest bytes;
    // top object 3 is one past the last index. At 11, 0x5E claims 14 bytes of text from 12 on,
    // which would run into the table at 15. At 8, 0xDF promises an integer with the count, but the
    // next byte is the reference 1.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> rows = {
        {"offset size 0", with(trailer + 6, 0)},
        {"reference size 9", with(trailer + 7, 9)},
        {"no objects", with(trailer + 15, 0)},
        {"more objects than the table holds", with(trailer + 15, 200)},
        {"top object out of range", with(trailer + 23, 3)},
        {"table past the trailer", with(trailer + 31, 250)},
        {"reference out of range", with(9, 7)},
        {"object offset in the table", with(trailer - 1, static_cast<std::uint8_t>(trailer - 2))},
        {"text longer than the objects", with(11, 0x5E)},
        {"unknown object kind", with(13, 0x70)},
        {"count without an integer", with(8, 0xDF)},
    };
    for (const auto& [name, list] : rows) EXPECT_THROW(PropertyList::parse(list), PropertyListError) << name;
}

TEST(PropertyList, MarkupThatAPropertyListHasNoUseForIsRefused) {
    // A DOCTYPE that declares an entity is refused, while one with only its public and system
    // names is accepted in the list further down.
    const std::vector<std::string> rows = {
        "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist version=\"1.0\"><dict/></plist>",
        "<plist version=\"1.0\"><dict><unknown/></dict></plist>",
        "<plist version=\"1.0\"><dict><key>a<b/></key><string/></dict></plist>",
        "<plist version=\"1.0\"><dict>text</dict></plist>",
        "<plist version=\"1.0\"><dict></array></plist>",
        "<plist version=\"1.0\"><dict><!-- unterminated </dict></plist>",
    };
    for (const auto& row : rows) EXPECT_THROW(PropertyList::parse(bytes(row)), PropertyListError) << row;

    // Comments, character data and a quoted "?>" are read as the parser
    // reads them: a closing tag inside them closes nothing.
    auto list = PropertyList::parse(bytes(
        "<?xml version=\"1.0\" note=\"?>\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n"
        "<plist version=\"1.0\"><!-- </dict> --><dict><key>a</key><string><![CDATA[</dict><b>]]><!-- </string> --></string>"
        "<key>n</key><array/></dict></plist>"));
    // The CDATA section gives its characters as they stand, and the comment after it adds nothing
    // to the value.
    EXPECT_EQ(list.string("a"), std::optional<std::string>("</dict><b>"));
}

}  // namespace
