/*
 * Tests the strict decoding of the product catalog from JSON and its loading from a bundle. Most
 * cases start from one valid document, which is altered, padded or damaged as text and then passed
 * to the decoder as bytes. Decoding is all or nothing: a single bad entry yields no catalog, while
 * unknown keys are ignored. The loading tests write real files, links and folders into a temporary
 * bundle, and the last test reads the shipped resource.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"

namespace {

using nlohmann::json;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Takes text rather than a json value, so tests can also pass input that no JSON library would
// write.
std::optional<Catalog> decodeText(const std::string& text) { return Catalog::decode(bytes(text)); }

// Parsed anew on each call, so a caller may change its copy freely. Two products and one offer
// with one grant give the mutations something to break at every level.
json valid() {
    return json::parse(R"({
      "products": [
        {"productId": "orvanta.kestrune", "name": "Orvanta KESTRUNE", "licenseMajor": 1},
        {"productId": "orvanta.strenk-gate", "name": "Orvanta Strenk Gate", "licenseMajor": 2}
      ],
      "offers": [
        {"offerId": "complete-bundle-v2", "name": "Bundle",
         "grants": [{"productId": "orvanta.strenk-gate", "major": 2}]}
      ]
    })");
}

TEST(Catalog, DecodesEveryField) {
    auto catalog = decodeText(valid().dump());
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->products.size(), 2u);
    EXPECT_EQ(catalog->products[0], (Catalog::Product{"orvanta.kestrune", "Orvanta KESTRUNE", 1}));
    EXPECT_EQ(catalog->products[1], (Catalog::Product{"orvanta.strenk-gate", "Orvanta Strenk Gate", 2}));
    ASSERT_EQ(catalog->offers.size(), 1u);
    EXPECT_EQ(catalog->offers[0].offerId, "complete-bundle-v2");
    EXPECT_EQ(catalog->offers[0].name, "Bundle");
    EXPECT_EQ(catalog->offers[0].grants, (std::vector<Catalog::Offer::Grant>{{"orvanta.strenk-gate", 2}}));
}

// One change to a valid document and whether the result must still load; the change works on the
// document in place.
struct Mutation {
    const char* what;
    std::function<void(json&)> change;
    bool loads;
};

TEST(Catalog, MutationsOfAValidFile) {
    // Some rows damage the second product, so checking only the first would not pass. The number
    // 2.0 is refused because it is written and read back as a floating-point value, and
    // 9223372036854775808 is one more than a signed 64-bit integer holds. Sign is not checked, so
    // -3 loads. Empty lists are valid, whereas missing or null ones are not.
    const std::vector<Mutation> table = {
        {"products missing", [](json& j) { j.erase("products"); }, false},
        {"offers missing", [](json& j) { j.erase("offers"); }, false},
        {"productId missing", [](json& j) { j["products"][1].erase("productId"); }, false},
        {"name missing", [](json& j) { j["products"][0].erase("name"); }, false},
        {"licenseMajor missing", [](json& j) { j["products"][0].erase("licenseMajor"); }, false},
        {"offerId missing", [](json& j) { j["offers"][0].erase("offerId"); }, false},
        {"offer name missing", [](json& j) { j["offers"][0].erase("name"); }, false},
        {"grants missing", [](json& j) { j["offers"][0].erase("grants"); }, false},
        {"grant productId missing", [](json& j) { j["offers"][0]["grants"][0].erase("productId"); }, false},
        {"grant major missing", [](json& j) { j["offers"][0]["grants"][0].erase("major"); }, false},
        {"products null", [](json& j) { j["products"] = nullptr; }, false},
        {"offers null", [](json& j) { j["offers"] = nullptr; }, false},
        {"productId null", [](json& j) { j["products"][0]["productId"] = nullptr; }, false},
        {"name null", [](json& j) { j["products"][0]["name"] = nullptr; }, false},
        {"licenseMajor null", [](json& j) { j["products"][0]["licenseMajor"] = nullptr; }, false},
        {"offer name null", [](json& j) { j["offers"][0]["name"] = nullptr; }, false},
        {"grant major null", [](json& j) { j["offers"][0]["grants"][0]["major"] = nullptr; }, false},
        {"product entry null", [](json& j) { j["products"][1] = nullptr; }, false},
        {"licenseMajor 2.5", [](json& j) { j["products"][0]["licenseMajor"] = 2.5; }, false},
        {"licenseMajor 2.0", [](json& j) { j["products"][0]["licenseMajor"] = 2.0; }, false},
        {"licenseMajor \"2\"", [](json& j) { j["products"][0]["licenseMajor"] = "2"; }, false},
        {"licenseMajor true", [](json& j) { j["products"][0]["licenseMajor"] = true; }, false},
        {"licenseMajor beyond 64 bits", [](json& j) { j["products"][0]["licenseMajor"] = 9223372036854775808ull; }, false},
        {"licenseMajor negative", [](json& j) { j["products"][0]["licenseMajor"] = -3; }, true},
        {"grant major \"2\"", [](json& j) { j["offers"][0]["grants"][0]["major"] = "2"; }, false},
        {"productId a number", [](json& j) { j["products"][0]["productId"] = 7; }, false},
        {"name an array", [](json& j) { j["products"][0]["name"] = json::array(); }, false},
        {"offerId an object", [](json& j) { j["offers"][0]["offerId"] = json::object(); }, false},
        {"products an object", [](json& j) { j["products"] = json::object(); }, false},
        {"grants a string", [](json& j) { j["offers"][0]["grants"] = "all"; }, false},
        {"a product that is a string", [](json& j) { j["products"].push_back("orvanta.x"); }, false},
        {"root an array", [](json& j) { j = json::array({j}); }, false},
        {"extra top-level key", [](json& j) { j["version"] = 3; }, true},
        {"extra key in a product", [](json& j) { j["products"][0]["page"] = nullptr; }, true},
        {"extra key in a grant", [](json& j) { j["offers"][0]["grants"][0]["note"] = "x"; }, true},
        {"empty products", [](json& j) { j["products"] = json::array(); }, true},
        {"empty offers", [](json& j) { j["offers"] = json::array(); }, true},
    };
    for (const Mutation& mutation : table) {
        // A fresh document per row keeps one mutation from leaking into the next.
        json document = valid();
        mutation.change(document);
        // Going through dump makes the decoder parse real text, including the way numbers are
        // spelled.
        EXPECT_EQ(decodeText(document.dump()).has_value(), mutation.loads) << mutation.what;
    }
}

TEST(Catalog, MalformedBytesGiveNoCatalog) {
    const std::string good = valid().dump();
    // Covers empty and blank input, a lost closing brace, content after the document, a trailing
    // comma and a comment. The byte C3 announces a two-byte UTF-8 character, but 28 cannot
    // continue it. The last row is valid JSON whose root is not an object.
    const std::vector<std::string> table = {
        "",
        "   ",
        good.substr(0, good.size() - 1),
        good + "x",
        good + "{}",
        R"({"products": [], "offers": [],})",
        "// comment\n" + good,
        R"({"products": [{"productId": "orvanta.a", "name": "Bad )" "\xC3\x28" R"(", "licenseMajor": 1}], "offers": []})",
        "null",
    };
    for (const std::string& text : table) EXPECT_FALSE(decodeText(text).has_value()) << text;
}

// Pads a valid document with trailing spaces up to `size` bytes.
std::string padded(std::size_t size) {
    std::string text = valid().dump();
    // JSON allows trailing white space, so the padding changes nothing but the length. The size
    // must not be below that of the document, or resize would cut it off.
    text.resize(size, ' ');
    return text;
}

// The two texts differ by a single space, so only the limit can explain the different results.
TEST(Catalog, SizeLimitIsInclusive) {
    EXPECT_TRUE(decodeText(padded(Catalog::maximumSize)).has_value());
    EXPECT_FALSE(decodeText(padded(Catalog::maximumSize + 1)).has_value());
}

TEST(Catalog, DeepNestingInAnIgnoredKeyDoesNotExhaustTheStack) {
    // 12000 nested arrays take just 24000 bytes, so a small file could overflow the stack of a
    // parser that recurses once per level.
    std::string deep = std::string(12000, '[') + std::string(12000, ']');
    json document = valid();
    std::string text = document.dump();
    // Position 1 is just behind the opening brace, and the trailing comma joins the new key to the
    // existing ones.
    text.insert(1, "\"deep\":" + deep + ",");
    // Keeps the size limit out of play, so a failure below points to the nesting.
    ASSERT_LE(text.size(), Catalog::maximumSize);
    EXPECT_TRUE(decodeText(text).has_value());
}

TEST(Catalog, BundleGroupComesFromTheFirstCompleteBundleOffer) {
    json document = valid();
    document["offers"] = json::parse(R"([
      {"offerId": "single", "name": "One", "grants": [{"productId": "orvanta.mordane", "major": 1}]},
      {"offerId": "complete-bundle-v2", "name": "A", "grants": [
        {"productId": "orvanta.strenk-eq", "major": 1}, {"productId": "orvanta.x", "major": 1}]},
      {"offerId": "complete-bundle-v2", "name": "B", "grants": [{"productId": "orvanta.y", "major": 1}]}
    ])");
    auto catalog = decodeText(document.dump());
    ASSERT_TRUE(catalog);
    // The offer before it is skipped for its id, and the later one with the same id is not merged
    // in, so orvanta.y is absent. The grants' majors are dropped and only product ids remain.
    EXPECT_EQ(catalog->bundleGroup(), (std::set<std::string>{"orvanta.strenk-eq", "orvanta.x"}));

    document["offers"] = json::array();
    catalog = decodeText(document.dump());
    ASSERT_TRUE(catalog);
    // Having no such offer is not an error; the group is simply empty.
    EXPECT_TRUE(catalog->bundleGroup().empty());
}

TEST(Catalog, LoadsFromTheBundleResources) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("/Test.app"));
    EXPECT_FALSE(Catalog::load(bundle).has_value()) << "no resource";

    root.write("/Test.app/Contents/Resources/Catalog.json", valid().dump());
    auto catalog = Catalog::load(bundle);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->products.size(), 2u);

    // Replaces the file that has just loaded. The padded text would parse, so its size is what
    // makes load refuse it.
    root.write("/Test.app/Contents/Resources/Catalog.json", padded(Catalog::maximumSize + 1));
    EXPECT_FALSE(Catalog::load(bundle).has_value()) << "oversized";
}

TEST(Catalog, LoadRefusesALinkOrAFolderInPlaceOfTheFile) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("/Test.app"));
    // The target holds a valid catalog, so following the link would succeed and the refusal must
    // come from the link itself.
    std::string elsewhere = root.write("/elsewhere.json", valid().dump());
    root.makeFolder("/Test.app/Contents/Resources");
    ASSERT_EQ(::symlink(elsewhere.c_str(), bundle.resource("Catalog.json").c_str()), 0);
    EXPECT_FALSE(Catalog::load(bundle).has_value());

    // Removes the link, not its target, and frees the name for the folder.
    ASSERT_EQ(::unlink(bundle.resource("Catalog.json").c_str()), 0);
    root.makeFolder("/Test.app/Contents/Resources/Catalog.json");
    EXPECT_FALSE(Catalog::load(bundle).has_value());
}

// The shipped resource names every product the card artwork, the container
// table and the uninstall list know, under one id each.
TEST(Catalog, ShippedResourceListsTheMakersProducts) {
    // The path is a macro that the build has to define, so this test depends on the real resource
    // rather than a temporary one.
    platform::Bundle bundle(ORVANTA_BUNDLE_DIR);
    auto catalog = Catalog::load(bundle);
    ASSERT_TRUE(catalog);
    std::vector<std::string> ids;
    for (const auto& product : catalog->products) ids.push_back(product.productId);
    const std::vector<std::string> expected = {
        "orvanta.kestrune", "orvanta.mordane", "orvanta.tallowin", "orvanta.senmora", "orvanta.tessmorn",
        "orvanta.drovask", "orvanta.quilbrae", "orvanta.strenk-gate", "orvanta.strenk-deesser",
        "orvanta.strenk-compressor", "orvanta.strenk-limiter", "orvanta.strenk-eq", "orvanta.strenk-pitch",
        "orvanta.strenk-delay", "orvanta.strenk-reverb", "orvanta.strenk-noise-reduction",
        "orvanta.strenk-analyzer", "orvanta.volmira"};
    // Compares lists, not sets, so the order in the file matters and a repeated id fails too.
    EXPECT_EQ(ids, expected);
    std::set<std::string> group = catalog->bundleGroup();
    // Ten strenk products and volmira make eleven; a product added to or dropped from the bundle
    // offer has to change this number.
    EXPECT_EQ(group.size(), 11u);
    for (const std::string& id : group) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_TRUE(id.rfind("orvanta.strenk-", 0) == 0 || id == "orvanta.volmira") << id;
    }
}

}  // namespace
