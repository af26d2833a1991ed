/*
 * Tests the backup half of the organizer: which backups listBackups shows, what restoreBackup does
 * with them, and what a later run clears away. A test builds a tree, adds backups, takes a
 * listing, and passes an id with its token to the restore; the token ties the request to the state
 * that was listed. Restores are checked by bundle digest, by the backups listed afterwards, and by
 * the absence of ".ov-restore-" folders at the destination. The tables of cases pin the limits of
 * what is listed and of what the clearing may remove.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "organizer/BackupChecks.h"
#include "organizer/Faults.h"
#include "organizer/OrganizerTree.h"
#include "platform/Archive.h"
#include "platform/Process.h"
#include "platform/Uuid.h"
#include "support/FileLockHolder.h"
#include "support/TempRoot.h"
#include "updates/PluginUpdateFiles.h"

namespace {

using organizer_test::BundleLayout;
using organizer_test::entry;
using organizer_test::modeOf;
using organizer_test::OrganizerTree;
using Entry = InstalledPluginOrganizer::Entry;
namespace fs = std::filesystem;

using organizer_test::backups;
using organizer_test::issueOf;
using organizer_test::makePrivateFolder;
using organizer_test::organizerBackup;
using organizer_test::writeBackup;

// Four lines: original place, new location, bundle identifier and archive name. There is no
// version among them, so what the listing shows as version and build of an installer backup has to
// come from elsewhere.
std::string installerNote(const Entry& e, const std::string& original) {
    return "Original: " + original + "\nNew location: /Applications/Orvanta/Audio Units/" + e.name +
           "\nBundle identifier: " + e.identifier + "\nArchive: original.zip\n";
}

void setModificationTime(const std::string& realPath, std::time_t seconds) {
    // Sets access and modification time alike, in whole seconds, so that `created` can be compared
    // exactly. AT_SYMLINK_NOFOLLOW changes a link itself and not its target.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, realPath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The bundle digest of what a backup's archive holds.
std::optional<std::string> archivedDigest(const OrganizerTree& tree, const std::string& id, const Entry& e) {
    // Reads the archive that is really there, unlike the helper of the same name in
    // organizer_test, which builds the bundle anew. It therefore also works for backups the
    // organizer made during a restore.
    test_support::TempRoot scratch;
    platform::ZipArchiver().extract(tree.real(backups + "/" + id + "/original.zip"), scratch.path());
    return PluginUpdateFiles::bundleDigest(scratch.path() + "/" + e.name);
}

// The result points into the list passed in, so that list must outlive it. A null result means the
// id is not listed, which the table tests rely on.
const OrganizerBackup* find(const std::vector<OrganizerBackup>& list, const std::string& id) {
    for (const auto& backup : list)
        if (backup.id == id) return &backup;
    return nullptr;
}

TEST(OrganizerBackups, NoBackupFolderGivesAnEmptyList) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    EXPECT_TRUE(tree.organizer().listBackups().empty());
    // An empty list still has to be a valid JSON array.
    EXPECT_EQ(OrganizerBackup::json({}), "[]");
}

// Three backups cover both kinds and both roles. The expectations on order, destination, version,
// token and JSON form all rest on this one tree, which is then changed in two steps to see how the
// tokens react.
TEST(OrganizerBackups, ListsOrganizerAndInstallerBackupsNewestFirst) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& eq = entry(5);
    const Entry& gate = entry(0);
    std::string a = organizerBackup(tree, eq, "Applications", {eq.identifier, "1.0", "7"});
    std::string folderB = "Organizer-" + platform::randomUUID();
    std::string b = organizerBackup(tree, gate, "Audio Units", {gate.identifier, "2.0", "1"}, folderB);
    std::string installer = "au-strenkeq-12.ABC123";
    // The note gives /Applications as the original place, so this backup has the same destination
    // as the first one, though it comes from the installer.
    writeBackup(tree, backups + "/" + installer, eq, {eq.identifier, "1.2", "12"},
                installerNote(eq, "/Applications/" + eq.name));
    // Clutter the listing must skip silently.
    tree.root().write(backups.substr(1) + "/notes.txt", "x");
    // An organizer folder with no role folder inside is skipped, not reported as an error.
    tree.root().makeFolder(backups.substr(1) + "/Organizer-" + platform::randomUUID());
    // Something at the alternate place of the first backup, and a verified
    // copy at the destination of the installer backup's... organized place.
    tree.organized(eq, {eq.identifier, "1.1", "3"});

    std::string zipA = tree.real(backups + "/" + a + "/original.zip");
    std::string zipB = tree.real(backups + "/" + b + "/original.zip");
    std::string zipI = tree.real(backups + "/" + installer + "/original.zip");
    // The first two archives share a time so that their order can depend on the id alone; the
    // installer's is later and must come first.
    setModificationTime(zipA, 1700000000);
    setModificationTime(zipB, 1700000000);
    setModificationTime(zipI, 1800000000);

    auto organizer = tree.organizer();
    auto list = organizer.listBackups();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, installer);
    // Equal times: ascending id.
    EXPECT_EQ(list[1].id, std::min(a, b));
    // The folder names hold random UUIDs, so which of the two comes first differs from run to run;
    // min and max give the expected order either way.
    EXPECT_EQ(list[2].id, std::max(a, b));

    const auto* first = find(list, a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, eq.name);
    EXPECT_EQ(first->destination, "/Applications/" + eq.name);
    EXPECT_EQ(first->version, "1.0");
    EXPECT_EQ(first->build, "7");
    EXPECT_FALSE(first->fromInstaller);
    EXPECT_EQ(first->created, 1700000000);
    // Nothing lies at this backup's own destination yet. The copy made above is at the organized
    // place, which is why it shows as an alternate copy and not as an installed version.
    EXPECT_FALSE(first->installedVersion.has_value());
    EXPECT_FALSE(first->isBlocked);
    EXPECT_TRUE(first->alternateCopyExists);
    EXPECT_EQ(first->token.size(), 64u);

    const auto* second = find(list, b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->destination, "/Applications/Orvanta/Audio Units/" + gate.name);
    // The copy in the organized place belongs to the other entry, so it does not count here.
    EXPECT_FALSE(second->alternateCopyExists);

    const auto* fromInstaller = find(list, installer);
    ASSERT_NE(fromInstaller, nullptr);
    EXPECT_TRUE(fromInstaller->fromInstaller);
    // The note has no version line; "1.2" and "12" are the values the archived bundle was made
    // with.
    EXPECT_EQ(fromInstaller->version, "1.2");
    EXPECT_EQ(fromInstaller->build, "12");
    EXPECT_EQ(fromInstaller->destination, "/Applications/" + eq.name);

    // Stable tokens; the JSON form reads back the same list.
    EXPECT_EQ(organizer.listBackups(), list);
    std::string json = OrganizerBackup::json(list);
    // The JSON form stores the time less 978307200, so 1800000000 is written as 821692800. Reading
    // must add the same amount back, or the round trip below would fail.
    EXPECT_NE(json.find("\"created\":" + std::to_string(1800000000 - 978307200)), std::string::npos);
    EXPECT_NE(json.find("\\/Applications\\/"), std::string::npos) << "slashes escaped as the platform encoder does";
    EXPECT_EQ(OrganizerBackup::fromJSON(json), list);

    // A verified copy at the destination shows its version; touching the
    // archive changes the token.
    tree.legacy(eq, {eq.identifier, "0.9", "2"});
    auto withInstalled = organizer.listBackups();
    // The form is version, then build in parentheses.
    EXPECT_EQ(find(withInstalled, a)->installedVersion, std::optional<std::string>("0.9 (2)"));
    // The archive was not touched, so the token must also cover the state of the destination.
    EXPECT_NE(find(withInstalled, a)->token, first->token);
    // Copied out before the archive is touched, and taken from the latest listing so that the
    // touch is the one change between the two tokens.
    std::string before = find(withInstalled, b)->token;
    // A difference of one second is enough.
    setModificationTime(zipB, 1700000001);
    EXPECT_NE(find(organizer.listBackups(), b)->token, before);
}

// Each case starts from a backup that would be listed and changes one property, or writes the note
// or name by hand. Cases come in pairs around a limit where there is one, so a limit that moves by
// one shows up.
TEST(OrganizerBackups, RefusedBackupsAreLeftOut) {
    ORGANIZER_REQUIRES_ROOT();
    const Entry& e = entry(6);
    // `make` receives a fresh tree and returns the id to look for, whether or not it should be
    // listed.
    struct Case {
        const char* what;
        std::function<std::string(OrganizerTree&)> make;  // returns the id
        bool listed;
    };
    auto zipOf = [](OrganizerTree& t, const std::string& id) { return t.real(backups + "/" + id + "/original.zip"); };
    auto noteOf = [](OrganizerTree& t, const std::string& id) { return t.real(backups + "/" + id + "/RESTORE.txt"); };
    // A listed organizer backup, on which many cases build. The entry is captured by copy.
    auto plain = [e](OrganizerTree& t) { return organizerBackup(t, e, "Applications", {e.identifier}); };
    const Case cases[] = {
        {"sound", plain, true},
        {"archive of 512 MiB",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // Growing the file adds zero bytes up to exactly 512 MiB, the largest size listed.
             // The backup is still shown, so the listing does not depend on the archive ending as
             // it was written.
             fs::resize_file(zipOf(t, id), 536870912);
             return id;
         },
         true},
        {"archive one byte larger",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // 536870913 is the first size that is refused.
             fs::resize_file(zipOf(t, id), 536870913);
             return id;
         },
         false},
        {"empty archive",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // The file exists with the right mode and owner; its size alone rules it out.
             fs::resize_file(zipOf(t, id), 0);
             return id;
         },
         false},
        {"archive readable by group",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // Read access for the group is already too much for the archive, while the note below
             // may be read by all.
             fs::permissions(zipOf(t, id), fs::perms(0640));
             return id;
         },
         false},
        {"archive of another owner",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // Giving a file to another user needs root, one reason why the test asks for it.
             EXPECT_EQ(::chown(zipOf(t, id).c_str(), 1000, 0), 0);
             return id;
         },
         false},
        {"archive with two links",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // With a second name outside the backup folder, the archive could be changed without
             // going through that folder.
             fs::create_hard_link(zipOf(t, id), t.real("/second.zip"));
             return id;
         },
         false},
        {"archive that is a link",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // The content stays whole and reachable through the link, so the refusal can come
             // only from the item being a link.
             fs::rename(zipOf(t, id), t.real("/elsewhere.zip"));
             fs::create_symlink(t.real("/elsewhere.zip"), zipOf(t, id));
             return id;
         },
         false},
        {"note readable by all",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // For the note, reading is harmless; the next case shows that write access for the
             // group is what rules it out.
             fs::permissions(noteOf(t, id), fs::perms(0644));
             return id;
         },
         true},
        {"note writable by group",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             fs::permissions(noteOf(t, id), fs::perms(0664));
             return id;
         },
         false},
        {"note of 4096 bytes",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // Appends newlines until the note has exactly 4096 bytes: a note of 100 bytes would
             // get 3996. The result also shows that trailing blank lines do not spoil a note.
             std::ofstream(noteOf(t, id), std::ios::app) << std::string(4096 - fs::file_size(noteOf(t, id)), '\n');
             return id;
         },
         true},
        {"note of 4097 bytes",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // One byte above the limit, with otherwise the same content as the case before.
             std::ofstream(noteOf(t, id), std::ios::app) << std::string(4097 - fs::file_size(noteOf(t, id)), '\n');
             return id;
         },
         false},
        {"build not in parentheses",
         [e](OrganizerTree& t) {
             // The note is written by hand from here on, because organizerBackup writes the
             // accepted form: "Versão: 1.0 (1)".
             std::string id = "Organizer-" + platform::randomUUID() + "/Applications";
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Destino original: /Applications/" + e.name + "\nVersão: 1.0 1\n");
             return id;
         },
         false},
        {"two spaces before the build",
         [e](OrganizerTree& t) {
             // The note's layout is matched exactly, down to a single space.
             std::string id = "Organizer-" + platform::randomUUID() + "/Applications";
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Destino original: /Applications/" + e.name + "\nVersão: 1.0  (1)\n");
             return id;
         },
         false},
        {"a destination of no container",
         [e](OrganizerTree& t) {
             std::string id = "Organizer-" + platform::randomUUID() + "/Applications";
             // The archive holds a real bundle of the entry, but the destination in the note is no
             // place the organizer knows.
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Destino original: /Applications/Other.app\nVersão: 1.0 (1)\n");
             return id;
         },
         false},
        {"a role that does not match the destination",
         [e](OrganizerTree& t) {
             // "Audio Units" belongs to /Applications/Orvanta/Audio Units. The note names
             // /Applications, so role and destination contradict each other.
             std::string id = "Organizer-" + platform::randomUUID() + "/Audio Units";
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Destino original: /Applications/" + e.name + "\nVersão: 1.0 (1)\n");
             return id;
         },
         false},
        {"a lower-case UUID",
         [e](OrganizerTree& t) {
             std::string uuid = platform::randomUUID();
             // The cast to unsigned char matters because tolower is undefined for negative values
             // other than EOF. The UUID is the same one in another spelling, and that spelling is
             // refused.
             for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return organizerBackup(t, e, "Applications", {e.identifier}, "Organizer-" + uuid);
         },
         false},
        {"a role folder open to the group",
         [&](OrganizerTree& t) {
             auto id = plain(t);
             // The archive inside keeps its own mode; the folder around it must be closed to the
             // group as well.
             fs::permissions(t.real(backups + "/" + id), fs::perms(0750));
             return id;
         },
         false},
        {"an installer name of 81 characters",
         [e](OrganizerTree& t) {
             // The name is "au-", then up to 80 characters, a dot and a suffix of six. This one is
             // a single character too long, and the next case sits on the limit.
             std::string id = "au-" + std::string(81, 'a') + ".ABC123";
             writeBackup(t, backups + "/" + id, e, {e.identifier}, installerNote(e, "/Applications/" + e.name));
             return id;
         },
         false},
        {"an installer name of 80 characters",
         [e](OrganizerTree& t) {
             std::string id = "au-" + std::string(80, 'a') + ".ABC123";
             writeBackup(t, backups + "/" + id, e, {e.identifier}, installerNote(e, "/Applications/" + e.name));
             return id;
         },
         true},
        {"an installer suffix of 5 characters",
         [e](OrganizerTree& t) {
             // "ABC12" is one character short of the six that the suffix needs.
             std::string id = "au-strenk.ABC12";
             writeBackup(t, backups + "/" + id, e, {e.identifier}, installerNote(e, "/Applications/" + e.name));
             return id;
         },
         false},
        {"an installer note naming another identifier",
         [e](OrganizerTree& t) {
             std::string id = "au-strenk.ABC123";
             std::string note = installerNote(e, "/Applications/" + e.name);
             // Only the note is changed. The archived bundle still has the entry's identifier, so
             // the listing must compare the note with the entry itself.
             note.replace(note.find(e.identifier), e.identifier.size(), "com.orvanta.other");
             writeBackup(t, backups + "/" + id, e, {e.identifier}, note);
             return id;
         },
         false},
        {"an installer archive whose Info.plist names another bundle",
         [e](OrganizerTree& t) {
             std::string id = "au-strenk.ABC123";
             // Here the note is right and the bundle is wrong: its first field, the identifier, is
             // another one. For installer backups the listing therefore has to look into the
             // archive.
             writeBackup(t, backups + "/" + id, e, {"com.orvanta.other", "1.0", "1", "p", e.identifier},
                         installerNote(e, "/Applications/" + e.name));
             return id;
         },
         false},
        {"an installer note for an uninstalled container",
         [e](OrganizerTree& t) {
             std::string id = "au-strenk.ABC123";
             // The text after "New location:" may be this sentence in place of a path, as when the
             // container was uninstalled and not moved.
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Original: /Applications/Orvanta/Audio Units/" + e.name +
                             "\nNew location: Uninstalled; restore from original.zip if needed\nBundle identifier: " +
                             e.identifier + "\nArchive: original.zip\n");
             return id;
         },
         true},
        {"an installer note of three lines",
         [e](OrganizerTree& t) {
             std::string id = "au-strenk.ABC123";
             // The line with the new location is left out, and a note that lacks it is refused as
             // a whole.
             writeBackup(t, backups + "/" + id, e, {e.identifier},
                         "Original: /Applications/" + e.name + "\nBundle identifier: " + e.identifier +
                             "\nArchive: original.zip\n");
             return id;
         },
         false},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so the size of the list says whether this backup, and no
        // other, is shown.
        OrganizerTree tree;
        std::string id = c.make(tree);
        auto list = tree.organizer().listBackups();
        EXPECT_EQ(find(list, id) != nullptr, c.listed) << c.what;
        // Checks as well that a refused backup does not turn up under some other id.
        EXPECT_EQ(list.size(), c.listed ? 1u : 0u) << c.what;
    }
}

// Ids come from the caller and are turned into paths below the backup folder, so their form is
// held to exactly what the listing gives out.
TEST(OrganizerBackups, UnrecognisedIds) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    auto organizer = tree.organizer();
    std::string uuid = platform::randomUUID();
    std::string lower = uuid;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The ids depart from the accepted form in one way each: a lower-case UUID, no role, an
    // unknown role, a slash at the end, a step up to the parent folder, a short suffix, a path
    // after an installer name, and nothing at all.
    for (const std::string& id :
         {std::string("Organizer-") + lower + "/Applications", "Organizer-" + uuid, "Organizer-" + uuid + "/Other",
          "Organizer-" + uuid + "/Applications/", "../Organizer-" + uuid + "/Applications", std::string("au-x.ABC12"),
          std::string("au-x.ABC123/x"), std::string("")})
        EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, std::string(64, '0')); }), "Backup não reconhecido.")
            << id;
}

// The plain path through a restore: nothing lies at the destination, so nothing has to be archived
// first, and the message speaks of the original backup alone.
TEST(OrganizerBackups, RestoresIntoAnEmptyPlace) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(1);
    std::string id = organizerBackup(tree, e, "Audio Units", {e.identifier, "1.4", "2", "archived"});
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    std::string zip = tree.real(backups + "/" + id + "/original.zip");
    // The bytes are read before the restore to show afterwards that the archive was only read
    // from.
    auto zipBefore = test_support::readText(zip);
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token), "AU restaurado. O backup original foi preservado.");
    std::string destination = "/Applications/Orvanta/Audio Units/" + e.name;
    auto restored = organizer.copy(destination, e);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->version, "1.4");
    // Compares the restored bundle with a separate extraction of the same archive, so that any
    // file lost or changed on the way shows.
    EXPECT_EQ(tree.digest(destination), archivedDigest(tree, id, e));
    EXPECT_EQ(test_support::readText(zip), zipBefore) << "the backup is never changed";
    // Backup folders are 0700, but this one leads to installed bundles and must stay open to other
    // users.
    EXPECT_EQ(modeOf(tree.real("/Applications/Orvanta")), 0755u);
    for (const auto& item : fs::directory_iterator(tree.real("/Applications/Orvanta/Audio Units")))
        EXPECT_EQ(item.path().filename().string().rfind(".ov-restore-", 0), std::string::npos) << "staging left";
    // Listed again: the destination now holds that version.
    auto again = organizer.listBackups();
    ASSERT_EQ(again.size(), 1u);
    // The backup is still there, and its entry now reports the copy that came out of it.
    EXPECT_EQ(again[0].installedVersion, std::optional<std::string>("1.4 (2)"));
}

// The copy in the way is not lost: it must end up in a backup of its own before the archived
// bundle takes its place.
TEST(OrganizerBackups, RestoresOverADifferingCopyAfterArchivingIt) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(7);
    std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    std::string destination = tree.legacy(e, {e.identifier, "1.1", "1", "current"});
    // Must be read now, because the restore replaces this bundle and the digest is needed to judge
    // the new backup.
    std::string currentDigest = *tree.digest(destination);
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].installedVersion, std::optional<std::string>("1.1 (1)"));
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token),
              "AU restaurado. A cópia anterior do destino também foi guardada em backup.");
    EXPECT_EQ(tree.digest(destination), archivedDigest(tree, id, e));
    // The former copy is now a listed backup of its own, byte for byte.
    auto after = organizer.listBackups();
    ASSERT_EQ(after.size(), 2u);
    const OrganizerBackup* former = nullptr;
    // With exactly two entries, the one that is not the restored backup must be the one just made.
    for (const auto& backup : after)
        if (backup.id != id) former = &backup;
    ASSERT_NE(former, nullptr);
    EXPECT_EQ(former->version, "1.1");
    // The new backup remembers the place it was taken from, so it can be restored there in turn.
    EXPECT_EQ(former->destination, destination);
    EXPECT_EQ(archivedDigest(tree, former->id, e), currentDigest);
    for (const auto& item : fs::directory_iterator(tree.real("/Applications")))
        EXPECT_EQ(item.path().filename().string().rfind(".ov-restore-", 0), std::string::npos) << "staging left";
}

TEST(OrganizerBackups, RestoringWhatIsAlreadyThereChangesNothing) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(8);
    // One layout for both the archive and the installed copy, which gives them the same content.
    BundleLayout layout(e.identifier, "1.0", "1", "same");
    std::string id = organizerBackup(tree, e, "Applications", layout);
    std::string destination = tree.legacy(e, layout);
    auto organizer = tree.organizer();
    auto fingerprint = organizer.copy(destination, e)->fingerprint;
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    // An equal bundle is recognised and nothing is replaced; the caller gets a message of success
    // and no exception.
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token), "Esse AU já está no destino. O backup foi preservado.");
    EXPECT_EQ(organizer.copy(destination, e)->fingerprint, fingerprint);
    // Nothing was replaced, so there was no former copy to keep.
    EXPECT_EQ(organizer.listBackups().size(), 1u) << "no new backup";
    for (const auto& item : fs::directory_iterator(tree.real("/Applications")))
        EXPECT_EQ(item.path().filename().string().rfind(".ov-restore-", 0), std::string::npos) << "staging left";
}

// The token is taken first and the disk is changed afterwards. The restore must notice the
// difference and leave the destination as it finds it.
TEST(OrganizerBackups, RefusedRestores) {
    ORGANIZER_REQUIRES_ROOT();
    const Entry& e = entry(9);
    struct Case {
        const char* what;
        // Changes the disk after the listing; may return a replacement token.
        std::function<void(OrganizerTree&, const std::string& id)> change;
        std::string message;
    };
    const std::string changed = "O destino ou backup mudou. Confira a lista novamente.";
    // The three changes concern the destination, the archive, and the other place where the same
    // bundle may lie. A token has to cover all three for these cases to pass.
    const Case cases[] = {
        {"destination replaced after listing",
         [e](OrganizerTree& t, const std::string&) { t.legacy(e, {e.identifier, "3.0", "1", "new"}); }, changed},
        {"archive touched after listing",
         [](OrganizerTree& t, const std::string& id) {
             // The content is the same as before; a different modification time is enough to make
             // the token stale.
             setModificationTime(t.real(backups + "/" + id + "/original.zip"), 1600000000);
         },
         changed},
        {"copy put at the other place",
         [e](OrganizerTree& t, const std::string&) { t.organized(e, {e.identifier}); }, changed},
    };
    for (const auto& c : cases) {
        OrganizerTree tree;
        std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
        auto organizer = tree.organizer();
        auto listed = organizer.listBackups();
        ASSERT_EQ(listed.size(), 1u) << c.what;
        c.change(tree, id);
        // The token passed here is the one from before the change.
        EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, listed[0].token); }), c.message) << c.what;
        // The archive holds version 1.0. In the first case the destination has 3.0, in the other
        // two nothing, so finding 1.0 there would mean the restore went ahead.
        EXPECT_FALSE(organizer.copy("/Applications/" + e.name, e).has_value() &&
                     organizer.copy("/Applications/" + e.name, e)->version == "1.0")
            << c.what << ": restored anyway";
    }
}

// Restore runs as root into system folders: a backup whose archive expands
// far beyond its size is refused while it is extracted, and nothing of it
// stays behind.
TEST(OrganizerBackups, AZipBombIsNotRestored) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(2);
    const std::string scratch = "/Scratch/" + e.name;
    tree.makeBundle(scratch, {e.identifier, "1.0", "1", "bomb"});
    // 64 MiB of zeros deflate to about 64 KiB.
    ASSERT_EQ(::truncate(tree.root().write("Scratch/" + e.name + "/Contents/Resources/zeros", "").c_str(), 64 << 20), 0);
    const std::string role = backups + "/Organizer-" + platform::randomUUID() + "/Applications";
    makePrivateFolder(tree.real(backups));
    makePrivateFolder(tree.real(role));
    // makePrivateFolder closes only the last folder of a path; the organizer folder above the role
    // must be private too, or the backup would not be listed.
    for (fs::path folder = tree.real(role); folder != tree.real(backups); folder = folder.parent_path())
        fs::permissions(folder, fs::perms(0700));
    platform::ZipArchiver().create(tree.real(scratch), tree.real(role + "/original.zip"));
    tree.root().write(role.substr(1) + "/RESTORE.txt", "Destino original: /Applications/" + e.name + "\nVersão: 1.0 (1)\n");
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    // The listing shows the backup, so the refusal has to come during the restore.
    ASSERT_EQ(listed.size(), 1u);
    std::string message = issueOf([&] { organizer.restoreBackup(listed[0].id, listed[0].token); });
    // Looks for a part of the text only, since the rest of the message is not what this test is
    // about.
    EXPECT_NE(message.find("expands beyond"), std::string::npos) << message;
    // Neither the bundle nor the staging folder may remain once the extraction has been broken
    // off.
    EXPECT_FALSE(fs::exists(tree.real("/Applications/" + e.name)));
    for (const auto& item : fs::directory_iterator(tree.real("/Applications")))
        EXPECT_EQ(item.path().filename().string().rfind(".ov-restore-", 0), std::string::npos) << "staging left";
}

// What a run killed half-way leaves behind is cleared by the next run under
// the lock, and only what the organizer makes: never a link, never a name of
// another form, never a retired copy whose backup is not complete. A backup
// cut off before its note goes, though its retired copy stays.
TEST(OrganizerBackups, TheNextRunClearsWhatAKilledRunLeft) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(4);
    std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    // Drops the role from the id: "Organizer-X/Applications" becomes the folder "Organizer-X".
    const std::string complete = backups + "/" + id.substr(0, id.find('/'));
    // The file inside makes the folder non-empty: removing it takes a recursive delete, and where
    // a folder must stay, the file shows that its content was spared.
    auto privateFolderWithAFile = [&tree](const std::string& folder) {
        makePrivateFolder(tree.real(folder));
        tree.root().write(folder.substr(1) + "/left", "x");
    };
    privateFolderWithAFile(complete + "/Applications/Verification");
    // The backup beside this retired copy is complete, so the copy is no longer needed and may go.
    privateFolderWithAFile(complete + "/Retired");
    // A backup cut off before its note: it goes, with its verification
    // folder; a retired copy beside it may be the only whole copy, so that
    // stays, and so does the folder holding it.
    const std::string partial = backups + "/Organizer-" + platform::randomUUID();
    makePrivateFolder(tree.real(partial));
    makePrivateFolder(tree.real(partial + "/Applications"));
    // Neither a readable archive nor a note beside it, which is how a backup looks when it is cut
    // off while being written.
    tree.root().write(partial.substr(1) + "/Applications/original.zip", "PK partial");
    ::chmod(tree.real(partial + "/Applications/original.zip").c_str(), 0600);
    privateFolderWithAFile(partial + "/Applications/Verification");
    privateFolderWithAFile(partial + "/Retired");
    const std::string staging = "/Applications/.ov-restore-" + platform::randomUUID();
    privateFolderWithAFile(staging);
    // Same prefix as a staging folder, but the UUID is in lower case, a form the organizer does
    // not produce. The name alone must protect it.
    std::string lowerCase = platform::randomUUID();
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string otherForm = "/Applications/.ov-restore-" + lowerCase;
    privateFolderWithAFile(otherForm);
    const std::string elsewhere = "/Elsewhere";
    privateFolderWithAFile(elsewhere);
    // This name does have the right form, so being a link is the one thing that keeps it. The file
    // at its target would disappear if the clearing followed the link.
    const std::string link = "/Applications/.ov-restore-" + platform::randomUUID();
    fs::create_directory_symlink(tree.real(elsewhere), tree.real(link));

    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    // Only the complete backup is shown; the partial one has no note.
    ASSERT_EQ(listed.size(), 1u);
    // The restore is itself the next run: it clears the leftovers as part of its work and still
    // succeeds.
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token), "AU restaurado. O backup original foi preservado.");

    EXPECT_FALSE(fs::exists(tree.real(staging)));
    EXPECT_FALSE(fs::exists(tree.real(complete + "/Applications/Verification")));
    EXPECT_FALSE(fs::exists(tree.real(complete + "/Retired")));
    EXPECT_FALSE(fs::exists(tree.real(partial + "/Applications/Verification")));
    // The partial backup goes, but the retired copy beside it may be the last whole one and is
    // kept.
    EXPECT_TRUE(fs::exists(tree.real(partial + "/Retired/left")));
    EXPECT_FALSE(fs::exists(tree.real(partial + "/Applications")));
    EXPECT_TRUE(fs::exists(tree.real(otherForm + "/left")));
    EXPECT_TRUE(fs::is_symlink(tree.real(link)));
    // The target's content, not just the link, has to be there.
    EXPECT_TRUE(fs::exists(tree.real(elsewhere + "/left")));
    EXPECT_TRUE(fs::exists(tree.real(complete + "/Applications/original.zip"))) << "backups are never removed";
}

// The next run removes a backup only when it is known never to have been
// finished (no note, an empty note, or a note the listing refuses beside an
// archive that does not read whole), and then an organizer backup folder it
// leaves empty. Whatever the listing shows stays as it is, as does anything
// the organizer did not make as it makes its backups.
TEST(OrganizerBackups, TheNextRunRemovesOnlyBackupsThatWereNeverFinished) {
    ORGANIZER_REQUIRES_ROOT();
    const Entry& e = entry(4);
    const BundleLayout layout(e.identifier, "1.0", "1", "archived");
    // Each case makes its state and returns the folder it is about, as a
    // system path; `gone` says whether the run removes it.
    struct Case {
        const char* what;
        std::function<std::string(OrganizerTree&)> make;
        bool gone;
        // The run's archiver, when not the real one.
        std::shared_ptr<const platform::Archiver> archiver = nullptr;
    };
    // Archivers whose reading of an archive fails for a reason that says
    // nothing of the archive: it is then not known to be unfinished.
    auto ioError = std::make_shared<organizer_test::FaultyArchiver>();
    // An input or output error says that the disk could not be read, not that the archive is
    // broken, so it must not lead to a removal.
    ioError->beforeReadWhole = [](const std::string& archive) {
        throw std::system_error(EIO, std::generic_category(), archive);
    };
    // A limit of one member is below what an archived bundle holds, so reading stops at the limit
    // although the archive is whole.
    auto tightLimits = std::make_shared<platform::ZipArchiver>(platform::ArchiveLimits{.members = 1});
    auto newFolder = [] { return backups + "/Organizer-" + platform::randomUUID(); };
    auto roleOf = [](const std::string& id) { return backups + "/" + id; };
    auto zipOf = [](OrganizerTree& t, const std::string& id) { return t.real(backups + "/" + id + "/original.zip"); };
    auto noteOf = [](OrganizerTree& t, const std::string& id) { return t.real(backups + "/" + id + "/RESTORE.txt"); };
    // Half a zip file lacks its end, where the central directory lies, so it can no longer be read
    // whole.
    auto cutShort = [](const std::string& file) { fs::resize_file(file, fs::file_size(file) / 2); };
    // Mode 0666 lets group and others write, and the listing refuses such a note. The text stays
    // intact, so the state of the archive decides whether the backup is removed.
    auto listingRefusesTheNote = [&](OrganizerTree& t, const std::string& id) {
        fs::permissions(noteOf(t, id), fs::perms(0666));
    };
    // Shared by three cases that differ only in the archiver used: with the real one the archive
    // reads whole, with the other two the reading fails. The backup stays in all three.
    auto refusedNoteBesideAWholeArchive = [&](OrganizerTree& t) {
        auto id = organizerBackup(t, e, "Applications", layout);
        listingRefusesTheNote(t, id);
        return roleOf(id);
    };
    const Case cases[] = {
        {"an empty organizer folder",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(folder));
             return folder;
         },
         true},
        {"an empty role folder, and so its organizer folder",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(folder + "/Applications"));
             // The call above created both folders but set the mode of the inner one alone.
             fs::permissions(t.real(folder), fs::perms(0700));
             // The outer folder is returned, so the case passes only if both levels are gone:
             // removing the empty role leaves the organizer folder empty in turn.
             return folder;
         },
         true},
        {"an archive cut short without a note",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             fs::remove(noteOf(t, id));
             cutShort(zipOf(t, id));
             return roleOf(id);
         },
         true},
        {"a whole archive and its check without a note",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             fs::remove(noteOf(t, id));
             // A verification folder shows that the run got as far as checking its archive.
             // Without a note the backup is unfinished all the same.
             makePrivateFolder(t.real(roleOf(id) + "/Verification/" + e.name));
             return roleOf(id);
         },
         true},
        {"an empty note",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             // A note that exists but has no content counts like a missing one, although the
             // archive is whole.
             fs::resize_file(noteOf(t, id), 0);
             return roleOf(id);
         },
         true},
        {"a refused note beside an archive cut short",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             listingRefusesTheNote(t, id);
             cutShort(zipOf(t, id));
             return roleOf(id);
         },
         true},
        {"a refused note beside an archive with a damaged byte",
         [&](OrganizerTree& t) {
             // Most of this archive is the data of two members.
             auto id = organizerBackup(t, e, "Applications", {e.identifier, "1.0", "1", organizer_test::noise(65536, 3)});
             // The note is refused but not empty, so removal depends on reading the archive and
             // finding the damage.
             listingRefusesTheNote(t, id);
             // Opening for both reading and writing keeps the content; writing alone would empty
             // the file.
             std::fstream zip(zipOf(t, id), std::ios::in | std::ios::out | std::ios::binary);
             zip.seekg(static_cast<std::streamoff>(fs::file_size(zipOf(t, id)) / 2));
             // XOR with a value other than zero is certain to change the byte. The size stays the
             // same, so the damage shows only when the data is read.
             const char byte = static_cast<char>(zip.peek() ^ 0x55);
             // Goes back to the byte just looked at; a position must also be set when a file
             // stream changes from reading to writing.
             zip.seekp(static_cast<std::streamoff>(fs::file_size(zipOf(t, id)) / 2));
             zip.put(byte);
             return roleOf(id);
         },
         true},
        {"a refused note beside a whole archive",
         refusedNoteBesideAWholeArchive,
         false},
        {"a listed backup whose archive is cut short",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             // The note is intact, so the listing still shows this backup. Being listed outweighs
             // the broken archive, and it stays.
             cutShort(zipOf(t, id));
             return roleOf(id);
         },
         false},
        {"the second backup of a folder cut off, the first one whole",
         [&](OrganizerTree& t) {
             auto first = organizerBackup(t, e, "Applications", layout);
             auto folder = first.substr(0, first.find('/'));
             // The folder of the first backup is reused for the other role. Removing the second
             // one must leave the folder, because the first still lies in it.
             auto second = organizerBackup(t, e, "Audio Units", layout, folder);
             fs::remove(noteOf(t, second));
             return roleOf(second);
         },
         true},
        {"an empty role folder open to the group",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(folder + "/Applications"));
             fs::permissions(t.real(folder), fs::perms(0700));
             // An open role folder is not how the organizer makes them, so it is left alone even
             // though it is empty.
             fs::permissions(t.real(folder + "/Applications"), fs::perms(0750));
             return folder + "/Applications";
         },
         false},
        {"an empty role folder in an organizer folder of another name form",
         [&](OrganizerTree& t) {
             std::string uuid = platform::randomUUID();
             // The folder is empty and private, and only the spelling of its name differs from the
             // organizer's own.
             for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             auto folder = backups + "/Organizer-" + uuid;
             makePrivateFolder(t.real(folder + "/Applications"));
             fs::permissions(t.real(folder), fs::perms(0700));
             return folder + "/Applications";
         },
         false},
        {"a role folder that is a link to an empty folder",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(folder));
             makePrivateFolder(t.real("/Elsewhere"));
             // The target is empty, so a check that followed the link would take it for an empty
             // role folder.
             fs::create_directory_symlink(t.real("/Elsewhere"), t.real(folder + "/Applications"));
             return folder + "/Applications";
         },
         false},
        {"a refused note beside a whole archive that cannot be read",
         refusedNoteBesideAWholeArchive,
         false, ioError},
        {"a refused note beside a whole archive beyond the reading limits",
         refusedNoteBesideAWholeArchive,
         false, tightLimits},
        {"the check of a role folder that is a link",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(folder));
             // Creates both folders; the next call gives "Verification" itself the private mode,
             // so its mode is no reason to spare it.
             makePrivateFolder(t.real("/Elsewhere/Verification/" + e.name));
             makePrivateFolder(t.real("/Elsewhere/Verification"));
             fs::create_directory_symlink(t.real("/Elsewhere"), t.real(folder + "/Applications"));
             // The path behind the link is returned: what counts is that the clearing did not
             // reach through the link and delete there.
             return std::string("/Elsewhere/Verification");
         },
         false},
        {"a retired copy of another user beside a whole backup",
         [&](OrganizerTree& t) {
             auto id = organizerBackup(t, e, "Applications", layout);
             auto retired = backups + "/" + id.substr(0, id.find('/')) + "/Retired";
             makePrivateFolder(t.real(retired + "/" + e.name));
             // The backup beside it is whole, so a retired copy of the organizer's own would be
             // removed. The other owner is what keeps this one.
             EXPECT_EQ(::chown(t.real(retired).c_str(), 1000, 0), 0);
             return retired;
         },
         false},
        {"an organizer folder that is a link to an empty folder",
         [&](OrganizerTree& t) {
             auto folder = newFolder();
             makePrivateFolder(t.real(backups));
             makePrivateFolder(t.real("/Elsewhere"));
             // The link has a valid organizer name and leads to an empty folder, yet the link
             // itself must remain.
             fs::create_directory_symlink(t.real("/Elsewhere"), t.real(folder));
             return folder;
         },
         false},
    };
    for (const auto& c : cases) {
        OrganizerTree tree;
        // A whole backup beside each case, which the run must leave alone.
        const std::string kept = organizerBackup(tree, entry(6), "Audio Units", {entry(6).identifier});
        const std::string path = c.make(tree);
        auto configuration = tree.configuration();
        // Replaces the archiver for this run only; the configuration belongs to the loop's own
        // tree.
        if (c.archiver) configuration.archiver = c.archiver;
        InstalledPluginOrganizer organizer(configuration);
        const auto listedBefore = organizer.listBackups();
        // The first listing compares what the organizer reports, tokens included; this one adds
        // the files on disk, such as the inode of the archive.
        const auto filesBefore = organizer_test::listedBackups(tree);
        // No bundle was installed in the tree, so the run organizes nothing and returns 0. The
        // clearing has to take place all the same.
        ASSERT_EQ(organizer.apply(organizer.preview().token()), 0) << c.what;

        // symlink_status judges the item at the path itself, so a link that was kept counts as
        // present whatever it points to.
        EXPECT_EQ(fs::exists(fs::symlink_status(tree.real(path))), !c.gone) << c.what;
        EXPECT_EQ(organizer.listBackups(), listedBefore) << c.what;
        EXPECT_EQ(organizer_test::listedBackups(tree), filesBefore) << c.what;
        EXPECT_TRUE(fs::exists(tree.real(backups + "/" + kept + "/original.zip"))) << c.what;
        // Left out for the cases that stay, since some of them keep a backup the listing refuses,
        // and that would be reported as partial.
        if (c.gone) organizer_test::expectNoPartialBackup(tree, c.what);
        EXPECT_TRUE(fs::exists(tree.real("/Elsewhere")) || !fs::exists(fs::symlink_status(tree.real("/Elsewhere"))))
            << c.what;
    }
}

// A restore waits for no one: while another run holds the backup lock it
// is refused at once, and goes ahead once the lock is free.
TEST(OrganizerBackups, AnotherRunHoldingTheLockStopsARestore) {
    ORGANIZER_REQUIRES_ROOT();
    const Entry& e = entry(9);
    OrganizerTree tree;
    std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    // The lock file as a finished run leaves it: root's, private, empty.
    const std::string lockFile = tree.real(backups + "/.organization.lock");
    // An existing lock file is kept, and the mode is set in either case so that the file has the
    // form a run expects.
    if (!fs::exists(lockFile)) std::ofstream(lockFile).close();
    fs::permissions(lockFile, fs::perms(0600));
    {
        // The lock is held until the end of this block, and the restore after it finds the lock
        // free.
        test_support::FileLockHolder otherRun(lockFile);
        EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, listed[0].token); }),
                  "Outra organização está em andamento ou a pasta de segurança precisa de atenção.");
        // The refusal must come before anything is put at the destination.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree.real("/Applications/" + e.name))));
    }
    // The same token still works, because the refused attempt changed neither the backup nor the
    // destination.
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token), "AU restaurado. O backup original foi preservado.");
}

TEST(OrganizerBackups, AnUnverifiableDestinationBlocksTheRestore) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(10);
    std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived"});
    // The empty last field leaves the copy without what its verification needs. Its version is the
    // archived one, so version alone must not make it acceptable.
    std::string destination = tree.legacy(e, {e.identifier, "1.0", "1", "unsigned", ""});
    std::string before = *tree.digest(destination);
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].isBlocked);
    // No version is shown for a copy that could not be verified; isBlocked tells this apart from
    // an empty destination.
    EXPECT_FALSE(listed[0].installedVersion.has_value());
    // The token is current here, so the refusal is about the state of the destination and not
    // about a change since the listing.
    EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, listed[0].token); }),
              "A cópia no destino precisa de revisão antes da restauração.");
    EXPECT_EQ(*tree.digest(destination), before);
}

TEST(OrganizerBackups, ABackupThatFailsItsSignatureIsNotRestored) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(11);
    // The bundle's own identifier is right, but the last field names another one, so it passes the
    // listing and fails when its signature is checked.
    std::string id = organizerBackup(tree, e, "Applications", {e.identifier, "1.0", "1", "archived", "com.orvanta.other"});
    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    // The signature tool's refusal is said in the organizer's words.
    EXPECT_EQ(issueOf([&] { organizer.restoreBackup(id, listed[0].token); }),
              "Não foi possível restaurar " + e.name + ". O AU do backup não passou na verificação.");
    // The archived bundle is checked before it is put in place, so a failure leaves the
    // destination empty.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.real("/Applications/" + e.name))));
    for (const auto& item : fs::directory_iterator(tree.real("/Applications")))
        EXPECT_EQ(item.path().filename().string().rfind(".ov-restore-", 0), std::string::npos) << "staging left";
}

// Goes the whole way round: organizing archives a copy, and the restore brings that copy back over
// the one that took its place.
TEST(OrganizerBackups, OrganizedBackupsRestoreByteForByte) {
    ORGANIZER_REQUIRES_ROOT();
    OrganizerTree tree;
    const Entry& e = entry(3);
    BundleLayout newer(e.identifier, "2.0", "1", "newer"), older(e.identifier, "1.5", "1", "older");
    // Both places are filled, with the newer version at the old place, so organizing must move it
    // over the older one.
    std::string legacy = tree.legacy(e, newer);
    std::string organizedPath = tree.organized(e, older);
    // Read before organizing, since that run archives this bundle and puts another in its place.
    std::string olderDigest = *tree.digest(organizedPath);
    auto organizer = tree.organizer();
    // One bundle is organized. The token from the preview ties the run to the state just seen.
    ASSERT_EQ(organizer.apply(organizer.preview().token()), 1);
    // The older organized copy was archived under "Audio Units"; bring it back
    // over the newer one.
    auto listed = organizer.listBackups();
    const OrganizerBackup* olderBackup = nullptr;
    for (const auto& backup : listed)
        if (backup.version == "1.5") olderBackup = &backup;
    ASSERT_NE(olderBackup, nullptr);
    // "/Audio Units" has 12 characters, so this compares the role at the end of the id.
    EXPECT_EQ(olderBackup->id.substr(olderBackup->id.size() - 12), "/Audio Units");
    // After organizing, the destination of the old copy holds the newer one.
    EXPECT_EQ(olderBackup->installedVersion, std::optional<std::string>("2.0 (1)"));
    EXPECT_EQ(organizer.restoreBackup(olderBackup->id, olderBackup->token),
              "AU restaurado. A cópia anterior do destino também foi guardada em backup.");
    EXPECT_EQ(*tree.digest(organizedPath), olderDigest);
}

TEST(OrganizerBackups, InstallerArchivesMadeByZipRestoreByteForByte) {
    ORGANIZER_REQUIRES_ROOT();
    if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "no /usr/bin/zip";
    OrganizerTree tree;
    const Entry& e = entry(4);
    // The installers and the uninstall script archive with Info-ZIP, keeping
    // symbolic links as links.
    std::string scratch = "/Scratch/" + e.name;
    // The bundle stays in the scratch folder after zipping, so the restored copy can be compared
    // with it at the end.
    tree.makeBundle(scratch, {e.identifier, "3.1", "40", "from the installer"});
    std::string id = "au-strenkdelay.Q1w2E3";
    std::string folder = backups + "/" + id;
    makePrivateFolder(tree.real(backups));
    makePrivateFolder(tree.real(folder));
    // -r takes in the whole folder, -y stores links as links, -X leaves out extra file attributes
    // and -q silences the output. Running in the scratch folder with a relative name makes the
    // archive's paths start at the bundle.
    auto zipped = platform::runProcess("/usr/bin/zip", {"-q", "-r", "-y", "-X", tree.real(folder + "/original.zip"),
                                                        "./" + e.name},
                                       {.workingDirectory = tree.real("/Scratch"), .keep = 65536});
    ASSERT_TRUE(zipped.succeeded()) << std::string(zipped.output.begin(), zipped.output.end());
    // zip gives the archive a mode that follows the umask, and the listing refuses an archive the
    // group can read.
    fs::permissions(tree.real(folder + "/original.zip"), fs::perms(0600));
    tree.root().write(folder.substr(1) + "/RESTORE.txt",
                      "Original: /Applications/Orvanta/Audio Units/" + e.name +
                          "\nNew location: Uninstalled; restore from original.zip if needed\nBundle identifier: " +
                          e.identifier + "\nArchive: original.zip\n");
    fs::permissions(tree.real(folder + "/RESTORE.txt"), fs::perms(0600));

    auto organizer = tree.organizer();
    auto listed = organizer.listBackups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].fromInstaller);
    // The note gives no version, so these values show that the Info.plist was read from an archive
    // made by another tool.
    EXPECT_EQ(listed[0].version, "3.1");
    EXPECT_EQ(listed[0].build, "40");
    EXPECT_EQ(listed[0].destination, "/Applications/Orvanta/Audio Units/" + e.name);
    EXPECT_EQ(organizer.restoreBackup(id, listed[0].token), "AU restaurado. O backup original foi preservado.");
    std::string restored = "/Applications/Orvanta/Audio Units/" + e.name;
    // Compares with the bundle that was zipped, not with a second extraction, so an error in
    // reading such archives cannot cancel itself out.
    EXPECT_EQ(tree.digest(restored), tree.digest(scratch));
    // Following the link while archiving or extracting would leave an ordinary file or folder
    // here.
    EXPECT_TRUE(fs::is_symlink(tree.real(restored + "/Contents/Resources/current")));
}

}  // namespace
