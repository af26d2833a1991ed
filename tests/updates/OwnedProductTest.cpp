/*
 * Checks how one product is matched to an update package, what installing that package would mean,
 * and how a catalog becomes a sorted product list. Small builders turn short arguments into
 * releases, rows and catalogs, which then go through package and installation or through list and
 * sort. Most cases sit in tables whose first field is printed when a check fails. The tests share
 * only builders and constants, so their order does not matter. The last test alone reads a real
 * catalog, from the directory named by ORVANTA_BUNDLE_DIR.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/Catalog.h"
#include "platform/Bundle.h"
#include "updates/OwnedProduct.h"

namespace {

using Case = OwnedProduct::Installation::Case;

// The path is only text built from the product and the format; nothing is created there. Two
// targets that differ in major alone therefore share one path.
PluginUpdateTarget target(const std::string& product, std::int64_t major, const std::string& format = "AU") {
    PluginUpdateTarget t;
    t.productId = product;
    t.major = major;
    t.format = format;
    t.path = "/Library/Audio/Plug-Ins/Components/" + product + "." + format;
    return t;
}

// A row whose targets all have the same inspected state.
ManagerUpdateRow row(const std::string& releaseId, const std::string& version, std::vector<PluginUpdateTarget> targets,
                     PluginUpdateState state = PluginUpdateState::missing) {
    PluginUpdateRelease release;
    release.releaseId = releaseId;
    release.name = "Orvanta " + releaseId;
    release.version = version;
    release.targets = std::move(targets);
    std::vector<PluginUpdateInstalled> installed;
    // Walks release.targets because the parameter was moved from above. Each target gets one
    // installed entry, in the same order, with both optional fields left empty.
    for (const auto& t : release.targets) installed.push_back(PluginUpdateInstalled{t, state, std::nullopt, std::nullopt});
    return ManagerUpdateRow{release, installed};
}

const OwnedProduct::Compatible always = [](const PluginUpdateRelease&) { return true; };

OwnedProduct product(const std::string& id, std::int64_t major = 1, const std::string& name = "Orvanta X") {
    return OwnedProduct{{id, major}, name};
}

// Reduces the chosen row to its id, so a table can hold a plain string. An absent result stays
// nullopt and cannot be mistaken for an empty id.
std::optional<std::string> chosen(const OwnedProduct& p, const std::vector<ManagerUpdateRow>& rows,
                                  const OwnedProduct::Compatible& compatible = always) {
    auto best = p.package(rows, compatible);
    if (!best) return std::nullopt;
    return best->id();
}

// The rules apply in order: fewest distinct products, then highest version, then smallest release
// id. A "single" at 1.0 with one product therefore beats a "bundle" at 2.0 with three.
TEST(OwnedProduct, ChoosesTheBestPackage) {
    const OwnedProduct kestrune = product("orvanta.kestrune");
    struct Row {
        const char* what;
        std::vector<ManagerUpdateRow> rows;
        std::optional<std::string> expected;
    };
    // Where two rows compete, the expected winner stands second, so taking the first match would
    // fail. As text "1.2" would beat "1.10", but by number 10 beats 2. "2" and "2.0" count as
    // equal, which leaves the choice to the ids.
    const std::vector<Row> table = {
        {"fewer products beat a newer version",
         {row("bundle", "2.0", {target("orvanta.kestrune", 1), target("orvanta.a", 1), target("orvanta.b", 1)}),
          row("single", "1.0", {target("orvanta.kestrune", 1)})},
         "single"},
        {"two formats of one product count as one product",
         {row("two-products", "3.0", {target("orvanta.kestrune", 1), target("orvanta.a", 1)}),
          row("two-formats", "1.0", {target("orvanta.kestrune", 1, "AU"), target("orvanta.kestrune", 1, "VST3")})},
         "two-formats"},
        {"versions compare by number",
         {row("r-1.2", "1.2", {target("orvanta.kestrune", 1)}), row("r-1.10", "1.10", {target("orvanta.kestrune", 1)})},
         "r-1.10"},
        {"equal versions: the smaller release id",
         {row("r-b", "2", {target("orvanta.kestrune", 1)}), row("r-a", "2.0", {target("orvanta.kestrune", 1)})},
         "r-a"},
        {"another major is not this product",
         {row("major-2", "9.0", {target("orvanta.kestrune", 2)})}, std::nullopt},
        {"another product is not this product",
         {row("other", "9.0", {target("orvanta.mordane", 1)})}, std::nullopt},
        {"no rows", {}, std::nullopt},
    };
    for (const Row& r : table) EXPECT_EQ(chosen(kestrune, r.rows), r.expected) << r.what;
}

TEST(OwnedProduct, TiesKeepAStableOrder) {
    // The same release listed twice: the first of them is returned.
    auto first = row("same", "1.0", {target("orvanta.kestrune", 1)});
    // Still one product at the same version and id, so it ties with the first on every rule. The
    // extra format serves only to tell the two rows apart: a result with two targets would be this
    // one.
    auto second = row("same", "1.0", {target("orvanta.kestrune", 1), target("orvanta.kestrune", 1, "VST3")});
    auto best = product("orvanta.kestrune").package({first, second}, always);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->release.targets.size(), 1u);
}

TEST(OwnedProduct, IncompatibleReleasesAreNeverThePackage) {
    const OwnedProduct kestrune = product("orvanta.kestrune");
    std::vector<ManagerUpdateRow> rows = {row("new", "2.0", {target("orvanta.kestrune", 1)}),
                                          row("old", "1.0", {target("orvanta.kestrune", 1)})};
    // Rejects the release that would win by version. "old" can be chosen only if incompatible
    // releases are dropped before the ranking, not after it.
    auto notNew = [](const PluginUpdateRelease& r) { return r.releaseId != "new"; };
    EXPECT_EQ(chosen(kestrune, rows, notNew), "old");
    auto none = [](const PluginUpdateRelease&) { return false; };
    EXPECT_EQ(kestrune.installation(rows, none).kind, Case::unavailable);
}

// The package is chosen first, and its state alone then decides. When 2.0 is current and 1.0 is
// missing, the answer is to inspect; the lower release is not offered instead.
TEST(OwnedProduct, DecidesWhatInstallingMeans) {
    const OwnedProduct kestrune = product("orvanta.kestrune");
    struct Row {
        const char* what;
        std::vector<ManagerUpdateRow> rows;
        Case kind;
        std::string text;
        std::string releaseId;
    };
    // The text is filled only for inspect, where it is compared exactly as shown to the user. An
    // empty releaseId marks the decisions that carry no row.
    const std::vector<Row> table = {
        {"no rows", {}, Case::unavailable, "", ""},
        {"single product, missing",
         {row("single", "1.0", {target("orvanta.kestrune", 1)})}, Case::download, "", "single"},
        {"two formats of one product",
         {row("formats", "1.0", {target("orvanta.kestrune", 1, "AU"), target("orvanta.kestrune", 1, "AAX")})},
         Case::download, "", "formats"},
        {"several products",
         {row("bundle", "1.0", {target("orvanta.kestrune", 1), target("orvanta.mordane", 1)})},
         Case::confirmBundle, "", "bundle"},
        {"best package already installed, though a lower one could install",
         {row("current", "2.0", {target("orvanta.kestrune", 1)}, PluginUpdateState::current),
          row("older", "1.0", {target("orvanta.kestrune", 1)}, PluginUpdateState::missing)},
         Case::inspect, "Instalado", ""},
        {"best package older than what is installed",
         {row("newer", "1.0", {target("orvanta.kestrune", 1)}, PluginUpdateState::newer)},
         Case::inspect, "Versão mais recente instalada", ""},
        {"best package blocked",
         {row("blocked", "1.0", {target("orvanta.kestrune", 1)}, PluginUpdateState::blocked)},
         Case::inspect, "Conferir instalação", ""},
    };
    for (const Row& r : table) {
        auto decision = kestrune.installation(r.rows, always);
        EXPECT_EQ(decision.kind, r.kind) << r.what;
        EXPECT_EQ(decision.text, r.text) << r.what;
        // Only these two kinds carry a row to install. The ASSERT comes before the dereference and
        // ends the whole test, not just this table entry.
        if (r.kind == Case::download || r.kind == Case::confirmBundle) {
            ASSERT_TRUE(decision.row) << r.what;
            EXPECT_EQ(decision.row->id(), r.releaseId) << r.what;
        } else {
            EXPECT_FALSE(decision.row) << r.what;
        }
    }
}

// The first id spells its last letter as one code point (C3 A9), the second as a plain e followed
// by a combining accent (CC 81). The bytes differ but the text is canonically the same.
TEST(OwnedProduct, IdentityComparesCanonically) {
    OwnedProduct::ID precomposed{"orvanta.caf\xC3\xA9", 1};
    OwnedProduct::ID decomposed{"orvanta.cafe\xCC\x81", 1};
    EXPECT_EQ(precomposed, decomposed);
    // Equal keys must hash alike, or an unordered_set could keep both spellings as separate
    // entries.
    EXPECT_EQ(std::hash<OwnedProduct::ID>{}(precomposed), std::hash<OwnedProduct::ID>{}(decomposed));
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_FALSE((precomposed == OwnedProduct::ID{"orvanta.caf\xC3\xA9", 2}));
    std::unordered_set<OwnedProduct::ID> set = {precomposed, decomposed, {"orvanta.x", 1}};
    EXPECT_EQ(set.size(), 2u);
}

// The tuples hold id, name and major in that order. Repeated entries and their order are kept,
// since the tables rely on both.
Catalog catalogOf(const std::vector<std::tuple<std::string, std::string, std::int64_t>>& products) {
    Catalog catalog;
    for (const auto& [id, name, major] : products) catalog.products.push_back({id, name, major});
    return catalog;
}

std::vector<std::string> listed(const std::optional<Catalog>& catalog) {
    // Dereferences the optional, so it may be called only while there is a catalog. For a repeated
    // id the first entry's name is returned: "A", not "Other".
    auto names = [&](const std::string& id) {
        for (const auto& p : catalog->products) {
            if (p.productId == id) return p.name;
        }
        return id;
    };
    std::vector<std::string> out;
    // The locale is fixed, so the expected order does not depend on the machine's settings.
    for (const auto& p : OwnedProduct::list(catalog, names, "en_US")) {
        out.push_back(p.name + "|" + p.id.product + "|" + std::to_string(p.id.major));
    }
    return out;
}

TEST(OwnedProduct, ListsTheCatalogInNameOrder) {
    struct Row {
        const char* what;
        std::vector<std::tuple<std::string, std::string, std::int64_t>> products;
        std::vector<std::string> expected;
    };
    // Every two-item result is the reverse of its catalog order, so an unsorted list would fail.
    // As bytes, "Tool 10" would come before "Tool 9" and "Beta" before "alpha"; the collation
    // turns both pairs round.
    const std::vector<Row> table = {
        {"numbers by value", {{"orvanta.b", "Tool 10", 1}, {"orvanta.a", "Tool 9", 1}},
         {"Tool 9|orvanta.a|1", "Tool 10|orvanta.b|1"}},
        {"case ignored", {{"orvanta.b", "Beta", 1}, {"orvanta.a", "alpha", 1}},
         {"alpha|orvanta.a|1", "Beta|orvanta.b|1"}},
        {"equal names by id", {{"orvanta.b", "Same", 1}, {"orvanta.a", "Same", 1}},
         {"Same|orvanta.a|1", "Same|orvanta.b|1"}},
        {"majors as two entries", {{"orvanta.a", "A", 2}, {"orvanta.a", "A", 1}},
         {"A|orvanta.a|1", "A|orvanta.a|2"}},
        {"one entry per id and major", {{"orvanta.a", "A", 1}, {"orvanta.a", "Other", 1}}, {"A|orvanta.a|1"}},
        // Names the collation calls equal are ordered by their bytes ("A"
        // before "a"), whatever their ids or the catalog order.
        {"collation ties by bytes", {{"orvanta.a", "alpha", 1}, {"orvanta.z", "Alpha", 1}},
         {"Alpha|orvanta.z|1", "alpha|orvanta.a|1"}},
        {"empty catalog", {}, {}},
    };
    for (const Row& r : table) EXPECT_EQ(listed(catalogOf(r.products)), r.expected) << r.what;
    EXPECT_TRUE(listed(std::nullopt).empty());
}

// Names that the collation calls equal, with ids that would order them the
// other way: a sort that broke such ties by id only for byte-equal names
// would not be a strict weak order. Every arrangement must sort alike.
TEST(OwnedProduct, SortIsTheSameFromEveryStartingOrder) {
    std::vector<OwnedProduct> products = {
        product("orvanta.c", 1, "alpha"), product("orvanta.a", 1, "Alpha"), product("orvanta.b", 1, "ALPHA"),
        product("orvanta.a", 2, "alpha"), product("orvanta.d", 1, "Beta"),  product("orvanta.e", 1, "beta 2"),
    };
    // Starts in ascending order, which next_permutation needs in order to visit all 6! = 720
    // arrangements before it returns false.
    std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
    std::optional<std::vector<std::string>> first;
    do {
        std::vector<OwnedProduct> arranged;
        for (std::size_t i : order) arranged.push_back(products[i]);
        OwnedProduct::sort(arranged, "en_US");
        std::vector<std::string> result;
        for (const auto& p : arranged) result.push_back(p.name + "|" + p.id.product + "|" + std::to_string(p.id.major));
        if (!first) {
            // The first result is held against the literal list, and later ones against this
            // result. Among the four equal names the bytes give "ALPHA", "Alpha", "alpha"; the two
            // spelled "alpha" then go by id.
            first = result;
            EXPECT_EQ(result, (std::vector<std::string>{"ALPHA|orvanta.b|1", "Alpha|orvanta.a|1", "alpha|orvanta.a|2",
                                                        "alpha|orvanta.c|1", "Beta|orvanta.d|1", "beta 2|orvanta.e|1"}));
        } else {
            EXPECT_EQ(result, *first);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(OwnedProduct, ShippedCatalogGivesEveryProductOnce) {
    auto catalog = Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    ASSERT_TRUE(catalog);
    auto products = OwnedProduct::list(catalog, [](const std::string& id) { return id; }, "en_US");
    // A repeated id and major would collapse into one entry, so equal sizes mean that the catalog
    // has no repeats and that no product was dropped.
    EXPECT_EQ(products.size(), catalog->products.size());
}

}  // namespace
