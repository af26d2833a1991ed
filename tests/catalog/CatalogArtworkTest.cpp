/*
 * Looks up catalog artwork by product id and reads the matching picture from a bundle. The lookup
 * cuts a fixed number of characters off the id and uses the rest as the table key, so the tests
 * vary the prefix's length and encoding. The picture test builds a temporary bundle in which just
 * one file is acceptable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogArtwork.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"

namespace {

using CatalogArtwork::entry;

TEST(CatalogArtwork, TableHoldsEveryProductOnce) {
    EXPECT_EQ(CatalogArtwork::artwork().size(), 18u);
    // The key is the id without its prefix, and the asset name may differ from it.
    EXPECT_EQ(CatalogArtwork::artwork().at("strenk-noise-reduction").asset, "noise");
}

TEST(CatalogArtwork, EntryDropsThePrefixByCharacters) {
    struct Case {
        const char* what;
        std::string id;
        std::optional<std::string> asset;
    };
    // "orvanta." is eight characters. In the ill-formed row, cutting eight bytes would leave
    // "volmira", so the empty result shows that broken text is refused rather than counted by
    // bytes.
    const std::vector<Case> table = {
        {"known product", "orvanta.strenk-gate", "gate"},
        {"picture named after the display name", "orvanta.tallowin", "brellin"},
        {"unknown product", "orvanta.unknown", std::nullopt},
        {"the prefix is not checked", "xxxxxxxxkestrune", "kestrune"},
        {"shorter than the prefix", "orvanta", std::nullopt},
        {"empty", "", std::nullopt},
        {"exactly the prefix", "orvanta.", std::nullopt},
        // Eight characters, but more than eight bytes: "é" is two bytes, and
        // "e" with a combining accent is one character of three bytes.
        {"precomposed accent in the prefix", "orvanté.kestrune", "kestrune"},
        {"combining accent in the prefix", "orvante\u0301.mordane", "mordane"},
        {"accent in the key", "orvanta.kestruné", std::nullopt},
        {"ill-formed UTF-8", std::string("orvanta\xff") + "volmira", std::nullopt},
    };
    for (const Case& c : table) {
        auto row = entry(c.id);
        // Reduces the row to its asset, so a missing row and a wrong asset are both caught by one
        // comparison.
        EXPECT_EQ(row ? std::optional(row->asset) : std::nullopt, c.asset) << c.what;
    }
    EXPECT_EQ(entry("orvanta.strenk-gate")->description, "Controle o silêncio. Preserve a interpretação.");
}

TEST(CatalogArtwork, PictureDataFromTheBundle) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("/Test.app"));
    root.write("/Test.app/Contents/Resources/catalog-gate.png", "gate picture");
    root.write("/Test.app/Contents/Resources/catalog-elsewhere.png", "not ours");
    // Brellin is the asset of orvanta.tallowin. The link leads to a readable file in the same
    // folder, so it is refused for being a link.
    ASSERT_EQ(::symlink("catalog-elsewhere.png", root.at("/Test.app/Contents/Resources/catalog-brellin.png").c_str()), 0);
    // One byte over the limit is enough to be refused.
    root.write("/Test.app/Contents/Resources/catalog-volmira.png",
               std::string(CatalogArtwork::maximumPictureBytes + 1, 'x'));
    root.makeFolder("/Test.app/Contents/Resources/catalog-eq.png");

    auto gate = CatalogArtwork::pictureData("orvanta.strenk-gate", bundle);
    ASSERT_TRUE(gate);
    EXPECT_EQ(std::string(gate->begin(), gate->end()), "gate picture");

    // In order: a link, an oversized file, a folder, no file at all, and a file whose product has
    // no table row.
    for (const char* id : {"orvanta.tallowin", "orvanta.volmira", "orvanta.strenk-eq", "orvanta.kestrune",
                           "orvanta.elsewhere"})
        EXPECT_EQ(CatalogArtwork::pictureData(id, bundle), std::nullopt) << id;
}

}  // namespace
