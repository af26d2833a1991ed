// What the organizer extracts itself, into a folder private to it from the
// moment it made it, goes whatever modes its folders were archived with:
// the check copy of each new backup, and a restore's extraction that never
// reached its swap, in the run itself and at the next run after a kill.
// Nobody else could ever reach into such a folder, so nothing in it can
// have been brought in from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "platform/Rename.h"
#include "support/AccessAcl.h"
#include "updates/PluginUpdateFiles.h"

namespace {

using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::FaultyFiles;
using organizer_test::inStagingFolder;
using organizer_test::isStagingFolder;
using organizer_test::issueOf;
using organizer_test::leftovers;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
namespace fs = std::filesystem;

// Another copy of `e` arrives at its legacy place as the restored bundle is
// flushed in the staging folder, so a restore then stops before its swap.
void arriveBeforeTheSwap(FaultyFiles& files, const OrganizerTree& tree, const InstalledPluginOrganizer::Entry& e) {
    files.beforeSync = [&tree, &e, arrived = false](const std::string& path) mutable {
        if (arrived || !inStagingFolder(path)) return;
        arrived = true;
        tree.legacy(e, {e.identifier, "2.0", "1", "arrived"});
    };
}

TEST(OrganizerOwnExtraction, TheCheckCopiesOfCopiesWithFoldersOpenToAllGo) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    for (std::size_t index : {0, 1, 3, 5, 8}) tree.openInside(tree.legacy(entry(index), {entry(index).identifier}));
    auto organizer = tree.organizer();
    EXPECT_EQ(organizer.apply(organizer.preview().token()), 5);
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
    organizer_test::expectNoPartialBackup(tree, "after the organize");
}

TEST(OrganizerOwnExtraction, ACheckCopyAKilledRunLeftGoesAtTheNextRun) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    tree.openInside(tree.legacy(entry(0), {entry(0).identifier}));
    auto files = std::make_shared<FaultyFiles>();
    auto organizer = tree.organizer(files);
    const std::string token = organizer.preview().token();
    ASSERT_TRUE(organizer_test::runKilledBefore(
        *files, [](const std::string& path) { return path.ends_with("/Verification"); },
        [&] { organizer.apply(token); }))
        << "the run was not stopped there";
    ASSERT_EQ(leftovers(tree).size(), 1u) << "the check copy was not left";

    EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure");
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(tree.real("/Applications/Orvanta/Audio Units/" + entry(0).name)));
}

// A restore stopped after it extracted a backup whose folders are open to
// all, before its swap: refused in the run, or killed once it named its
// extraction and cleared at the next run, whose restore then goes ahead.
TEST(OrganizerOwnExtraction, ARestoreStoppedBeforeItsSwapLeavesNoExtraction) {
    ORGANIZER_REQUIRES_ROOT();
    for (bool killed : {false, true}) {
        const std::string what = killed ? "killed" : "refused";
        OrganizerTree tree;
        const auto& e = entry(7);
        auto open = [&tree](const std::string& bundle) { tree.openInside(bundle); };
        const std::string id =
            organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"}, "", open);
        auto files = std::make_shared<FaultyFiles>();
        auto organizer = tree.organizer(files);
        const std::string token = organizer.listBackups().at(0).token;
        if (killed) {
            // As the staging folder itself is first flushed: both marks
            // written, the extraction named.
            ASSERT_TRUE(organizer_test::runKilledBefore(*files, isStagingFolder,
                                                        [&] { organizer.restoreBackup(id, token); },
                                                        organizer_test::KilledBefore::flush))
                << what << ": the run was not stopped there";
            ASSERT_EQ(leftovers(tree).size(), 1u) << what << ": no staging folder was left";
        } else {
            arriveBeforeTheSwap(*files, tree, e);
            EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, token); }),
                      "O destino ou backup mudou. Confira a lista novamente.")
                << what;
            files->beforeSync = nullptr;
            EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << what;
            fs::remove_all(tree.real("/Applications/" + e.name));
        }
        EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, organizer.listBackups().at(0).token); }), "no failure")
            << what << ": the next restore";
        EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << what;
    }
}

// A new backup whose check fails after its check copy was extracted,
// with folders open to all: the run removes the copy with the backup it
// gave up, and leaves nothing of it for a later run.
TEST(OrganizerOwnExtraction, TheCheckCopyOfABackupThatFailsGoesInThatRun) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const auto& e = entry(0);
    const std::string legacy = tree.legacy(e, {e.identifier});
    tree.openInside(legacy);
    const auto digest = tree.digest(legacy);
    auto archiver = std::make_shared<organizer_test::FaultyArchiver>();
    archiver->afterExtract = [&e](const std::string&, const std::string& destination) {
        std::ofstream(destination + "/" + e.name + "/Contents/Resources/payload.txt", std::ios::app) << "changed";
    };
    auto configuration = tree.configuration();
    configuration.archiver = archiver;
    InstalledPluginOrganizer organizer(configuration);
    int moved = -1;
    const std::string message = issueOf([&] { moved = organizer.apply(organizer.preview().token()); });
    EXPECT_TRUE(moved == 0 || message.find("não conferiu") != std::string::npos) << message;
    EXPECT_EQ(tree.digest(legacy), digest) << "the copy moved";
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
    EXPECT_EQ(organizer_test::organizerFolders(tree), std::vector<std::string>{});
}

// A restore that fails before its swap removes its staging folder by its
// name in the plug-in folder. Should someone gain write there meanwhile
// (here, an ACL), and put root's own bundle under that name, nothing of
// what stands there is taken for the restore's own: the bundle stays whole.
TEST(OrganizerOwnExtraction, AStagingFolderExchangedInAFolderOpenedMeanwhileIsNotEntered) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const auto& e = entry(7);
    const std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    const std::string analyzer = tree.legacy(entry(0), {entry(0).identifier});
    const auto analyzerDigest = tree.digest(analyzer);
    ASSERT_TRUE(analyzerDigest);
    auto files = std::make_shared<FaultyFiles>();
    auto organizer = tree.organizer(files);
    const std::string token = organizer.listBackups().at(0).token;
    arriveBeforeTheSwap(*files, tree, e);
    std::string exchangedWith;
    files->beforeRemove = [&](const std::string& path) {
        if (!exchangedWith.empty() || !isStagingFolder(path)) return;
        test_support::addAccessAcl(tree.real("/Applications"), "u:65533:rwx");
        platform::renameExchange(path, tree.real(analyzer));
        exchangedWith = path;
    };
    EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, token); }),
              "O destino ou backup mudou. Confira a lista novamente.");
    ASSERT_FALSE(exchangedWith.empty()) << "the staging folder was never removed";
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(exchangedWith), *analyzerDigest) << "root's bundle was entered";
}

}  // namespace
