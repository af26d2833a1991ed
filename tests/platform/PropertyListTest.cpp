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
    EXPECT_EQ(list.string("CFBundleName"), std::optional<std::string>("Ech\xc3\xb3"));
    // An integer is not a string, and a missing key is nothing.
    EXPECT_EQ(list.string("CFBundleVersion"), std::nullopt);
    EXPECT_EQ(list.integer("CFBundleVersion"), std::optional<std::int64_t>(12));
    EXPECT_EQ(list.boolean("LSRequiresNativeExecution"), std::optional<bool>(true));
    EXPECT_EQ(list.string("CFBundleExecutable"), std::nullopt);
    EXPECT_FALSE(list.contains(std::string_view("CFBundleIdentifier\0x", 20)));
    EXPECT_EQ(list.keys().front(), "CFBundleIdentifier");
    EXPECT_EQ(list.keys().size(), 5u);
}

TEST(PropertyList, ReadsTheBinaryForm) {
    auto binary = binaryForm({{"CFBundleIdentifier", "com.orvanta.echo"}, {"CFBundleExecutable", "Echo"}});
    ASSERT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
    auto list = PropertyList::parse(binary);
    EXPECT_EQ(list.string("CFBundleExecutable"), std::optional<std::string>("Echo"));

    test_support::TempRoot root;
    std::string path = root.write("Info.plist", std::string(binary.begin(), binary.end()));
    EXPECT_EQ(PropertyList::read(path, 4096).string("CFBundleIdentifier"), std::optional<std::string>("com.orvanta.echo"));
    EXPECT_THROW(PropertyList::read(path, 10), std::length_error);
    EXPECT_THROW(PropertyList::read(root.at("absent"), 4096), std::system_error);
}

TEST(PropertyList, RefusesWhatIsNotADictionary) {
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
    binary.resize(binary.size() - 10);
    EXPECT_THROW(PropertyList::parse(binary), PropertyListError);
}

}  // namespace
