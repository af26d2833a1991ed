/*
 * Exercises how catalog listings are sorted into the main and series views, how they are named,
 * and how the grid adapts to its width. Small helpers build listings from ids and reduce results
 * to ids, so the arrangement table can be written as plain lists. The layout test needs no
 * widgets, because column count and image height are computed from the width alone.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogListing.h"
#include "catalog/ManagerCatalogLayout.h"

namespace {

// The name is derived from the id, which makes it visible when displayName falls back to the
// listing's own name.
CatalogListing listing(const std::string& id, bool available = true) {
    return CatalogListing{id, "Name of " + id, "detail", "BADGE", std::nullopt, available};
}

std::vector<std::string> ids(const std::vector<CatalogListing>& listings) {
    std::vector<std::string> out;
    for (const auto& l : listings) out.push_back(l.id);
    return out;
}

TEST(CatalogListing, ArrangesEachView) {
    struct Case {
        const char* what;
        std::vector<std::string> input;
        bool series;
        std::set<std::string> bundle;
        std::vector<std::string> expected;
    };
    // Featured products follow their own fixed order, not the input's: tallowin comes before
    // kestrune in the first row and after it in the result. Ids in the bundle set count as series
    // members, so they leave the main view even when featured. The set only moves listings that
    // are present; with empty input it adds nothing.
    const std::vector<Case> table = {
        {"featured first, then the rest in order",
         {"orvanta.x", "orvanta.tallowin", "orvanta.kestrune"}, false, {},
         {"orvanta.kestrune", "orvanta.tallowin", "orvanta.x"}},
        {"series keeps the catalog order",
         {"orvanta.strenk-gate", "orvanta.volmira", "orvanta.kestrune"}, true, {},
         {"orvanta.strenk-gate", "orvanta.volmira"}},
        {"series members leave the main catalog",
         {"orvanta.strenk-eq", "orvanta.y", "orvanta.volmira", "orvanta.mordane"}, false, {},
         {"orvanta.mordane", "orvanta.y"}},
        {"the bundle moves a featured product into the series",
         {"orvanta.kestrune", "orvanta.x", "orvanta.mordane"}, false, {"orvanta.kestrune"},
         {"orvanta.mordane", "orvanta.x"}},
        {"the bundle in the series view",
         {"orvanta.kestrune", "orvanta.x", "orvanta.strenk-eq"}, true, {"orvanta.kestrune"},
         {"orvanta.kestrune", "orvanta.strenk-eq"}},
        {"a repeated featured id appears once, at the front",
         {"orvanta.x", "orvanta.mordane", "orvanta.mordane"}, false, {},
         {"orvanta.mordane", "orvanta.x"}},
        {"a repeated other id stays repeated",
         {"orvanta.x", "orvanta.x"}, false, {}, {"orvanta.x", "orvanta.x"}},
        {"only a plain prefix makes a Strenk member",
         {"orvanta.strenk", "orvanta.strenk-", "xorvanta.strenk-a", "orvanta.volmira2"}, true, {},
         {"orvanta.strenk-"}},
        {"empty main", {}, false, {}, {}},
        {"empty series", {}, true, {"orvanta.kestrune"}, {}},
    };
    for (const Case& c : table) {
        std::vector<CatalogListing> input;
        for (const auto& id : c.input) input.push_back(listing(id));
        EXPECT_EQ(ids(CatalogListing::arrange(input, c.series, c.bundle)), c.expected) << c.what;
    }
}

TEST(CatalogListing, KeepsTheFirstOfRepeatedFeaturedListings) {
    // Both listings share an id, so only their names can tell which one was kept.
    CatalogListing first = listing("orvanta.mordane");
    first.name = "first";
    CatalogListing second = listing("orvanta.mordane");
    second.name = "second";
    auto arranged = CatalogListing::arrange({listing("orvanta.x"), first, second}, false, {});
    ASSERT_EQ(arranged.size(), 2u);
    EXPECT_EQ(arranged[0], first);
}

TEST(CatalogListing, DisplayNameAndFreeDownload) {
    struct Case {
        std::string id;
        bool available;
        std::string displayName;
        bool freeDownload;
    };
    // The id match is case-sensitive: "Orvanta.kestrune" gets neither the special name nor the
    // free download. The download also depends on availability, as the two kestrune rows show.
    const std::vector<Case> table = {
        {"orvanta.kestrune", true, "Kestrune", true},
        {"orvanta.kestrune", false, "Kestrune", false},
        {"orvanta.mordane", true, "Mordane", false},
        {"orvanta.tallowin", true, "Brellin", false},
        {"orvanta.strenk-gate", true, "Name of orvanta.strenk-gate", false},
        {"Orvanta.kestrune", true, "Name of Orvanta.kestrune", false},
    };
    for (const Case& c : table) {
        CatalogListing l = listing(c.id, c.available);
        EXPECT_EQ(l.displayName(), c.displayName) << c.id;
        EXPECT_EQ(l.freeDownload(), c.freeDownload) << c.id << " " << c.available;
    }
}

TEST(ManagerCatalogLayout, ColumnsAndImageHeightFollowTheWidth) {
    struct Case {
        double width;
        int columns;
        double imageHeight;
    };
    // The steps fit columns of at least 420 with gaps of 24: 2 x 420 + 24 = 864 and 3 x 420 + 48 =
    // 1308. At 864 the expected height is 0.64 x (420 - 24) = 253.44. Heights stay between 230 and
    // 360, so narrow and negative widths give 230 and a single column.
    const std::vector<Case> table = {
        {752, 1, 360},     {863.99, 1, 360},   {864, 2, 253.44}, {1000, 2, 296.96},  {1307.99, 2, 360},
        {1308, 3, 253.44}, {2000, 3, 360},     {300, 1, 230},    {-10, 1, 230},      {0, 1, 230},
        {-1e6, 1, 230},    {1e6, 3, 360},
    };
    for (const Case& c : table) {
        EXPECT_EQ(ManagerCatalogLayout::count(c.width), c.columns) << c.width;
        // Compared with a tolerance because the heights come from floating-point arithmetic.
        EXPECT_NEAR(ManagerCatalogLayout::imageHeight(c.width), c.imageHeight, 1e-9) << c.width;
        auto columns = ManagerCatalogLayout::columns(c.width);
        // Stops here on a mismatch, so the loop below cannot pass by running over too few columns.
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(c.columns)) << c.width;
        for (const auto& column : columns) {
            EXPECT_EQ(column.minimum, 10);
            EXPECT_FALSE(column.maximum.has_value());
            EXPECT_EQ(column.spacing, 24);
            EXPECT_EQ(column.alignment, ManagerCatalogLayout::Alignment::top);
        }
    }
}

}  // namespace
