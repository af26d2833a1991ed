/*
 * Builds backups on disk for the organizer tests and compares the state of a tree before and after
 * a run. The builders make a bundle in a scratch folder, archive it, and write the note that the
 * listing reads. The checks go through listBackups and the files themselves, so a backup counts
 * when the organizer lists it and its archive gives back the same bundle. expectTheNextRunClearsUp
 * joins the checks: it records the listing, performs the run, then looks for leftovers, partial or
 * changed backups and lost originals.
 */
#include "organizer/BackupChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "platform/Archive.h"
#include "platform/Uuid.h"
#include "support/TempRoot.h"
#include "updates/PluginUpdateFiles.h"

namespace organizer_test {

namespace fs = std::filesystem;

std::string noise(std::size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so the bytes are the same on
    // any platform.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Only the last folder gets mode 0700. Parents created on the way keep the mode the umask gives
// them, so callers that need private parents must set those themselves.
void makePrivateFolder(const std::string& realPath) {
    fs::create_directories(realPath);
    fs::permissions(realPath, fs::perms(0700));
}

void writeBackup(const OrganizerTree& tree, const std::string& roleFolder, const InstalledPluginOrganizer::Entry& e,
                 const BundleLayout& layout, const std::string& note, const BeforeArchiving& beforeArchiving) {
    // The UUID keeps two bundles of the same name apart within one tree. The path ends in the
    // entry's name because readers of the archive look for the bundle under that name after
    // extracting it.
    std::string scratch = "/Scratch/" + platform::randomUUID() + "/" + e.name;
    tree.makeBundle(scratch, layout);
    if (beforeArchiving) beforeArchiving(scratch);
    makePrivateFolder(tree.real(backups));
    makePrivateFolder(tree.real(roleFolder));
    // Goes from the role folder up to, but not including, the backup folder: first "Applications",
    // then "Organizer-...". The role folder must lie below the backup folder, or the loop would
    // reach the root and never end.
    for (fs::path folder = tree.real(roleFolder); folder != tree.real(backups); folder = folder.parent_path())
        fs::permissions(folder, fs::perms(0700));
    platform::ZipArchiver().create(tree.real(scratch), tree.real(roleFolder + "/original.zip"));
    // The tree's root takes paths without the leading slash, hence substr(1).
    tree.root().write(roleFolder.substr(1) + "/RESTORE.txt", note);
}

// Builds the bundle again instead of reading an archive, so it matches a backup only if the layout
// is the same and `beforeArchiving` makes the same change both times.
std::string archivedDigest(const OrganizerTree& tree, const InstalledPluginOrganizer::Entry& e,
                           const BundleLayout& layout, const BeforeArchiving& beforeArchiving) {
    const std::string bundle = "/Scratch/" + platform::randomUUID() + "/" + e.name;
    tree.makeBundle(bundle, layout);
    if (beforeArchiving) beforeArchiving(bundle);
    return *tree.digest(bundle);
}

// Takes a new listing on each call, so the token fits the disk as it is now and not as it was at
// an earlier listing.
std::string tokenOf(const InstalledPluginOrganizer& organizer, const std::string& id) {
    for (const auto& backup : organizer.listBackups())
        if (backup.id == id) return backup.token;
    return {};
}

std::string organizerBackup(const OrganizerTree& tree, const InstalledPluginOrganizer::Entry& e,
                            const std::string& role, const BundleLayout& layout, std::string folder,
                            const BeforeArchiving& beforeArchiving) {
    if (folder.empty()) folder = "Organizer-" + platform::randomUUID();
    // Any role other than "Applications" gets the organized place as its destination. The listing
    // refuses a backup whose role and destination disagree.
    std::string destination =
        role == "Applications" ? "/Applications/" + e.name : "/Applications/Orvanta/Audio Units/" + e.name;
    writeBackup(tree, backups + "/" + folder + "/" + role, e, layout,
                "Destino original: " + destination + "\nVersão: " + layout.version + " (" + layout.build + ")\n",
                beforeArchiving);
    return folder + "/" + role;
}

std::vector<std::string> organizerFolders(const OrganizerTree& tree) {
    std::vector<std::string> folders;
    // Iterating over a folder that does not exist throws, and a tree without backups is a normal
    // case.
    if (!fs::exists(tree.real(backups))) return folders;
    for (const auto& item : fs::directory_iterator(tree.real(backups)))
        if (item.path().filename().string().rfind("Organizer-", 0) == 0) folders.push_back(item.path().string());
    return folders;
}

std::set<std::string> backupFolderNames(const OrganizerTree& tree) {
    std::set<std::string> names;
    if (!fs::exists(tree.real(backups))) return names;
    for (const auto& item : fs::directory_iterator(tree.real(backups))) names.insert(item.path().filename().string());
    return names;
}

// The digest is read from the disk, but version and build come from the layout. Call it before the
// run, with the layout the bundle was made from.
Original original(const OrganizerTree& tree, const std::string& path, const BundleLayout& layout) {
    return {path, *tree.digest(path), layout.version, layout.build, fs::path(path).filename().string()};
}

void expectEveryOriginalSafe(const OrganizerTree& tree, const std::vector<Original>& originals,
                             const std::string& what) {
    auto listed = tree.organizer().listBackups();
    for (const auto& o : originals) {
        // The digest is optional: a bundle that is gone compares unequal to the recorded one, and
        // the search goes on among the backups.
        if (tree.digest(o.path) == o.digest) continue;
        bool restorable = false;
        for (const auto& backup : listed) {
            // Rules out backups of other bundles or versions before the costly extraction.
            if (backup.destination != o.path || backup.version != o.version || backup.build != o.build) continue;
            // A new folder for each archive, so that one extraction cannot supply files to the
            // next.
            test_support::TempRoot scratch;
            platform::ZipArchiver().extract(tree.real(backups + "/" + backup.id + "/original.zip"), scratch.path());
            if (PluginUpdateFiles::bundleDigest(scratch.path() + "/" + o.name) == o.digest) restorable = true;
        }
        EXPECT_TRUE(restorable) << what << ": " << o.path << " is neither in place nor in a verified backup";
    }
}

bool isStagingFolder(const std::string& path) {
    return fs::path(path).filename().string().starts_with(".ov-restore-");
}

// Looks at the direct parent alone: "/Applications/.ov-restore-X/A" counts,
// "/Applications/.ov-restore-X/A/Contents" does not.
bool inStagingFolder(const std::string& path) { return isStagingFolder(fs::path(path).parent_path().string()); }

// Searches the whole path, so it holds at any depth and for the staging folder itself.
bool belowStagingFolder(const std::string& path) { return path.find("/.ov-restore-") != std::string::npos; }

std::vector<std::string> stagingFolders(const OrganizerTree& tree, const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(tree.real(folder)))
        if (isStagingFolder(item.path().string())) found.push_back(item.path().string());
    return found;
}

std::vector<std::string> leftovers(const OrganizerTree& tree) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(tree.root().path()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name == "Verification" || name == "Retired" || name.rfind(".ov-restore-", 0) == 0)
            found.push_back(it->path().string());
        // A link is reported if its own name matches, but what it points to is not searched.
        if (it->is_symlink()) it.disable_recursion_pending();
    }
    return found;
}

