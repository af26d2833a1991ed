/*
 * Checks how the application decides whether its privileged screens may be used. The facts are
 * production build, signature, bundle path and presence of the uninstall script: ready judges a
 * filled set of them, and gather collects them from replaceable sources and stops at the first one
 * that fails. Call counters show the order, with production before signature and signature before
 * path. A temporary root takes the place of the real file system, so the outcome does not depend
 * on what is installed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "organizer/ManagerPrivilegedReadiness.h"
#include "support/TempRoot.h"

namespace {

using ManagerPrivilegedReadiness::gather;
using ManagerPrivilegedReadiness::ready;
using ManagerPrivilegedReadiness::Sources;
using Screen = ManagerPrivilegedScreen;

// The path is compared exactly. A different letter case or a trailing slash already makes the
// screens not ready, as the cases below show.
constexpr char installed[] = "/Applications/Orvanta Manager.app";
constexpr char helper[] = "/Applications/Orvanta Manager.app/Contents/Resources/UninstallPlugins.command";

// The values follow the field order of the struct. Three of them are booleans, so a changed field
// order would still compile and silently give these values to other facts.
ManagerPrivilegedFacts allHold() { return {true, true, installed, true}; }

TEST(ManagerPrivilegedReadiness, EachFactFailingAloneMakesTheScreenNotReady) {
    struct Case {
        const char* what;
        ManagerPrivilegedFacts facts;
        bool uninstall;
        bool organizer;
    };
    // Starts from facts that all hold and applies one change, so a case that is not ready can be
    // blamed on that single fact.
    auto with = [](auto change) {
        ManagerPrivilegedFacts facts = allHold();
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"everything holds", allHold(), true, true},
        {"not production", with([](auto& f) { f.production = false; }), false, false},
        {"signature fails", with([](auto& f) { f.signature = false; }), false, false},
        {"another folder", with([](auto& f) { f.bundlePath = "/Users/u/Downloads/Orvanta Manager.app"; }), false,
         false},
        {"another name", with([](auto& f) { f.bundlePath = "/Applications/Orvanta Manager 2.app"; }), false, false},
        {"letter case only", with([](auto& f) { f.bundlePath = "/Applications/orvanta manager.app"; }), false,
         false},
        {"trailing slash", with([](auto& f) { f.bundlePath = std::string(installed) + "/"; }), false, false},
        {"empty path", with([](auto& f) { f.bundlePath.clear(); }), false, false},
        // The organizer screens never look for the uninstall script.
        {"script missing", with([](auto& f) { f.helperPresent = false; }), false, true},
    };
    for (const auto& c : cases) {
        // Both screens are judged for each case because they differ in one fact: a missing script
        // stops the uninstall screen and leaves the organizer ready.
        EXPECT_EQ(ready(Screen::uninstall, c.facts), c.uninstall) << c.what;
        EXPECT_EQ(ready(Screen::organizer, c.facts), c.organizer) << c.what;
    }
}

struct Counting {
    int signatureCalls = 0;
    int pathCalls = 0;
};

// The counters are captured by reference, so the Counting object must outlive the returned
// sources. Signature and path are captured by value because the parameters are gone by the time
// gather calls the functions.
Sources sources(Counting& counts, bool production, bool signature, std::string path,
                platform::FileSystemRoot root) {
    Sources s;
    s.production = production;
    s.signature = [&counts, signature] {
        ++counts.signatureCalls;
        return signature;
    };
    s.bundlePath = [&counts, path] {
        ++counts.pathCalls;
        return path;
    };
    s.root = std::move(root);
    return s;
}

TEST(ManagerPrivilegedReadiness, GatheringStopsAtTheFirstFailingFact) {
    test_support::TempRoot tree;
    platform::FileSystemRoot root(tree.path());
    // The script exists from the start, so its absence cannot be the reason for the refusals that
    // follow.
    tree.write(helper, "#!/bin/sh\n");

    Counting notProduction;
    // Signature and path would both pass here. The production flag alone is false, and both
    // counters staying at 0 shows that it is tested first.
    auto facts = gather(Screen::uninstall, sources(notProduction, false, true, installed, root));
    EXPECT_FALSE(ready(Screen::uninstall, facts));
    // The signature check hashes the executable: not asked for a build that
    // could never be ready.
    EXPECT_EQ(notProduction.signatureCalls, 0);
    EXPECT_EQ(notProduction.pathCalls, 0);

    Counting unsigned_;
    facts = gather(Screen::organizer, sources(unsigned_, true, false, installed, root));
    EXPECT_FALSE(ready(Screen::organizer, facts));
    // The signature was asked once and failed, and the path was not asked afterwards, which fixes
    // the order of these two.
    EXPECT_EQ(unsigned_.signatureCalls, 1);
    EXPECT_EQ(unsigned_.pathCalls, 0);

    Counting good;
    facts = gather(Screen::uninstall, sources(good, true, true, installed, root));
    EXPECT_TRUE(ready(Screen::uninstall, facts));
    EXPECT_TRUE(facts.helperPresent);
    // Each gathering checks afresh: nothing is remembered.
    facts = gather(Screen::organizer, sources(good, true, true, installed, root));
    EXPECT_TRUE(ready(Screen::organizer, facts));
    // Two gatherings with the same counters give 1 + 1 = 2 calls. A remembered signature result
    // would leave this at 1.
    EXPECT_EQ(good.signatureCalls, 2);
}

TEST(ManagerPrivilegedReadiness, TheUninstallScriptMustExistInTheInstalledBundle) {
    test_support::TempRoot tree;
    platform::FileSystemRoot root(tree.path());
    Counting counts;

    // The tree is still empty, so the script is the one fact that fails. The organizer screen is
    // ready with the very same sources.
    auto facts = gather(Screen::uninstall, sources(counts, true, true, installed, root));
    EXPECT_FALSE(facts.helperPresent);
    EXPECT_FALSE(ready(Screen::uninstall, facts));
    EXPECT_TRUE(ready(Screen::organizer, gather(Screen::organizer, sources(counts, true, true, installed, root))));

    // A link to nothing is no script.
    tree.makeFolder("/Applications/Orvanta Manager.app/Contents/Resources");
    // The target "missing" is relative to the Resources folder, where no such file exists. The
    // link itself does exist, so a check that did not follow links would wrongly accept it.
    ASSERT_EQ(::symlink("missing", root.resolve(helper).c_str()), 0);
    EXPECT_FALSE(ready(Screen::uninstall, gather(Screen::uninstall, sources(counts, true, true, installed, root))));
    // Removed so that the write below creates an ordinary file at this path.
    ASSERT_EQ(::unlink(root.resolve(helper).c_str()), 0);

    tree.write(helper, "#!/bin/sh\n");
    // Nothing but the script has changed since the first refusal, so its presence is what makes
    // the screen ready.
    EXPECT_TRUE(ready(Screen::uninstall, gather(Screen::uninstall, sources(counts, true, true, installed, root))));
}

TEST(ManagerPrivilegedReadiness, TheBuildTreeIsNotTheInstalledApplication) {
    // This test program runs from the build folder, never from
    // "/Applications/Orvanta Manager.app", and a development build carries
    // no signed profile.
    auto facts = gather(Screen::organizer, ManagerPrivilegedReadiness::application());
    EXPECT_FALSE(ready(Screen::organizer, facts));
}

}  // namespace
