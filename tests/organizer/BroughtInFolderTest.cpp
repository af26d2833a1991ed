// What the organizer removes as root it removes only where the owner of the
// copy could: a folder of someone else that was brought into a plug-in copy
// the organizer moved aside, or into a folder of the copy that others may
// write to, stays, with everything in it, whether the copy goes after a
// confirmed organize, with a restore's staging folder, or in the clearing
// after a killed run. Removing a copy moved aside never fails the row it
// belongs to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/BroughtIn.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "support/AccessAcl.h"

namespace {

using organizer_test::anotherUser;
using organizer_test::broughtInto;
using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::expectEveryOriginalSafe;
using organizer_test::expectNoPartialBackup;
using organizer_test::FaultyFiles;
using organizer_test::folderOf;
using organizer_test::isStagingFolder;
using organizer_test::issueOf;
using organizer_test::leftovers;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
using organizer_test::original;
using organizer_test::Original;
using organizer_test::Placed;
using organizer_test::privateFiles;
using organizer_test::thirdUser;
namespace fs = std::filesystem;

// The copies' inner folders belong to anotherUser; thirdUser owns nothing
// in them and must lose nothing.
struct Kind {
    const char* what;
    // Brings a folder into the copy at the real path `copy`, whose inner
    // folders are anotherUser's and whose own folder is root's (or, in one
    // moment, anotherUser's too).
    std::function<Placed(const std::string& copy)> place;
    // Whether the copy's owner could have removed it, so it goes.
    bool goes;
};

uid_t ownerOf(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

// A folder as broughtInto makes it, brought into a new folder `name` of
// the copy's folder `inside` with an owner, a group and a mode.
Placed broughtIntoNew(const std::string& inside, const char* name, uid_t holderOwner, gid_t holderGroup,
                      mode_t holderMode, uid_t owner, mode_t mode) {
    const std::string holder = inside + "/" + name;
    folderOf(holder, holderOwner, holderGroup, holderMode);
    return broughtInto(holder, owner, mode);
}

// Brings a folder of the copy's owner into a new folder `name` of that
// owner, with `group` and `mode`, at the copy's top.
std::function<Placed(const std::string&)> inOwnersFolder(const char* name, gid_t group, mode_t mode) {
    return [=](const std::string& copy) {
        const uid_t owner = ownerOf(copy);
        return broughtIntoNew(copy, name, owner, group, mode, owner, 0755);
    };
}

// The same in a folder of root's group with `mode`, given an ACL with
// `entries` by `addAcl`: an access ACL's mask then shows in the group bits;
// a default ACL passes only to what is made in the folder later, and lets
// nobody write to the folder itself.
std::function<Placed(const std::string&)> inOwnersFolderWithAcl(const char* name, mode_t mode,
                                                                void (*addAcl)(const std::string&, const std::string&),
                                                                const std::string& entries) {
    return [=](const std::string& copy) {
        const uid_t owner = ownerOf(copy);
        Placed placed = broughtIntoNew(copy, name, owner, 0, mode, owner, 0755);
        addAcl(copy + "/" + name, entries);
        return placed;
    };
}

// A group that is neither root's nor one this system lets write to what the
// organizer trusts: group 80, the admin group of macOS, may be any local
// group here.
constexpr gid_t macAdminGroup = 80;

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"a folder of a third user holding that user's private folder",
         [](const std::string& copy) { return broughtInto(copy + "/Contents/Resources", thirdUser, 02770); }, false},
        {"a root folder its group may write to holding a root-private folder",
         [](const std::string& copy) { return broughtInto(copy + "/Contents/Resources", 0, 02770); }, false},
        {"a folder of a third user in a root folder of the copy that others may write to",
         [](const std::string& copy) { return broughtIntoNew(copy, "Shared", 0, 0, 0777, thirdUser, 0700); }, false},
        // Whoever owns a folder that others may write to, a folder in it
        // may have been brought in by any of them.
        {"a folder of the copy's user in that user's folder that its group may write to",
         [](const std::string& copy) {
             return broughtIntoNew(copy + "/Contents/Resources", "Shared", anotherUser, thirdUser, 02775, anotherUser,
                                   0755);
         },
         false},
        // The copy's owner is root in every moment but the copy wholly of
        // one user's, where the same holds of that user.
        {"a folder of the copy's owner in its folder that anyone may write to", inOwnersFolder("Open", 0, 0777),
         false},
        {"a folder of the copy's owner in its folder that a user's group may write to",
         inOwnersFolder("Group", thirdUser, 02775), false},
        {"a folder of the copy's owner in its folder that group 80 may write to",
         inOwnersFolder("Admin", macAdminGroup, 0775), false},
        // Root's own group writing is the installers' usual mode.
        {"a folder of the copy's owner in its folder that root's group may write to",
         inOwnersFolder("Wheel", 0, 0775), true},
        // Root's group in the group bits says nothing when an ACL's mask
        // stands there.
        {"a folder of the copy's owner in its folder that an ACL lets a user write to",
         inOwnersFolderWithAcl("UserAcl", 0755, test_support::addAccessAcl, "u:" + std::to_string(thirdUser) + ":rwx"),
         false},
        {"a folder of the copy's owner in its folder that an ACL lets a group write to",
         inOwnersFolderWithAcl("GroupAcl", 0755, test_support::addAccessAcl, "g:" + std::to_string(thirdUser) + ":rwx"),
         false},
        {"a folder of the copy's owner in its folder that an ACL lets a user read",
         inOwnersFolderWithAcl("ReadAcl", 0755, test_support::addAccessAcl, "u:" + std::to_string(thirdUser) + ":r-x"),
         true},
        {"a folder of the copy's owner in its folder that root's group may write to, with a default ACL naming a user",
         inOwnersFolderWithAcl("DefaultAcl", 0775, test_support::addDefaultAcl,
                               "u:" + std::to_string(thirdUser) + ":rwx"),
         true},
        {"a folder of the copy's user in that user's folder that root's group may write to",
         [](const std::string& copy) {
             return broughtIntoNew(copy + "/Contents/Resources", "Wheel", anotherUser, 0, 02775, anotherUser, 0700);
         },
         true},
        {"a folder of the copy's own user, read-only, holding one closed to all",
         [](const std::string& copy) {
             const std::string folder = copy + "/Contents/Resources/brought";
             folderOf(folder, anotherUser, 0700);
             auto files = privateFiles(folder + "/closed", anotherUser);
             EXPECT_EQ(::chmod((folder + "/closed").c_str(), 0), 0);
             EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
             return Placed{folder, files};
         },
         true},
    };
    return all;
}

