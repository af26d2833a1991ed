// An access ACL that lets a user write to the applications folder or to the
// organized folder opens it to that user, whatever its group: organize and
// restore stop before they move or make anything there. An ACL that lets
// the user only read and search changes nothing, nor does a default ACL,
// and a file system without ACLs has none to open anything.
#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>

#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/OrganizerTree.h"
#include "support/AccessAcl.h"
#include "support/PrivateMounts.h"
#include "support/TempRoot.h"

namespace {

using organizer_test::entry;
using organizer_test::issueOf;
using organizer_test::leftovers;
using organizer_test::organizerBackup;
using organizer_test::organizerFolders;
using organizer_test::OrganizerTree;
namespace fs = std::filesystem;

const std::string audioUnits = "/Applications/Orvanta/Audio Units";

struct Case {
    // The folder given the ACL, and the backup role whose place it holds.
    std::string folder;
    std::string role;
    std::string entries;
    // A default ACL, on the folder made 0775 first (root's group may write
    // to it), rather than an access ACL.
    bool defaultAcl;
    bool refused;

    std::string what() const { return folder + " with " + (defaultAcl ? "a default ACL " : "") + entries; }
    // Gives the folder, in `tree`, its ACL.
    void apply(const OrganizerTree& tree) const {
        if (!defaultAcl) return test_support::addAccessAcl(tree.real(folder), entries);
        fs::permissions(tree.real(folder), fs::perms(0775));
        test_support::addDefaultAcl(tree.real(folder), entries);
    }
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const auto& [folder, role] : std::vector<std::pair<std::string, std::string>>{
             {"/Applications", "Applications"}, {audioUnits, "Audio Units"}}) {
        all.push_back({folder, role, "u:65533:rwx", false, true});
        all.push_back({folder, role, "u:65533:r-x", false, false});
        // A default ACL passes only to what is made in the folder later.
        all.push_back({folder, role, "u:65533:rwx", true, false});
    }
    return all;
}

TEST(OrganizerFolderCheck, AnAclThatLetsAUserWriteStopsAnOrganize) {
    ORGANIZER_REQUIRES_ROOT();
    for (const Case& c : cases()) {
        const std::string what = c.what();
        OrganizerTree tree;
        tree.makeOrganizedFolder();
        const auto& e = entry(0);
        const std::string legacy = tree.legacy(e, {e.identifier, "1.2", "3"});
        const auto digest = tree.digest(legacy);
        c.apply(tree);

        auto organizer = tree.organizer();
        int moved = -1;
        EXPECT_EQ(issueOf([&] { moved = organizer.apply(organizer.preview().token()); }), "no failure") << what;
        if (c.refused) {
            EXPECT_EQ(moved, 0) << what;
            EXPECT_EQ(tree.digest(legacy), digest) << what;
            EXPECT_FALSE(fs::exists(tree.real(audioUnits + "/" + e.name))) << what;
            EXPECT_EQ(organizerFolders(tree), std::vector<std::string>{}) << what << ": a backup was made";
        } else {
            EXPECT_EQ(moved, 1) << what;
            EXPECT_EQ(tree.digest(audioUnits + "/" + e.name), digest) << what;
        }
    }
}

TEST(OrganizerFolderCheck, AnAclThatLetsAUserWriteStopsARestore) {
    ORGANIZER_REQUIRES_ROOT();
    for (const Case& c : cases()) {
        const std::string what = c.what();
        OrganizerTree tree;
        tree.makeOrganizedFolder();
        const auto& e = entry(7);
        const std::string id = organizerBackup(tree, e, c.role, {e.identifier, "1.0", "1", "archived"});
        const std::string destination = c.folder + "/" + e.name;
        c.apply(tree);
        const auto before = test_support::treeOf(tree.real(c.folder));

        auto organizer = tree.organizer();
        const auto listed = organizer.listBackups();
        ASSERT_EQ(listed.size(), 1u) << what;
        const std::string message = issueOf([&] { organizer.restoreBackup(id, listed[0].token); });
        if (c.refused) {
            EXPECT_EQ(message, "A cópia no destino precisa de revisão antes da restauração.") << what;
            EXPECT_EQ(test_support::treeOf(tree.real(c.folder)), before) << what << ": the folder changed";
        } else {
            EXPECT_EQ(message, "no failure") << what;
            EXPECT_TRUE(tree.digest(destination).has_value()) << what;
        }
        EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << what;
    }
}

// On a file system that keeps no ACLs (ramfs; tmpfs keeps them), root's
// group writing is what it is anywhere, the installers' usual mode: the
// check accepts such a plug-in folder, and a copy moved aside whose folders
// are so goes whole.
TEST(OrganizerFolderCheck, OnAFileSystemWithoutAclsAFolderRootsGroupMayWriteToIsTrusted) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    test_support::PrivateMounts mounts;
    if (!mounts.available()) GTEST_SKIP() << "this system does not let the test mount";
    mounts.ramfs(tree.root().path());
    tree.layOut();
    acl_t none = ::acl_get_file(tree.root().path().c_str(), ACL_TYPE_ACCESS);
    ASSERT_EQ(none, nullptr) << "ramfs keeps ACLs here";
    ASSERT_EQ(errno, ENOTSUP);

    // An older legacy copy beside a newer organized one: the organize
    // retires the legacy copy, and removes it.
    const auto& e = entry(2);
    const std::string legacy = tree.legacy(e, {e.identifier, "1.0", "1", "old"});
    tree.organized(e, {e.identifier, "1.1", "1", "new"});
    for (const std::string& folder : {std::string("/Applications"), audioUnits, legacy + "/Contents"})
        fs::permissions(tree.real(folder), fs::perms(0775));
    auto organizer = tree.organizer();
    int done = -1;
    EXPECT_EQ(issueOf([&] { done = organizer.apply(organizer.preview().token()); }), "no failure");
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.real(legacy))));
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{});
}

}  // namespace
