/*
 * Checks how the presentation catalog and an optional verified snapshot become the listings shown
 * to the user. With a snapshot, its products alone are listed, while the presentation catalog
 * still helps to decide which group they belong to. The third argument of groupedCatalog picks the
 * group: false for the main list, true for the series. Page links and product names have their own
 * rules and are tested directly at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/ManagerCatalogListings.h"
#include "support/CatalogSamples.h"

namespace {

using ManagerCatalogListings::groupedCatalog;
using ManagerCatalogListings::productName;

constexpr char site[] = "https://www.orvanta.example";

// Two offers share the id "complete-bundle-v2" so that the tests can tell whether only the first
// one counts. "orvanta.strenk-gate" is in no offer, and so has to reach the series by other means.
Catalog presentation() {
    Catalog catalog;
    catalog.products = {{"orvanta.kestrune", "Orvanta KESTRUNE", 1},
                        {"orvanta.x", "Orvanta X", 1},
                        {"orvanta.bundled", "Orvanta Bundled", 1},
                        {"orvanta.strenk-gate", "Orvanta Strenk Gate", 1},
                        {"orvanta.only-here", "Orvanta Only Here", 1}};
    catalog.offers = {{"other", "Other", {{"orvanta.x", 1}}},
                      {"complete-bundle-v2", "Bundle", {{"orvanta.bundled", 1}}},
                      {"complete-bundle-v2", "Second", {{"orvanta.x", 1}}}};
    return catalog;
}

// Starts from the shared sample and fixes the fields that listings are built from, so expected
// texts such as "1.2.0 · AU / VST3 · macOS 13.0" do not depend on the sample's values. The
// resulting product id is "orvanta." plus the suffix.
ManagerCatalogProduct signedProduct(const std::string& suffix, const std::string& name,
                                    const std::string& visibility = "available") {
    ManagerCatalogProduct product = test_support::sampleCatalogProduct(suffix);
    product.name = name;
    product.version = "1.2.0";
    product.formats = {"AU", "VST3"};
    product.minimumOSVersion = "13.0";
    product.pagePath = "/plugins/" + suffix + "/";
    product.visibility = visibility;
    return product;
}

// Wraps products as if they had been verified. No signature is made or checked, since the listing
// code takes a verified catalog as given.
VerifiedManagerCatalog snapshot(std::vector<ManagerCatalogProduct> products) {
    VerifiedManagerCatalog verified{test_support::sampleCatalogPayload("catalog-prod-2026-01"), {}};
    verified.payload.products = std::move(products);
    return verified;
}

// Keeps the order of the listings, so comparisons with it also check sorting.
std::vector<std::string> ids(const std::vector<CatalogListing>& listings) {
    std::vector<std::string> out;
    for (const auto& l : listings) out.push_back(l.id);
    return out;
}

// The pointer leads into the vector passed in, so that vector has to outlive it. An id that is not
// listed gives nullptr.
const CatalogListing* find(const std::vector<CatalogListing>& listings, const std::string& id) {
    for (const auto& l : listings)
        if (l.id == id) return &l;
    return nullptr;
}

// Without a snapshot the formats and page are not known, so these entries carry a neutral text and
// badge and no link, but still count as available.
TEST(ManagerCatalogListings, WithoutSnapshotListsThePresentationCatalog) {
    auto main = groupedCatalog(presentation(), std::nullopt, false, site);
    auto series = groupedCatalog(presentation(), std::nullopt, true, site);
    // The first complete-bundle offer puts "orvanta.bundled" in the series;
    // the second offer of that name does not move "orvanta.x".
    EXPECT_EQ(ids(main), (std::vector<std::string>{"orvanta.kestrune", "orvanta.x", "orvanta.only-here"}));
    EXPECT_EQ(ids(series), (std::vector<std::string>{"orvanta.bundled", "orvanta.strenk-gate"}));
    for (const auto& l : main) {
        EXPECT_EQ(l.detail, "Confira disponibilidade e formatos na biblioteca.") << l.id;
        EXPECT_EQ(l.badge, "CATÁLOGO") << l.id;
        EXPECT_EQ(l.page, std::nullopt) << l.id;
        EXPECT_TRUE(l.available) << l.id;
    }
    EXPECT_EQ(main[0].name, "Orvanta KESTRUNE");
    EXPECT_TRUE(main[0].freeDownload());
}

// The main list keeps the order of the payload. Retired, coming and unlisted products stay in it
// and are marked as not available instead of being dropped.
TEST(ManagerCatalogListings, WithSnapshotListsTheSignedProducts) {
    auto verified = snapshot({signedProduct("x", "Orvanta X Online"),
                              signedProduct("soon", "Orvanta Soon", "coming-soon"),
                              signedProduct("old", "Orvanta Old", "retired"),
                              signedProduct("bundled", "Orvanta Bundled Online"),
                              signedProduct("odd", "Orvanta Odd", "unlisted")});
    auto main = groupedCatalog(presentation(), verified, false, site);
    // The presentation-only products are gone; the bundle group still comes
    // from the presentation catalog.
    EXPECT_EQ(ids(main), (std::vector<std::string>{"orvanta.x", "orvanta.soon", "orvanta.old", "orvanta.odd"}));
    // "orvanta.strenk-gate" is in the presentation catalog but not in the snapshot, so the series
    // shrinks to the bundled product.
    EXPECT_EQ(ids(groupedCatalog(presentation(), verified, true, site)),
              (std::vector<std::string>{"orvanta.bundled"}));

    struct Case {
        std::string id;
        std::string badge;
        bool available;
        std::optional<std::string> page;
    };
    // A page link appears only for an available product. The "unlisted" visibility has no badge of
    // its own: it shows the same badge as an available product, yet is neither available nor
    // linked.
    const std::vector<Case> table = {
        {"orvanta.x", "CONHEÇA O PLUGIN", true, "https://www.orvanta.example/plugins/x/"},
        {"orvanta.soon", "EM PREPARAÇÃO", false, std::nullopt},
        {"orvanta.old", "ARQUIVADO", false, std::nullopt},
        {"orvanta.odd", "CONHEÇA O PLUGIN", false, std::nullopt},
    };
    for (const Case& c : table) {
        const CatalogListing* l = find(main, c.id);
        ASSERT_NE(l, nullptr) << c.id;
        EXPECT_EQ(l->badge, c.badge) << c.id;
        EXPECT_EQ(l->available, c.available) << c.id;
        EXPECT_EQ(l->page, c.page) << c.id;
        EXPECT_EQ(l->detail, "1.2.0 · AU / VST3 · macOS 13.0") << c.id;
    }
    EXPECT_EQ(find(main, "orvanta.x")->name, "Orvanta X Online");
}

// Formats are joined as they come, without sorting: VST3, AAX, AU stays in that order although AU
// would sort before VST3.
TEST(ManagerCatalogListings, DetailKeepsThePayloadOrderOfFormats) {
    ManagerCatalogProduct product = signedProduct("x", "Orvanta X");
    product.formats = {"VST3", "AAX", "AU"};
    product.version = "2.0.10";
    product.minimumOSVersion = "14.2.1";
    EXPECT_EQ(ManagerCatalogListings::listing(product, site).detail, "2.0.10 · VST3 / AAX / AU · macOS 14.2.1");
}

// With no presentation catalog there is no bundle offer to consult, but the Strenk product still
// lands in the series, so that part of the grouping rests on the product itself.
TEST(ManagerCatalogListings, SnapshotWithoutPresentationCatalog) {
    auto verified = snapshot({signedProduct("strenk-eq", "Orvanta Strenk EQ"), signedProduct("y", "Orvanta Y")});
    EXPECT_EQ(ids(groupedCatalog(std::nullopt, verified, false, site)), (std::vector<std::string>{"orvanta.y"}));
    EXPECT_EQ(ids(groupedCatalog(std::nullopt, verified, true, site)),
              (std::vector<std::string>{"orvanta.strenk-eq"}));
}

// An empty catalog and a missing one both give an empty list, not an error.
TEST(ManagerCatalogListings, EmptyAndMissingCatalogs) {
    Catalog empty;
    EXPECT_TRUE(groupedCatalog(empty, std::nullopt, false, site).empty());
    EXPECT_TRUE(groupedCatalog(std::nullopt, std::nullopt, false, site).empty());
    EXPECT_TRUE(groupedCatalog(std::nullopt, std::nullopt, true, site).empty());
}

// The path is appended to the origin, so it could change the host. "@elsewhere.example/" would
// turn the real host into user information, ".elsewhere.example/" would extend the host name, and
// ":8443" would pick another port. Such results give no page, nor do paths with a space or line
// feed.
TEST(ManagerCatalogListings, PageOnlyOnTheWebSite) {
    struct Case {
        const char* path;
        std::optional<std::string> page;
    };
    const std::vector<Case> table = {
        {"/plugins/strenk-gate/", "https://www.orvanta.example/plugins/strenk-gate/"},
        {"", "https://www.orvanta.example"},
        {"@elsewhere.example/", std::nullopt},
        {".elsewhere.example/", std::nullopt},
        {":8443/plugins/x/", std::nullopt},
        {"/plugins/a b/", std::nullopt},
        {"/plugins/x/\n", std::nullopt},
    };
    for (const Case& c : table) EXPECT_EQ(ManagerCatalogListings::page(site, c.path), c.page) << c.path;
    // The origin is judged too: plain http and text that is no origin give no link, even with a
    // good path.
    EXPECT_EQ(ManagerCatalogListings::page("http://www.orvanta.example", "/plugins/x/"), std::nullopt);
    EXPECT_EQ(ManagerCatalogListings::page("not an origin", "/plugins/x/"), std::nullopt);
}

// The name is looked up in the snapshot first, then in the presentation catalog, and falls back to
// the id itself. With two signed products of one id the first wins, and ids are compared with
// regard to case, so "ORVANTA.X" comes back unchanged.
TEST(ManagerCatalogListings, ProductName) {
    auto verified = snapshot({signedProduct("x", "Orvanta X Online"), signedProduct("x", "Orvanta X Second")});
    struct Case {
        const char* id;
        bool withSnapshot;
        const char* name;
    };
    const std::vector<Case> table = {
        {"orvanta.x", true, "Orvanta X Online"},
        {"orvanta.x", false, "Orvanta X"},
        {"orvanta.only-here", true, "Orvanta Only Here"},
        {"orvanta.nowhere", true, "orvanta.nowhere"},
        {"ORVANTA.X", true, "ORVANTA.X"},
    };
    for (const Case& c : table) {
        auto snap = c.withSnapshot ? std::optional(verified) : std::nullopt;
        EXPECT_EQ(productName(c.id, presentation(), snap), c.name) << c.id << " " << c.withSnapshot;
    }
    // With neither catalog the id is still returned, so a caller has some text to show.
    EXPECT_EQ(productName("orvanta.x", std::nullopt, std::nullopt), "orvanta.x");
}

}  // namespace
