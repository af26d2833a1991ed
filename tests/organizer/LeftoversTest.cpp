// Clearing what killed runs left behind is a best effort: a leftover that
// cannot go stays for a later run and never stops the user's organize or
// restore, and the clearing never reaches past the organizer's own folders,
// neither into a mount nor through a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "platform/Uuid.h"
#include "support/PrivateMounts.h"
#include "support/TempRoot.h"

namespace {

using organizer_test::backups;
using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::FaultyFiles;
using organizer_test::issueOf;
using organizer_test::makePrivateFolder;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
using test_support::PrivateMounts;
using test_support::treeOf;

// A tree with a listed backup to restore, a legacy copy to organize, and a
// folder elsewhere that no run may touch.
struct Scene {
    OrganizerTree tree;
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    std::string backup;

    Scene() {
        backup = organizerBackup(tree, entry(4), "Applications", {entry(4).identifier, "1.0", "1", "archived"});
        tree.legacy(entry(0), {entry(0).identifier, "1.2", "3", "move"});
        tree.root().write("Elsewhere/kept", "not the organizer's");
    }
    InstalledPluginOrganizer organizer() const { return tree.organizer(files); }
    // The backup's own folder, as a system path.
    std::string backupFolder() const { return backups + "/" + backup.substr(0, backup.find('/')); }
    // A private folder, and any missing parent, at a system path.
    std::string privateFolder(const std::string& path) const {
        makePrivateFolder(tree.real(path));
        return path;
    }
    // The same, with a file in it.
    std::string privateFolderWithAFile(const std::string& path) const {
        tree.root().write(privateFolder(path) + "/file", "left");
        return path;
    }
    // A new organizer backup folder, private, as the organizer makes it.
    std::string newBackupFolder() const { return privateFolder(backups + "/Organizer-" + platform::randomUUID()); }
    // A backup cut off before its note in the organizer backup folder
    // `folder`: a private role folder with a partial archive. Returns the
    // role folder.
    std::string cutOffBeforeItsNote(const std::string& folder) const {
        const std::string role = privateFolder(folder + "/Applications");
        tree.root().write(role + "/original.zip", "PK cut short");
        return role;
    }
};

std::string stagingIn(const std::string& folder) { return folder + "/.ov-restore-" + platform::randomUUID(); }

// A restore, an organize, and an organize with nothing left to do: each
// goes on as if nothing had been left behind.
void expectEveryRunGoesOn(const Scene& scene, const std::string& what) {
    auto organizer = scene.organizer();
    std::string restored = "not listed";
    for (const auto& listed : organizer.listBackups())
        if (listed.id == scene.backup) restored = issueOf([&] { organizer.restoreBackup(listed.id, listed.token); });
    EXPECT_EQ(restored, "no failure") << what << ": restore";
    EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure") << what << ": organize";
    EXPECT_EQ(organizer.preview().actionable(), 0) << what;
    EXPECT_EQ(issueOf([&] { organizer.apply(organizer.preview().token()); }), "no failure")
        << what << ": organize with nothing to do";
}

// What an organizer backup folder cut off before its note holds, made
// elsewhere (to be mounted where the clearing looks): a role folder with a
// partial archive and the folder of its check. Returns the folder.
std::string unfinishedBackupElsewhere(const Scene& s) {
    const std::string placed = s.privateFolder("/Elsewhere/placed");
    s.privateFolderWithAFile(s.cutOffBeforeItsNote(placed) + "/Verification");
    return placed;
}

// A mount inside a leftover, or on it, whether a volume of its own or a
// folder of the same disk seen again (which has the disk's device number),
// is never entered: the leftover stays whole, and every run goes on.
TEST(OrganizerLeftovers, AMountInALeftoverIsNeverEnteredAndNeverStopsARun) {
    ORGANIZER_REQUIRES_ROOT();
    struct Case {
        const char* what;
        // Leaves the leftover and returns it, as a system path.
        std::function<std::string(const Scene&, PrivateMounts&)> leave;
    };
    // The leftover private, as the organizer makes it, so that only the
    // mount keeps it.
    auto sameDiskInside = [](const Scene& s, PrivateMounts& m, const std::string& left) {
        m.bind(s.tree.real("/Elsewhere"), s.tree.real(s.privateFolder(s.privateFolder(left) + "/inner")));
        return left;
    };
    const Case cases[] = {
        {"a volume in a restore's staging folder",
         [](const Scene& s, PrivateMounts& m) {
             const std::string left = s.privateFolder(stagingIn("/Applications"));
             m.tmpfs(s.tree.real(s.privateFolder(left + "/inner")));
             s.tree.root().write(left + "/inner/on-the-volume", "kept");
             return left;
         }},
        {"a folder of the same disk in a restore's staging folder",
         [&](const Scene& s, PrivateMounts& m) { return sameDiskInside(s, m, stagingIn("/Applications")); }},
        {"a restore's staging folder that is a folder of the same disk",
         [](const Scene& s, PrivateMounts& m) {
             s.tree.root().makeFolder("/Applications/Orvanta/Audio Units");
             const std::string left = s.privateFolder(stagingIn("/Applications/Orvanta/Audio Units"));
             std::filesystem::permissions(s.tree.real("/Elsewhere"), std::filesystem::perms(0700));
             m.bind(s.tree.real("/Elsewhere"), s.tree.real(left));
             return left;
         }},
        {"a folder of the same disk in a backup's check folder",
         [&](const Scene& s, PrivateMounts& m) {
             return sameDiskInside(s, m, backups + "/" + s.backup + "/Verification");
         }},
        {"a folder of the same disk in a backup cut off before its note",
         [&](const Scene& s, PrivateMounts& m) {
             return sameDiskInside(s, m, s.cutOffBeforeItsNote(s.newBackupFolder()));
         }},
        {"a folder of the same disk in a retired copy",
         [&](const Scene& s, PrivateMounts& m) {
             return sameDiskInside(s, m, s.backupFolder() + "/Retired/" + entry(4).name);
         }},
        // A folder the clearing finds by name that is a mount point is
        // neither entered nor the parent of a deeper removal: what the
        // mounted place holds stays, though it looks unfinished.
        {"an organizer backup folder that is a folder of the same disk",
         [&](const Scene& s, PrivateMounts& m) {
             const std::string left = s.newBackupFolder();
             m.bind(s.tree.real(unfinishedBackupElsewhere(s)), s.tree.real(left));
             return left;
         }},
        {"a role folder that is a folder of the same disk",
         [&](const Scene& s, PrivateMounts& m) {
             const std::string left = s.privateFolder(s.newBackupFolder() + "/Applications");
             m.bind(s.tree.real(unfinishedBackupElsewhere(s) + "/Applications"), s.tree.real(left));
             return left;
         }},
    };
    for (const auto& c : cases) {
        Scene scene;
        PrivateMounts mounts;
        if (!mounts.available()) GTEST_SKIP() << "this system does not let the test mount";
        const std::string left = c.leave(scene, mounts);
        const auto leftBefore = treeOf(scene.tree.real(left));
        const auto elsewhereBefore = treeOf(scene.tree.real("/Elsewhere"));

        expectEveryRunGoesOn(scene, c.what);

        EXPECT_EQ(treeOf(scene.tree.real(left)), leftBefore) << c.what;
        EXPECT_EQ(treeOf(scene.tree.real("/Elsewhere")), elsewhereBefore) << c.what;
    }
}

// A staging, organizer backup or check folder open to other users was not
// made by the organizer, which makes them private: it stays as it is, with
// everything in it, and every run goes on.
TEST(OrganizerLeftovers, AFolderOpenToOtherUsersWasNotTheOrganizersAndStays) {
    ORGANIZER_REQUIRES_ROOT();
    struct Case {
        const char* what;
        // Leaves the folder, private, and returns it, as a system path.
        std::function<std::string(const Scene&)> leave;
    };
    const Case cases[] = {
        {"a restore's staging folder",
         [](const Scene& s) { return s.privateFolderWithAFile(stagingIn("/Applications")); }},
        {"an organizer backup folder holding a backup cut off before its note",
         [](const Scene& s) {
             const std::string folder = s.newBackupFolder();
             s.cutOffBeforeItsNote(folder);
             return folder;
         }},
        {"a backup's check folder",
         [](const Scene& s) { return s.privateFolderWithAFile(backups + "/" + s.backup + "/Verification"); }},
    };
    const struct {
        std::filesystem::perms mode;
        const char* open;
    } openings[] = {
        {std::filesystem::perms(0750), ", open to the group"},
        {std::filesystem::perms(0705), ", open to others"},
    };
    for (const auto& c : cases) {
        for (const auto& opening : openings) {
            const std::string what = c.what + std::string(opening.open);
            Scene scene;
            const std::string left = c.leave(scene);
            std::filesystem::permissions(scene.tree.real(left), opening.mode);
            const auto leftBefore = treeOf(scene.tree.real(left));

            expectEveryRunGoesOn(scene, what);

            EXPECT_EQ(treeOf(scene.tree.real(left)), leftBefore) << what;
        }
    }
}

// A leftover the system refuses to remove (busy, on a read-only volume, an
// immutable item) stays for a later run; no system error of the clearing
// reaches the user, and every run goes on.
TEST(OrganizerLeftovers, ALeftoverTheSystemKeepsNeverStopsARun) {
    ORGANIZER_REQUIRES_ROOT();
    for (int error : {EBUSY, EROFS, EPERM}) {
        const std::string what = std::system_category().message(error);
        Scene scene;
        std::vector<std::string> left = {
            stagingIn("/Applications"),
            backups + "/" + scene.backup + "/Verification",
            scene.newBackupFolder() + "/Applications",
            scene.backupFolder() + "/Retired/" + entry(4).name,
        };
        for (const auto& folder : left) scene.privateFolderWithAFile(folder);
        left.back() = scene.backupFolder() + "/Retired";
        std::vector<std::string> refused;
        scene.files->beforeRemoveLeftover = [&](const std::string& path) {
            refused.push_back(path);
            throw std::system_error(error, std::generic_category(), path);
        };

        expectEveryRunGoesOn(scene, what);

        EXPECT_FALSE(refused.empty()) << what;
        for (const auto& folder : left)
            EXPECT_TRUE(test_support::entryExists(scene.tree.real(folder))) << what << ": " << folder;
    }
}

}  // namespace
