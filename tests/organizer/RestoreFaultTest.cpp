// Restore under faults: what reaches the disk before the swap, a destination
// or backup that changes while the restore runs, and a run killed at every
// step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "organizer/SmallVolume.h"
#include "support/TempRoot.h"

namespace {

using organizer_test::backups;
using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::expectEveryOriginalSafe;
using organizer_test::expectNoPartialBackup;
using organizer_test::expectTheNextRunClearsUp;
using organizer_test::FaultyArchiver;
using organizer_test::FaultyFiles;
using organizer_test::issueOf;
using organizer_test::killedExit;
using organizer_test::leftovers;
using organizer_test::listedBackups;
using organizer_test::organizerBackup;
using organizer_test::OrganizerTree;
using organizer_test::original;
using organizer_test::runKilledAt;
using organizer_test::SmallVolume;
using organizer_test::Original;
using Entry = InstalledPluginOrganizer::Entry;
namespace fs = std::filesystem;

// One backup of a container at its legacy place, and, when asked, another
// copy of it standing there now, which a restore archives and then swaps
// out; with `openInside`, every folder inside both bundles is open to all.
struct RestoreTree {
    OrganizerTree tree;
    const Entry& e = entry(7);
    const std::string destination = "/Applications/" + e.name;
    std::string id;
    std::optional<Original> current;
    std::string archivedDigest;
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    std::shared_ptr<FaultyArchiver> archiver = std::make_shared<FaultyArchiver>();

