/*
 * Feeds hand-built update rows to the install decisions and compares what comes back. decide()
 * turns a requested product into a download, a confirmation or a status line, current() says
 * whether a package seen earlier may still be downloaded from a newer list, and alertMessage()
 * names the products a package would bring. The helpers fill the fields with fixed values, so a
 * case states only what makes it differ. The last test covers the texts composed for a row's
 * targets and package.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "updates/ManagerInstallFlow.h"
#include "updates/ManagerUpdateRowTexts.h"

namespace {

using Kind = ManagerInstallFlow::Step::Kind;

PluginUpdateTarget target(const std::string& product, const std::string& format = "AU") {
    // The path is only text and no file is made there. Two formats of one product share productId
    // and major but differ in format and path, which is what the "formats" case relies on.
    PluginUpdateTarget t;
    t.productId = product;
    t.major = 1;
    t.format = format;
    t.path = "/Library/Audio/Plug-Ins/Components/" + product + "." + format;
    t.version = "1.3.0";
    t.build = "130";
    return t;
}

// Builds a row whose installed list mirrors the release's targets: one entry per target, in the
// same order, each in the same state and with no installed version or build.
ManagerUpdateRow row(const std::string& releaseId, std::vector<PluginUpdateTarget> targets,
                     PluginUpdateState state = PluginUpdateState::missing) {
    PluginUpdateRelease release;
    release.releaseId = releaseId;
    release.name = "Orvanta " + releaseId;
    release.version = "1.3.0";
    release.sha256 = std::string(64, 'c');
    release.size = 1500000;
    release.targets = std::move(targets);
    std::vector<PluginUpdateInstalled> installed;
    // Reads release.targets, since the parameter was moved from above.
    for (const auto& t : release.targets) installed.push_back(PluginUpdateInstalled{t, state, std::nullopt, std::nullopt});
    return ManagerUpdateRow{release, installed};
}

// These two take the place of a real compatibility check, so a case chooses the answer for
// whatever release it is asked about.
const OwnedProduct::Compatible always = [](const PluginUpdateRelease&) { return true; };
const OwnedProduct::Compatible never = [](const PluginUpdateRelease&) { return false; };

// An ID pairs the product with its major version, so asking for {"orvanta.kestrune", 2} finds no
// entry here although major 1 is listed.
const std::vector<OwnedProduct> products = {{{"orvanta.kestrune", 1}, "Kestrune"}, {{"orvanta.mordane", 1}, "Mordane"}};

TEST(ManagerInstallFlow, DecidesWhatInstallingAProductMeans) {
    struct Case {
        const char* what;
        std::vector<ManagerUpdateRow> rows;
        OwnedProduct::ID requested;
        OwnedProduct::Compatible compatible;
        Kind kind;
        // Holds the id of the row to act on for download and confirm, or the exact text for
        // status.
        std::string rowOrStatus;
    };
    const std::vector<Case> table = {
        {"a package for this product alone downloads at once",
         {row("single", {target("orvanta.kestrune")})}, {"orvanta.kestrune", 1}, always, Kind::download, "single"},
        {"two formats of one product are still one product",
         {row("formats", {target("orvanta.kestrune", "AU"), target("orvanta.kestrune", "VST3")})},
         {"orvanta.kestrune", 1}, always, Kind::download, "formats"},
        {"a package for three products asks first",
         {row("bundle", {target("orvanta.kestrune"), target("orvanta.mordane"), target("orvanta.tessmorn")})},
         {"orvanta.kestrune", 1}, always, Kind::confirm, "bundle"},
        {"no package carries the product",
         {row("other", {target("orvanta.mordane")})}, {"orvanta.kestrune", 1}, always, Kind::status,
         "O serviço ainda não oferece um pacote compatível para Kestrune."},
        {"an incompatible package is no package",
         {row("single", {target("orvanta.kestrune")})}, {"orvanta.kestrune", 1}, never, Kind::status,
         "O serviço ainda não oferece um pacote compatível para Kestrune."},
        {"an installed package only says so",
         {row("single", {target("orvanta.kestrune")}, PluginUpdateState::current)}, {"orvanta.kestrune", 1}, always,
         Kind::status, "Kestrune · Instalado"},
        {"a newer installation only says so",
         {row("single", {target("orvanta.kestrune")}, PluginUpdateState::newer)}, {"orvanta.kestrune", 1}, always,
         Kind::status, "Kestrune · Versão mais recente instalada"},
        {"a product no longer listed",
         {row("single", {target("orvanta.kestrune")})}, {"orvanta.kestrune", 2}, always, Kind::status,
         std::string(ManagerInstallFlow::productGone)},
    };
    for (const Case& c : table) {
        const ManagerInstallFlow::Step step = ManagerInstallFlow::decide(products, c.requested, c.rows, c.compatible);
        EXPECT_EQ(step.kind, c.kind) << c.what;
        // A status step must carry no row, so a caller has nothing to download from it. The other
        // two kinds must carry the chosen one.
        if (c.kind == Kind::status) {
            EXPECT_EQ(step.status, c.rowOrStatus) << c.what;
            EXPECT_FALSE(step.row) << c.what;
        } else {
            // Stops the test here when there is no row, because the next line dereferences it.
            ASSERT_TRUE(step.row) << c.what;
            EXPECT_EQ(step.row->id(), c.rowOrStatus) << c.what;
        }
    }
}

TEST(ManagerInstallFlow, NamesTheProductAsTheFreshListDoes) {
    // The ID is the one used above under a new name. With no rows the answer is a status line, and
    // its name can come only from the product list passed in.
    const std::vector<OwnedProduct> renamed = {{{"orvanta.kestrune", 1}, "Kestrune II"}};
    const auto step = ManagerInstallFlow::decide(renamed, {"orvanta.kestrune", 1}, {}, always);
    EXPECT_EQ(step.status, "O serviço ainda não oferece um pacote compatível para Kestrune II.");
}

TEST(ManagerInstallFlow, ADownloadStartsOnlyFromTheSamePackageInAFreshList) {
    const ManagerUpdateRow seen = row("bundle", {target("orvanta.kestrune"), target("orvanta.mordane")});
    // The same release inspected again: the row from the new list is the one
    // that downloads.
    ManagerUpdateRow reloaded = seen;
    // Only the installed side changes, so `reloaded` is the same package but not an equal row.
    // Expecting it back proves that current() returns the fresh list's row and not `seen`.
    reloaded.installed[0].state = PluginUpdateState::update;
    reloaded.installed[0].version = "1.2.0";
    // Each variant below changes one release field and keeps the id "bundle": version 1.3.0 to
    // 1.3.1, the digest's digits, and the second target's build 130 to 131. Matching on the id
    // alone would let all three through.
    ManagerUpdateRow newVersion = seen;
    newVersion.release.version = "1.3.1";
    ManagerUpdateRow newDigest = seen;
    newDigest.release.sha256 = std::string(64, 'd');
    ManagerUpdateRow newTarget = seen;
    newTarget.release.targets[1].build = "131";
    const ManagerUpdateRow other = row("other", {target("orvanta.kestrune")});

    struct Case {
        const char* what;
        // When false, nothing may download even though the list still holds the package.
        bool fresh;
        std::vector<ManagerUpdateRow> rows;
        std::optional<ManagerUpdateRow> expected;
    };
    const std::vector<Case> table = {
        {"unchanged", true, {other, reloaded}, reloaded},
        {"expired", false, {other, reloaded}, std::nullopt},
        {"no longer listed", true, {other}, std::nullopt},
        {"new version", true, {newVersion}, std::nullopt},
        {"new digest", true, {newDigest}, std::nullopt},
        {"a target changed", true, {newTarget}, std::nullopt},
        {"empty list", true, {}, std::nullopt},
    };
    for (const Case& c : table) EXPECT_EQ(ManagerInstallFlow::current(c.fresh, c.rows, seen), c.expected) << c.what;
}

TEST(ManagerInstallFlow, TheAlertNamesEachProductOnceInUnicodeOrder) {
    // The literals are split after \x81 because a hex escape takes in all hex digits that follow,
    // and the "bac" of "baco" would count as such.
    const std::map<std::string, std::string> names = {
        {"orvanta.kestrune", "Kestrune"},
        {"orvanta.mordane", "mordane"},
        {"orvanta.abaco", "\xC3\x81" "baco"},         // Á precomposed
        {"orvanta.abaco-decomposed", "A\xCC\x81" "baco"},  // A + combining acute
        {"orvanta.zeta", "Zeta"},
    };
    // A product without a known name is shown by its id, as "orvanta.unknown" is below.
    auto name = [&names](const std::string& id) {
        auto found = names.find(id);
        return found == names.end() ? id : found->second;
    };
    // Seven targets in mixed order give five names: the two Kestrune formats share an id, and the
    // two spellings of Ábaco are canonically equivalent.
    PluginUpdateRelease release = row("Orvanta Bundle", {target("orvanta.mordane"), target("orvanta.kestrune", "AU"),
                                                        target("orvanta.kestrune", "VST3"), target("orvanta.zeta"),
                                                        target("orvanta.abaco"), target("orvanta.abaco-decomposed"),
                                                        target("orvanta.unknown")})
                                      .release;
    // The message opens with the release's name, not its id, so the two are made different.
    release.name = "Orvanta Complete";
    // Capitals before small letters, accented letters after both, as plain
    // scalar values order them; names the user would read as one appear once.
    EXPECT_EQ(ManagerInstallFlow::alertMessage(release, name),
              "Orvanta Complete\nKestrune, Zeta, mordane, orvanta.unknown, \xC3\x81" "baco");
}

TEST(ManagerUpdateRowTexts, ComposeTheTargetAndPackageLines) {
    PluginUpdateInstalled item{target("orvanta.kestrune"), PluginUpdateState::update, "1.2.0", "120"};
    EXPECT_EQ(ManagerUpdateRowTexts::installed(item), "1.2.0 (120)");
    // A missing build leaves the parentheses empty and does not drop the line.
    item.build.reset();
    EXPECT_EQ(ManagerUpdateRowTexts::installed(item), "1.2.0 ()");
    item.version.reset();
    item.state = PluginUpdateState::missing;
    EXPECT_EQ(ManagerUpdateRowTexts::installed(item), std::nullopt);
    // The offered line takes version and build from the target, so clearing the installed ones
    // does not affect it.
    EXPECT_EQ(ManagerUpdateRowTexts::offered(item.target), "→ 1.3.0 (130)");
    EXPECT_EQ(ManagerUpdateRowTexts::package(row("r", {}).release, "1.5 MB"), "Pacote 1.3.0 · 1.5 MB");
}

}  // namespace