// Makes a scene whose copies' inner folders are anotherUser's, runs it with
// `place` called on the copy right before the organizer removes it, and
// returns the message of the run that removes it.
using MomentRun = std::function<std::string(OrganizerTree&, const std::shared_ptr<FaultyFiles>&,
                                            const std::function<void(const std::string&)>& place)>;

// Where the organizer removes a copy it moved aside.
struct Moment {
    // The test case's name.
    const char* name;
    const char* what;
    MomentRun run;
};

// An older legacy copy of container 2 beside a newer organized one: the
// organize retires the legacy copy.
void retiringScene(OrganizerTree& tree) {
    const auto& e = entry(2);
    const std::string legacy = tree.legacy(e, {e.identifier, "1.0", "1", "old"});
    tree.organized(e, {e.identifier, "1.1", "1", "new"});
    tree.giveInsideTo(legacy, anotherUser);
}

// A restore over a copy in place, which then goes with the staging folder;
// the copy's own folder is root's, or, `wholly`, its user's too by then.
MomentRun restoring(bool wholly) {
    return [wholly](OrganizerTree& tree, const std::shared_ptr<FaultyFiles>& files, const auto& place) {
        const auto& e = entry(7);
        const std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
        const std::string current = tree.legacy(e, {e.identifier, "1.1", "1", "current"});
        tree.giveInsideTo(current, anotherUser);
        files->beforeRemove = [&place, &e, wholly](const std::string& path) {
            if (!isStagingFolder(path)) return;
            const std::string former = path + "/" + e.name;
            // A copy of a user's own is blocked in place; given away here,
            // it is one once the swap has put it aside.
            if (wholly) {
                EXPECT_EQ(::lchown(former.c_str(), anotherUser, anotherUser), 0);
            }
            place(former);
        };
        auto organizer = tree.organizer(files);
        std::string result;
        for (const auto& listed : organizer.listBackups())
            if (listed.id == id) result = organizer.restoreBackup(listed.id, listed.token);
        EXPECT_EQ(result, "AU restaurado. A cópia anterior do destino também foi guardada em backup.");
        return std::string(result.empty() ? "not restored" : "no failure");
    };
}

const std::vector<Moment>& moments() {
    static const std::vector<Moment> all = {
        {"RetiredCopy", "the retired copy after a confirmed organize",
         [](OrganizerTree& tree, const std::shared_ptr<FaultyFiles>& files, const auto& place) {
             retiringScene(tree);
             files->beforeRemove = [&place](const std::string& path) {
                 if (path.ends_with("/Retired")) place(path);
             };
             auto organizer = tree.organizer(files);
             return issueOf([&] { EXPECT_EQ(organizer.apply(organizer.preview().token()), 1); });
         }},
        {"StagedCopy", "the former copy in a restore's staging folder", restoring(false)},
        {"StagedCopyOfOneUser", "the former copy, wholly of one user, in a restore's staging folder",
         restoring(true)},
        {"LeftoverOfAKilledRun", "the retired copy a killed organize left, in the next run's clearing",
         [](OrganizerTree& tree, const std::shared_ptr<FaultyFiles>& files, const auto& place) {
             retiringScene(tree);
             auto organizer = tree.organizer(files);
             const std::string token = organizer.preview().token();
             // Stopped as a kill stops it, right after the copy moved aside.
             EXPECT_TRUE(organizer_test::runKilledBefore(
                 *files, [](const std::string& path) { return path.ends_with("/Retired"); },
                 [&] { organizer.apply(token); }))
                 << "the run was not stopped there";
             bool placed = false;
             for (const std::string& folder : organizer_test::organizerFolders(tree))
                 if (fs::exists(folder + "/Retired")) {
                     place(folder + "/Retired");
                     placed = true;
                 }
             EXPECT_TRUE(placed) << "no retired copy was left";
             return issueOf([&] { organizer.apply(organizer.preview().token()); });
         }},
        {"LeftoverOfAKilledRestore",
         "the former copy a restore killed right after its swap left, in the next run's clearing",
         [](OrganizerTree& tree, const std::shared_ptr<FaultyFiles>& files, const auto& place) {
             const auto& e = entry(7);
             const std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
             tree.giveInsideTo(tree.legacy(e, {e.identifier, "1.1", "1", "current"}), anotherUser);
             auto organizer = tree.organizer(files);
             const std::string token = organizer_test::tokenOf(organizer, id);
             EXPECT_TRUE(organizer_test::runKilledBefore(*files, isStagingFolder,
                                                         [&] { organizer.restoreBackup(id, token); }))
                 << "the run was not stopped there";
             bool placed = false;
             for (const std::string& staging : organizer_test::stagingFolders(tree, "/Applications")) {
                 place(staging + "/" + e.name);
                 placed = true;
             }
             EXPECT_TRUE(placed) << "no staging folder was left";
             return issueOf([&] { organizer.apply(organizer.preview().token()); });
         }},
    };
    return all;
}

