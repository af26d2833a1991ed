// What the organizer extracts itself, into a folder private to it from the
// moment it made it, goes whatever modes its folders were archived with:
// the check copy of each new backup, and a restore's extraction that never
// reached its swap, in the run itself and at the next run after a kill.
// Nobody else could ever reach into such a folder, so nothing in it can
// have been brought in from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"

namespace {

using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::FaultyFiles;
using organizer_test::issueOf;
using organizer_test::leftovers;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
namespace fs = std::filesystem;

// Opens every folder inside the bundle at a system path to all (0777); its
// own folder stays as it is, as the organizer takes only such a copy.
void openInside(const OrganizerTree& tree, const std::string& bundle) {
    for (const auto& item : fs::recursive_directory_iterator(tree.real(bundle)))
        if (item.is_directory() && !item.is_symlink()) fs::permissions(item.path(), fs::perms(0777));
}

TEST(OrganizerOwnExtraction, TheCheckCopiesOfCopiesWithFoldersOpenToAllGo) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    for (std::size_t index : {0, 1, 3, 5, 8}) openInside(tree, tree.legacy(entry(index), {entry(index).identifier}));
    auto organizer = tree.organizer();
    EXPECT_EQ(organizer.apply(organizer.preview().token()), 5);
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
    organizer_test::expectNoPartialBackup(tree, "after the organize");
}

TEST(OrganizerOwnExtraction, ACheckCopyAKilledRunLeftGoesAtTheNextRun) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    openInside(tree, tree.legacy(entry(0), {entry(0).identifier}));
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
// all, before its swap: refused in the run, or killed and cleared at the
// next run, whose restore then goes ahead.
TEST(OrganizerOwnExtraction, ARestoreStoppedBeforeItsSwapLeavesNoExtraction) {
    ORGANIZER_REQUIRES_ROOT();
    for (bool killed : {false, true}) {
        const std::string what = killed ? "killed" : "refused";
        OrganizerTree tree;
        const auto& e = entry(7);
        auto open = [&tree](const std::string& bundle) { openInside(tree, bundle); };
        const std::string id =
            organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"}, "", open);
        auto files = std::make_shared<FaultyFiles>();
        auto organizer = tree.organizer(files);
        const std::string token = organizer.listBackups().at(0).token;
        // Inside the staging folder: the restored bundle is flushed there
        // before the swap, and the restore's first removal there comes
        // before it too.
        auto inStaging = [](const std::string& path) {
            return fs::path(path).parent_path().filename().string().starts_with(".ov-restore-");
        };
        if (killed) {
            ASSERT_TRUE(organizer_test::runKilledBefore(*files, inStaging, [&] { organizer.restoreBackup(id, token); }))
                << what << ": the run was not stopped there";
            ASSERT_EQ(leftovers(tree).size(), 1u) << what << ": no staging folder was left";
        } else {
            // Another copy arrives at the destination meanwhile.
            bool arrived = false;
            files->beforeSync = [&](const std::string& path) {
                if (arrived || !inStaging(path)) return;
                arrived = true;
                tree.legacy(e, {e.identifier, "2.0", "1", "arrived"});
            };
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

}  // namespace