    explicit RestoreTree(bool copyInPlace, bool openInside = false) {
        BundleLayout archived(e.identifier, "1.0", "1", "archived");
        auto opened = [this, openInside](const std::string& bundle) {
            if (openInside) tree.openInside(bundle);
        };
        id = organizerBackup(tree, e, "Applications", archived, "", opened);
        archivedDigest = organizer_test::archivedDigest(tree, e, archived, opened);
        if (copyInPlace) {
            BundleLayout layout(e.identifier, "1.1", "1", "current");
            opened(tree.legacy(e, layout));
            current = original(tree, destination, layout);
        }
    }
    InstalledPluginOrganizer organizer() const { return tree.organizer(files, archiver); }
    std::string token() const {
        std::string token = organizer_test::tokenOf(tree.organizer(), id);
        if (token.empty()) ADD_FAILURE() << id << " is not listed";
        return token;
    }
    std::string zip() const { return tree.real(backups + "/" + id + "/original.zip"); }
};

// Every extracted file and folder is flushed before the swap puts the
// restored bundle in place, into an empty place as over a copy.
TEST(OrganizerRestore, FlushesEveryRestoredFileAndFolderBeforeTheSwap) {
    ORGANIZER_REQUIRES_ROOT();
    for (bool copyInPlace : {false, true}) {
        const std::string what = copyInPlace ? "over a copy" : "into an empty place";
        RestoreTree r(copyInPlace);
        std::vector<std::string> synced;
        std::vector<std::string> renamed;
        std::size_t syncedBeforeTheMove = 0;
        r.files->beforeSync = [&synced](const std::string& path) { synced.push_back(path); };
        r.files->beforeRename = [&](const std::string& from, const std::string&, bool) {
            renamed.push_back(from);
            syncedBeforeTheMove = synced.size();
        };
        EXPECT_EQ(issueOf([&] { r.organizer().restoreBackup(r.id, r.token()); }), "no failure") << what;
        ASSERT_EQ(renamed.size(), 1u) << what;
        const std::string staged = renamed[0];
        const std::vector<std::string> before(synced.begin(),
                                              synced.begin() + static_cast<std::ptrdiff_t>(syncedBeforeTheMove));
        auto flushedBefore = [&before](const std::string& path) {
            return std::find(before.begin(), before.end(), path) != before.end();
        };
        EXPECT_TRUE(flushedBefore(staged)) << what << ": the bundle folder";
        std::size_t items = 0;
        for (const auto& item : fs::recursive_directory_iterator(r.tree.real(r.destination))) {
            if (item.is_symlink()) continue;
            ++items;
            const std::string relative = fs::relative(item.path(), r.tree.real(r.destination)).string();
            EXPECT_TRUE(flushedBefore(staged + "/" + relative)) << what << ": " << relative;
        }
        EXPECT_GE(items, 7u) << what;
    }
}

using Change = void (*)(RestoreTree&);

// The copy at the destination replaced by another sound one.
const Change replaced = [](RestoreTree& r) {
    fs::remove_all(r.tree.real(r.destination));
    r.tree.legacy(r.e, {r.e.identifier, "3.0", "1", "replacement"});
};
const Change removed = [](RestoreTree& r) { fs::remove_all(r.tree.real(r.destination)); };
const Change putThere = [](RestoreTree& r) { r.tree.legacy(r.e, {r.e.identifier, "3.0", "1", "newcomer"}); };
// Changed after it was signed: it no longer verifies.
const Change unverifiable = [](RestoreTree& r) {
    r.tree.root().write(r.destination.substr(1) + "/Contents/Resources/payload.txt", "tampered");
};
const Change archiveTouched = [](RestoreTree& r) {
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, r.zip().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
};
const Change noteRemoved = [](RestoreTree& r) { fs::remove(r.tree.real(backups + "/" + r.id + "/RESTORE.txt")); };
const Change otherPlace = [](RestoreTree& r) { r.tree.organized(r.e, {r.e.identifier, "3.0", "1", "elsewhere"}); };

// Where in the restore the change comes.
enum class Window {
    // After the first look at the backup and the destination, before the
    // copy in place is archived: as the staging folder is made.
    beforeArchiving,
    // After the copy in place is archived (when there is one), before the
    // swap: as the restored bundle is flushed.
    beforeTheSwap,
};

struct ChangeCase {
    const char* what;
    Window window;
    bool copyInPlace;
    Change change;
    std::string message;
};

const std::string copyChanged = "A cópia no destino mudou.";
const std::string listChanged = "O destino ou backup mudou. Confira a lista novamente.";

// A destination or backup that changes while the restore runs stops it
// before the swap, with the message that says what changed; nothing moves,
// the change stays as it was made, the backup restored from stays as it
// was, and nothing of the run is left behind.
TEST(OrganizerRestore, ADestinationOrBackupThatChangesMeanwhileIsNotSwapped) {
    ORGANIZER_REQUIRES_ROOT();
    const ChangeCase cases[] = {
        {"copy in place replaced", Window::beforeArchiving, true, replaced, copyChanged},
        {"copy in place removed", Window::beforeArchiving, true, removed, copyChanged},
        {"copy put at the empty destination", Window::beforeArchiving, false, putThere, copyChanged},
        {"copy in place made unverifiable", Window::beforeArchiving, true, unverifiable,
         "Não foi possível restaurar " + entry(7).name + ". A cópia no destino precisa de revisão antes da restauração."},
        {"archive touched", Window::beforeArchiving, true, archiveTouched, listChanged},
        {"copy put at the other place", Window::beforeArchiving, false, otherPlace, listChanged},
        {"copy in place replaced", Window::beforeTheSwap, true, replaced, listChanged},
        {"copy in place removed", Window::beforeTheSwap, true, removed, listChanged},
        {"copy put at the empty destination", Window::beforeTheSwap, false, putThere, listChanged},
        {"copy in place made unverifiable", Window::beforeTheSwap, true, unverifiable, listChanged},
        {"archive touched", Window::beforeTheSwap, false, archiveTouched, listChanged},
        {"note removed", Window::beforeTheSwap, true, noteRemoved, "Backup indisponível ou com permissões inesperadas."},
        {"copy put at the other place", Window::beforeTheSwap, true, otherPlace, listChanged},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.what) +
                                 (c.window == Window::beforeArchiving ? ", before archiving" : ", before the swap");
        RestoreTree r(c.copyInPlace);
        const std::string token = r.token();
        const std::string zipBytes = test_support::readText(r.zip());
        const std::string parent = r.tree.real("/Applications");
        bool changed = false;
        std::optional<std::string> left;  // the destination's digest right after the change
        std::vector<std::string> renamed;
        r.files->beforeSync = [&](const std::string& path) {
            const bool now = c.window == Window::beforeArchiving ? path == parent
                                                                 : path.rfind(parent + "/.ov-restore-", 0) == 0;
            if (changed || !now) return;
            changed = true;
            c.change(r);
            left = r.tree.digest(r.destination);
        };
        r.files->beforeRename = [&renamed](const std::string& from, const std::string&, bool) { renamed.push_back(from); };

        EXPECT_EQ(issueOf([&] { r.organizer().restoreBackup(r.id, token); }), c.message) << what;
        ASSERT_TRUE(changed) << what << ": the window was never reached";
        EXPECT_EQ(renamed, std::vector<std::string>{}) << what << ": moved";
        EXPECT_EQ(r.tree.digest(r.destination), left) << what;
        EXPECT_EQ(test_support::readText(r.zip()), zipBytes) << what;
        EXPECT_EQ(leftovers(r.tree), std::vector<std::string>{}) << what;
        expectNoPartialBackup(r.tree, what, c.change == noteRemoved ? r.id : "");
    }
}