// Root, removing a copy moved aside whose inner folders are another user's,
// goes only where that user could: a folder the user could not remove stays
// whole, with the folders that hold it, and so does any folder in a folder
// that others besides its owner and root's group may write to; the run
// succeeds. A folder of the user goes, whatever its own modes. Later runs try
// again, and go on.
class OrganizerRemovalOf : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OrganizerRemovalOf, ABroughtInFolderGoesOnlyWhereTheCopysOwnerCouldRemoveIt) {
    ORGANIZER_REQUIRES_ROOT();
    const Moment& moment = moments().at(GetParam());
    for (const Kind& kind : kinds()) {
        const std::string what = std::string(kind.what) + ", brought into " + moment.what;
        OrganizerTree tree;
        auto files = std::make_shared<FaultyFiles>();
        std::optional<Placed> placed;
        const std::string message = moment.run(tree, files, [&](const std::string& copy) {
            if (!placed) placed = kind.place(copy);
        });
        files->beforeRemove = nullptr;
        EXPECT_EQ(message, "no failure") << what;
        ASSERT_TRUE(placed) << what << ": the copy was never removed";
        if (kind.goes) {
            for (const std::string& file : placed->files)
                EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << what << ": " << file;
        } else {
            organizer_test::expectStillThere(*placed, what);
        }
        EXPECT_EQ(fs::exists(placed->folder), !kind.goes) << what;

        auto organizer = tree.organizer(files);
        EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure")
            << what << ": the next run";
        if (kind.goes) {
            EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << what;
        } else {
            for (const std::string& file : placed->files) EXPECT_TRUE(fs::exists(file)) << what << ": " << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachMoment, OrganizerRemovalOf, ::testing::Range<std::size_t>(0, moments().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(moments().at(info.param).name);
                         });

// A fault while the copy moved aside is removed does not fail its row: the
// organize reports it done and carries out the rows after it, and the next
// run clears what was left.
TEST(OrganizerRemoval, AFaultRemovingARetiredCopyLeavesItForTheNextRun) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    std::vector<Original> originals;
    // Container 0 moves, container 2 retires its legacy copy, then container
    // 3 swaps and retires one.
    for (const auto& [index, atLegacy, layout] : std::vector<std::tuple<std::size_t, bool, BundleLayout>>{
             {0, true, {entry(0).identifier, "1.2", "3", "move"}},
             {2, true, {entry(2).identifier, "1.0", "1", "old"}},
             {2, false, {entry(2).identifier, "1.1", "1", "new"}},
             {3, true, {entry(3).identifier, "2.0", "1", "new"}},
             {3, false, {entry(3).identifier, "1.5", "1", "old"}},
         }) {
        const std::string path = atLegacy ? tree.legacy(entry(index), layout) : tree.organized(entry(index), layout);
        originals.push_back(original(tree, path, layout));
    }
    auto files = std::make_shared<FaultyFiles>();
    files->beforeRemove = [](const std::string& path) {
        if (path.ends_with("/Retired")) throw std::system_error(EIO, std::generic_category(), "injected");
    };
    auto organizer = tree.organizer(files);
    int done = 0;
    EXPECT_EQ(issueOf([&] { done = organizer.apply(organizer.preview().token()); }), "no failure");
    EXPECT_EQ(done, 3);
    EXPECT_EQ(organizer.preview().actionable(), 0);
    EXPECT_EQ(leftovers(tree).size(), 2u) << "each retired copy stays";
    expectEveryOriginalSafe(tree, originals, "after the fault");

    files->beforeRemove = nullptr;
    EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure");
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
    expectNoPartialBackup(tree, "the next run");
    expectEveryOriginalSafe(tree, originals, "the next run");
}

}  // namespace
