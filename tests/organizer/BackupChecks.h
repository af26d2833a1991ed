#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "organizer/OrganizerTree.h"

namespace organizer_test {

inline const std::string backups = "/Library/Application Support/Orvanta/Installer Backups";

// Bytes that no archive can make smaller, the same for the same seed.
std::string noise(std::size_t size, unsigned seed);

// Makes a folder, and any missing parent, and gives it mode 0700.
void makePrivateFolder(const std::string& realPath);

// Changes a bundle, at a system path, before it is archived.
using BeforeArchiving = std::function<void(const std::string& bundle)>;

// Archives a fresh bundle (made in a scratch folder of the tree, then given
// to `beforeArchiving` when there is one) into `roleFolder`/original.zip and
// writes `note` beside it.
void writeBackup(const OrganizerTree& tree, const std::string& roleFolder, const InstalledPluginOrganizer::Entry& e,
                 const BundleLayout& layout, const std::string& note, const BeforeArchiving& beforeArchiving = {});

// The digest of the bundle that a backup of `e` made with `layout` (and
// `beforeArchiving`) holds, made anew in a scratch folder of the tree.
std::string archivedDigest(const OrganizerTree& tree, const InstalledPluginOrganizer::Entry& e,
                           const BundleLayout& layout, const BeforeArchiving& beforeArchiving = {});

// The token the listing gives the backup `id`; empty when it is not listed.
std::string tokenOf(const InstalledPluginOrganizer& organizer, const std::string& id);

// An organizer backup of `e` for the given role, in a new folder unless one
// is given; returns its id.
std::string organizerBackup(const OrganizerTree& tree, const InstalledPluginOrganizer::Entry& e,
                            const std::string& role, const BundleLayout& layout, std::string folder = "",
                            const BeforeArchiving& beforeArchiving = {});

// The "Organizer-" folders in the backup folder, as real paths.
std::vector<std::string> organizerFolders(const OrganizerTree& tree);
// The names in the backup folder.
std::set<std::string> backupFolderNames(const OrganizerTree& tree);

// One bundle as it stood before a run.
struct Original {
    std::string path;
    std::string digest;
    std::string version;
    std::string build;
    std::string name;
};

Original original(const OrganizerTree& tree, const std::string& path, const BundleLayout& layout);

// Every original bundle is either still in place, byte for byte, or held by
// a listed (so restorable) backup whose archive extracts to the same bundle.
void expectEveryOriginalSafe(const OrganizerTree& tree, const std::vector<Original>& originals,
                             const std::string& what);

// Whether a path is a restore's staging folder itself, an item right
// inside one, or anything below one.
bool isStagingFolder(const std::string& path);
bool inStagingFolder(const std::string& path);
bool belowStagingFolder(const std::string& path);

// The restore's staging folders in the folder at a system path, as real
// paths.
std::vector<std::string> stagingFolders(const OrganizerTree& tree, const std::string& folder);

// Names a killed run may leave behind, anywhere in the tree.
std::vector<std::string> leftovers(const OrganizerTree& tree);

// Each listed backup by id, described by what it holds and what the list
// says of it, leaving out what depends on the copies now in place: the same
// description means the same backup, neither removed nor changed.
std::map<std::string, std::string> listedBackups(const OrganizerTree& tree);

// The listing after a run shows every backup the listing before it showed,
// unchanged; any other backup lies in a folder the run made.
void expectSameBackups(const std::map<std::string, std::string>& before, const std::set<std::string>& foldersBefore,
                       const std::map<std::string, std::string>& after, const std::string& what);

// No backup is partial: every "Organizer-" folder holds something, and each
// role folder in it holds a backup the listing shows. A test that damaged
// a backup itself names it in `damaged`, to be left out.
void expectNoPartialBackup(const OrganizerTree& tree, const std::string& what, const std::string& damaged = "");

// The run after a killed one, `run`, works and leaves nothing behind: nothing
// the killed run left, no partial backup, every backup listed before it
// listed after it, unchanged, and every original still safe.
void expectTheNextRunClearsUp(const OrganizerTree& tree, const std::vector<Original>& originals,
                              const std::function<void()>& run, const std::string& what);

}  // namespace organizer_test