// Inode, size and the nanosecond part of the modification time are included so that an archive
// rewritten with the same content still shows as changed. Token and installed version are left
// out, since they follow the copy at the destination.
std::map<std::string, std::string> listedBackups(const OrganizerTree& tree) {
    std::map<std::string, std::string> described;
    for (const auto& backup : tree.organizer().listBackups()) {
        const std::string folder = tree.real(backups + "/" + backup.id);
        struct stat zip{};
        if (::lstat((folder + "/original.zip").c_str(), &zip) != 0) ADD_FAILURE() << backup.id << ": no archive";
        described[backup.id] = backup.name + "|" + backup.destination + "|" + backup.version + "|" + backup.build +
                               "|" + std::to_string(backup.created) + "|" + std::to_string(zip.st_ino) + "|" +
                               std::to_string(zip.st_size) + "|" + std::to_string(zip.st_mtim.tv_nsec) + "|" +
                               test_support::readText(folder + "/RESTORE.txt");
    }
    return described;
}

void expectSameBackups(const std::map<std::string, std::string>& before, const std::set<std::string>& foldersBefore,
                       const std::map<std::string, std::string>& after, const std::string& what) {
    for (const auto& [id, description] : before) {
        auto found = after.find(id);
        if (found == after.end()) {
            ADD_FAILURE() << what << ": " << id << " is no longer listed";
            // Goes on with the next id, so one lost backup does not hide others.
            continue;
        }
        EXPECT_EQ(found->second, description) << what << ": " << id << " changed";
    }
    for (const auto& [id, description] : after) {
        if (before.count(id) != 0) continue;
        // The part before the slash is the folder: "Organizer-X/Applications" gives "Organizer-X".
        // An installer id has no slash, so find returns npos and the whole id is used.
        EXPECT_EQ(foldersBefore.count(id.substr(0, id.find('/'))), 0u)
            << what << ": " << id << " was there before the run, yet not listed";
    }
}

void expectNoPartialBackup(const OrganizerTree& tree, const std::string& what, const std::string& damaged) {
    const auto listed = listedBackups(tree);
    for (const auto& folder : organizerFolders(tree)) {
        const std::string name = fs::path(folder).filename().string();
        EXPECT_FALSE(fs::is_empty(folder)) << what << ": empty " << name;
        for (const char* role : {"Applications", "Audio Units"}) {
            // symlink_status looks at the item itself, so a dangling link in a role's place is
            // still checked.
            if (!fs::exists(fs::symlink_status(folder + "/" + role)) || name + "/" + role == damaged) continue;
            EXPECT_EQ(listed.count(name + "/" + role), 1u) << what << ": " << name << "/" << role << " is partial";
        }
    }
}

void expectTheNextRunClearsUp(const OrganizerTree& tree, const std::vector<Original>& originals,
                              const std::function<void()>& run, const std::string& what) {
    // Both records must be taken before the run, because they are what its result is compared
    // with.
    const auto listedBefore = listedBackups(tree);
    const auto foldersBefore = backupFolderNames(tree);
    EXPECT_EQ(issueOf(run), "no failure") << what;
    EXPECT_EQ(leftovers(tree), std::vector<std::string>{}) << what;
    expectNoPartialBackup(tree, what);
    expectSameBackups(listedBefore, foldersBefore, listedBackups(tree), what);
    expectEveryOriginalSafe(tree, originals, what + ", then run again");
}

}  // namespace organizer_test
