/*
 * Checks the rules that turn a release and the inspected state of its targets into a row: its
 * action text, whether it can be acted on, which row is offered next and how rows are sorted. It
 * then checks the reasons for which a release is refused on a given system, and how version texts
 * are read from a bundle's Info.plist. The row tests build their input through the release and row
 * helpers, while the bundle test writes real files into a temporary folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"
#include "support/ManifestSigner.h"
#include "support/TempRoot.h"
#include "updates/ManagerBundleVersion.h"
#include "updates/ManagerUpdateCompatibility.h"
#include "updates/ManagerUpdateRow.h"

namespace {

using State = PluginUpdateState;
constexpr State missing = State::missing;
constexpr State current = State::current;
constexpr State update = State::update;
constexpr State newer = State::newer;
constexpr State blocked = State::blocked;

// The index ends up in the release id, so index 2 gives "echo-2", which is how later tests
// recognise a row after choosing or sorting. The name is set separately and may repeat.
PluginUpdateRelease release(int index, std::size_t targets, const std::string& name = "Orvanta Echo") {
    nlohmann::json json = test_support::sampleRelease(index, static_cast<int>(targets));
    json["name"] = name;
    return json.get<PluginUpdateRelease>();
}

// Pairs state i with target i. The release is made with exactly as many targets as there are
// states, which keeps the index below within range; an empty list gives a row with nothing
// installed.
ManagerUpdateRow row(int index, std::vector<State> states, const std::string& name = "Orvanta Echo") {
    ManagerUpdateRow result{release(index, states.size(), name), {}};
    for (std::size_t i = 0; i < states.size(); ++i)
        result.installed.push_back(PluginUpdateInstalled{result.release.targets[i], states[i], std::nullopt, std::nullopt});
    return result;
}

bool always(const PluginUpdateRelease&) { return true; }

TEST(ManagerUpdateRow, ActionAndActionableFollowTheInspectedStates) {
    struct Case {
        std::vector<State> states;
        std::string action;
        bool actionable;
    };
    // The cases fix a precedence. One blocked target decides the text whatever the others are,
    // then one newer target does, and both make the row not actionable. After that, all current or
    // no targets at all means installed, all missing means a plain install, and the remaining
    // mixtures mean update or complete.
    const std::vector<Case> cases = {
        {{}, "Instalado", false},
        {{current}, "Instalado", false},
        {{current, current, current}, "Instalado", false},
        {{missing}, "Instalar", true},
        {{missing, missing}, "Instalar", true},
        {{missing, current}, "Atualizar / completar", true},
        {{update, current}, "Atualizar / completar", true},
        {{update}, "Atualizar / completar", true},
        {{missing, update}, "Atualizar / completar", true},
        {{missing, newer}, "Versão mais recente instalada", false},
        {{current, newer}, "Versão mais recente instalada", false},
        {{newer, blocked}, "Conferir instalação", false},
        {{blocked}, "Conferir instalação", false},
        {{missing, current, blocked}, "Conferir instalação", false},
    };
    for (const auto& item : cases) {
        ManagerUpdateRow subject = row(1, item.states);
        SCOPED_TRACE(testing::PrintToString(item.action) + " with " + std::to_string(item.states.size()) + " targets");
        EXPECT_EQ(subject.action(), item.action);
        EXPECT_EQ(subject.actionable(), item.actionable);
        EXPECT_EQ(subject.id(), subject.release.releaseId);
    }
}

TEST(ManagerUpdateRow, NextMissingPrefersTheMostMissingTargetsAndTheEarliestOnATie) {
    // A row that would also update a bundle is never chosen, however many
    // targets it would add.
    std::vector<ManagerUpdateRow> rows = {row(1, {update, missing, missing, missing}), row(2, {missing, missing}),
                                          row(3, {missing, current, missing}), row(4, {current})};
    // Row 1 has three missing targets but is out because of its update, and row 4 has none
    // missing. Rows 2 and 3 tie at two, so the earlier one wins.
    auto chosen = ManagerUpdateRow::nextMissing(rows, always);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), "echo-2");

    // Three missing targets beat two, although this row comes last: the position only settles
    // ties.
    rows.push_back(row(5, {missing, missing, missing}));
    chosen = ManagerUpdateRow::nextMissing(rows, always);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), "echo-5");
}

TEST(ManagerUpdateRow, NextMissingSkipsIncompatibleAndUntouchableRows) {
    // A newer or blocked target rules out the whole row even though another target is missing.
    // Rows without a missing target, including one without targets, have nothing to offer, so the
    // result is empty.
    std::vector<ManagerUpdateRow> rows = {row(1, {missing, newer}), row(2, {missing, blocked}), row(3, {current}),
                                          row(4, {})};
    EXPECT_FALSE(ManagerUpdateRow::nextMissing(rows, always));

    rows = {row(1, {missing}), row(2, {missing, missing})};
    EXPECT_FALSE(ManagerUpdateRow::nextMissing(rows, [](const PluginUpdateRelease&) { return false; }));
    // Row 2 would win with two missing targets, but the predicate refuses it, so the choice falls
    // to the smaller row that passes.
    auto onlyFirst = [](const PluginUpdateRelease& release) { return release.releaseId == "echo-1"; };
    EXPECT_EQ(ManagerUpdateRow::nextMissing(rows, onlyFirst)->id(), "echo-1");
}

TEST(ManagerUpdateRow, SortsByNameAsUnicodeTextKeepingTheOrderOfEqualNames) {
    // "Orvanta É" written precomposed and decomposed is the same name.
    const std::string precomposed = "Orvanta \xC3\x89lan";
    // An E followed by the combining acute accent. Compared byte by byte, this name would land
    // before "Orvanta Zeta", because E precedes Z; composed first, it equals the other spelling
    // and sorts after both plain names.
    const std::string decomposed = "Orvanta E\xCC\x81lan";
    std::vector<ManagerUpdateRow> rows = {row(1, {missing}, "Orvanta echo"), row(2, {missing}, precomposed),
                                          row(3, {missing}, "Orvanta Zeta"), row(4, {missing}, decomposed),
                                          row(5, {missing}, "Orvanta Echo")};
    // Rows 2 and 4 compare equal, so the sort must be stable to leave 2 before 4.
    ManagerUpdateRow::sort(rows);
    std::vector<std::string> ids;
    for (const auto& item : rows) ids.push_back(item.id());
    // Upper-case letters come before lower-case ones, and "É" after both.
    EXPECT_EQ(ids, (std::vector<std::string>{"echo-5", "echo-3", "echo-1", "echo-2", "echo-4"}));
}

TEST(ManagerUpdateCompatibility, WordsTheFirstReasonThatApplies) {
    // The manager version, the system version and the processor, in that order.
    ManagerUpdateCompatibility here{"1.5.0", "14.5.0", "x86_64"};
    PluginUpdateRelease armOnly = release(1, 1);
    armOnly.architectures = {"arm64"};
    armOnly.minimumOSVersion = "15.0";  // also too new: the processor text still wins
    EXPECT_FALSE(here.compatible(armOnly));
    EXPECT_EQ(here.incompatibility(armOnly), "Pacote indisponível para este processador.");

    PluginUpdateRelease needsNewerSystem = release(2, 1);
    needsNewerSystem.minimumOSVersion = "15.1";
    EXPECT_FALSE(here.compatible(needsNewerSystem));
    EXPECT_EQ(here.incompatibility(needsNewerSystem), "Requer macOS 15.1 ou posterior.");

    PluginUpdateRelease oldManager = release(3, 1);
    // Equal to the system's 14.5.0 although written with fewer parts, so the system check passes
    // and the manager version becomes the first reason: 1.4.9 is below 1.5.0.
    oldManager.minimumOSVersion = "14.5";
    oldManager.managerVersion = "1.4.9";
    EXPECT_FALSE(here.compatible(oldManager));
    EXPECT_EQ(here.incompatibility(oldManager),
              "Este pacote inclui um Manager antigo. Aguardando pacote de atualização compatível.");

    PluginUpdateRelease fine = release(4, 1);
    fine.minimumOSVersion = "13.0";
    // A release that states no manager version cannot be refused for an old one.
    fine.managerVersion.reset();
    EXPECT_TRUE(here.compatible(fine));
}

TEST(ManagerUpdateCompatibility, TheRunningSystemIsNoMacSoReleasesNeedingOneAreRefused) {
    // The system version reads as zero here, so the sample's minimum of 13.0 is out of reach. The
    // processor is checked first and has to match for this reason to appear.
    ManagerUpdateCompatibility running = ManagerUpdateCompatibility::running();
    EXPECT_EQ(running.os, "0.0.0");
    EXPECT_EQ(running.architecture, "x86_64");
    PluginUpdateRelease any = release(1, 1);
    EXPECT_FALSE(running.compatible(any));
    EXPECT_EQ(running.incompatibility(any), "Requer macOS 13.0 ou posterior.");
}

// The entries go into the dictionary verbatim, so callers must pass well-formed key and value
// elements.
std::string plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
           entries + "</dict></plist>\n";
}

TEST(ManagerBundleVersion, ReadsTheVersionTextsOrFallsBack) {
    test_support::TempRoot root;
    // The bundle object is made before its Info.plist exists, so the expected values depend on the
    // file being read later, when a version is asked for.
    platform::Bundle complete(root.makeFolder("/A.app"));
    root.write("/A.app/Contents/Info.plist",
               plist("<key>CFBundleShortVersionString</key><string>2.1.0</string>"
                     "<key>CFBundleVersion</key><string>57</string>"));
    EXPECT_EQ(ManagerBundleVersion::shortVersion(complete), "2.1.0");
    EXPECT_EQ(ManagerBundleVersion::build(complete), "57");

    // Integers are not converted to text: both values count as absent and give the same fallbacks
    // as a bundle without an Info.plist, "0.0.0" for the short version and an empty build.
    platform::Bundle notText(root.makeFolder("/B.app"));
    root.write("/B.app/Contents/Info.plist",
               plist("<key>CFBundleShortVersionString</key><integer>2</integer>"
                     "<key>CFBundleVersion</key><integer>57</integer>"));
    EXPECT_EQ(ManagerBundleVersion::shortVersion(notText), "0.0.0");
    EXPECT_EQ(ManagerBundleVersion::build(notText), "");

    platform::Bundle absent(root.makeFolder("/C.app"));
    EXPECT_EQ(ManagerBundleVersion::shortVersion(absent), "0.0.0");
    EXPECT_EQ(ManagerBundleVersion::build(absent), "");

    // The built application states the project's version.
    EXPECT_EQ(ManagerBundleVersion::shortVersion(platform::Bundle(ORVANTA_BUNDLE_DIR)), ORVANTA_MANAGER_VERSION);
}

}  // namespace