// A restore that fails on a full volume while it writes the backup of the
// copy in place removes the part it wrote before it reports the failure:
// the copy stays in place, the backup restored from stays as it was, and
// once there is room the next restore goes ahead. Each bundle holds about
// 1 MiB that does not compress: extracting the backup takes as much, and so
// do the copy's archive and that archive's check.
TEST(OrganizerRestore, AFailedRestoreOnAFullVolumeLeavesNoPartialBackup) {
    ORGANIZER_REQUIRES_ROOT();
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        const char* what;
        std::uint64_t room;
    };
    const Case cases[] = {
        {"no room to extract the backup", MiB / 2},
        {"no room for the archive of the copy in place", 3 * MiB / 2},
        {"no room for that archive's check", 5 * MiB / 2},
    };
    for (const auto& c : cases) {
        OrganizerTree tree;
        SmallVolume volume(tree.root().path());
        if (!volume.mounted()) GTEST_SKIP() << "this system does not let the test mount a volume";
        tree.layOut();
        const Entry& e = entry(7);
        const std::string id =
            organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", organizer_test::noise(MiB / 2, 1)});
        BundleLayout layout(e.identifier, "1.1", "1", organizer_test::noise(MiB / 2, 2));
        const Original current = original(tree, tree.legacy(e, layout), layout);
        auto organizer = tree.organizer();
        const auto listed = organizer.listBackups();
        ASSERT_EQ(listed.size(), 1u) << c.what;
        const auto backupBefore = listedBackups(tree);
        volume.leaveFree(c.room);

        const std::string message = issueOf([&] { organizer.restoreBackup(id, listed[0].token); });
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(tree.digest(current.path), current.digest) << c.what;
        EXPECT_EQ(listedBackups(tree), backupBefore) << c.what;
        EXPECT_EQ(organizer_test::organizerFolders(tree).size(), 1u) << c.what;
        EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << c.what;
        expectNoPartialBackup(tree, c.what);

        volume.leaveFree(64 * MiB);
        EXPECT_EQ(organizer.restoreBackup(id, organizer.listBackups().at(0).token),
                  "AU restaurado. A cópia anterior do destino também foi guardada em backup.")
            << c.what;
        expectNoPartialBackup(tree, c.what);
        expectEveryOriginalSafe(tree, {current}, c.what);
    }
}

// A kill point, and whether the folders inside the copy in place belong to
// another user while the copy's own folder is root's.
class OrganizerRestoreKill : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// Kill points of one restore over a copy in place: before each
// file-changing step through the seams (the staging folder, the extraction,
// the flushes of the restored bundle, the archive of the copy in place and
// its check, the flushes of the staging folder's marks and the removal of
// the first, the swap, the removal of the staging folder), and halfway
// through writing the archive, 28 in all; one past the last lets the run
// finish.
constexpr int restoreSteps = 28;

// The restore is stopped as a kill stops it, in a child process, at one kill
// point after another. Whatever the point, the copy that stood in place is
// there or in a listed backup, byte for byte, and the backup restored from
// is listed unchanged; the next restore works, leaves nothing behind (no
// staging folder holding the former copy, whoever owns what is inside it),
// no partial backup, and every backup listed before it listed after it,
// unchanged.
TEST_P(OrganizerRestoreKill, AKilledRestoreLosesNothingAndTheNextRunClearsUp) {
    ORGANIZER_REQUIRES_ROOT();
    const auto [killAt, insideOfAnotherUser] = GetParam();
    RestoreTree r(true);
    if (insideOfAnotherUser) r.tree.giveInsideTo(r.destination, organizer_test::anotherUser);
    const std::string token = r.token();
    const auto backupBefore = listedBackups(r.tree).at(r.id);
    const int status = runKilledAt(*r.files, *r.archiver, killAt, [&] { r.organizer().restoreBackup(r.id, token); });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), killAt < restoreSteps ? killedExit : 0)
        << "the run failed, or took another number of steps than the kill points count";
    const std::string what = "killed at point " + std::to_string(killAt);
    expectEveryOriginalSafe(r.tree, {*r.current}, what);
    EXPECT_EQ(listedBackups(r.tree).at(r.id), backupBefore) << what;
    const auto inPlace = r.tree.digest(r.destination);
    EXPECT_TRUE(inPlace == r.current->digest || inPlace == r.archivedDigest) << what;

    std::string result;
    expectTheNextRunClearsUp(
        r.tree, {*r.current}, [&] { result = r.organizer().restoreBackup(r.id, r.token()); }, what);
    EXPECT_TRUE(result == "AU restaurado. A cópia anterior do destino também foi guardada em backup." ||
                result == "Esse AU já está no destino. O backup foi preservado.")
        << what << ": " << result;
    EXPECT_EQ(r.tree.digest(r.destination), r.archivedDigest) << what;
}

INSTANTIATE_TEST_SUITE_P(EachStep, OrganizerRestoreKill,
                         ::testing::Combine(::testing::Range(0, restoreSteps + 1), ::testing::Bool()),
                         organizer_test::KillCaseName());

// Whether a leftover file is one of the backup's: the restore's own
// extraction, or a check copy of it.
bool ofTheArchivedBundle(const std::string& leftover) {
    for (const auto& item : fs::recursive_directory_iterator(leftover)) {
        if (!fs::is_regular_file(item.symlink_status())) continue;
        const std::string text = test_support::readText(item.path().string());
        if (text == "archived" || text == "binary archived") return true;
    }
    return false;
}

// The restore of a backup over a copy in place, both with every folder
// inside them open to all, killed at each point in turn. Whatever the
// point, the next restore leaves nothing of what the restore extracted
// itself (its extraction, a check copy), killed before its swap or after
// it: only the former copy's open folders stay, in a staging folder, as the
// README says of a copy moved aside.
class OrganizerRestoreKillOverOpenFolders : public ::testing::TestWithParam<int> {};

TEST_P(OrganizerRestoreKillOverOpenFolders, NothingOfTheRestoresOwnExtractionStays) {
    ORGANIZER_REQUIRES_ROOT();
    const int killAt = GetParam();
    RestoreTree r(true, true);
    const std::string token = r.token();
    const int status = runKilledAt(*r.files, *r.archiver, killAt, [&] { r.organizer().restoreBackup(r.id, token); });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), killAt < restoreSteps ? killedExit : 0)
        << "the run failed, or took another number of steps than the kill points count";
    const std::string what = "killed at point " + std::to_string(killAt);

    std::string result;
    EXPECT_EQ(issueOf([&] { result = r.organizer().restoreBackup(r.id, r.token()); }), "no failure") << what;
    EXPECT_TRUE(result == "AU restaurado. A cópia anterior do destino também foi guardada em backup." ||
                result == "Esse AU já está no destino. O backup foi preservado.")
        << what << ": " << result;
    EXPECT_EQ(r.tree.digest(r.destination), r.archivedDigest) << what;
    expectNoPartialBackup(r.tree, what);
    expectEveryOriginalSafe(r.tree, {*r.current}, what);
    for (const std::string& left : leftovers(r.tree)) {
        EXPECT_TRUE(organizer_test::isStagingFolder(left)) << what << ": " << left;
        EXPECT_FALSE(ofTheArchivedBundle(left)) << what << ": " << left << " holds the restore's own extraction";
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, OrganizerRestoreKillOverOpenFolders, ::testing::Range(0, restoreSteps + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Point" + std::to_string(info.param);
                         });

}  // namespace
