#pragma once
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "organizer/OrganizerConfiguration.h"
#include "organizer/OrganizerCopy.h"
#include "organizer/OrganizerEntry.h"
#include "platform/Descriptor.h"
#include "platform/FileLock.h"
#include "platform/FileSystemRoot.h"

// The organizer's rules for the disk. Every path it takes is a system path
// ("/Applications/...") resolved through the configuration's root. A folder
// is trusted only after every folder above it; new folders and files get
// exactly the mode asked for, whatever the umask, and a new file never
// replaces anything; one lock file keeps two runs apart; a container's copy
// is trusted only once its signature, Info.plist and digest are checked.
// Failures it detects are OrganizerIssue with the user's message.
class OrganizerDisk {
public:
    explicit OrganizerDisk(const OrganizerConfiguration& configuration);

    // The real path of a system path.
    std::string real(const std::string& path) const;
    // The lstat record of a system path, or nothing when nothing is there.
    std::optional<struct stat> fileInfo(const std::string& path) const;
    // Trusts a folder only after every ancestor up to "/" has been examined;
    // only the folder itself is held to the private rule.
    void checkedDirectory(const std::string& path, bool allowMissing, bool mustBePrivate) const;
    // Makes the folder and any missing parent, one level at a time, each
    // checked; the folder itself 0700 when private, else 0755.
    void createDirectory(const std::string& path, bool privateDirectory) const;
    // Gives an existing file exactly `mode`, never following a link.
    void setFileMode(const std::string& path, mode_t mode) const;
    // Writes a new file, never replacing one, with exactly `mode`, flushed
    // to the disk before it is closed.
    void writeNewFile(const std::string& path, const std::string& contents, mode_t mode) const;
    // Takes the lock file `name` in the private `folder` (made when missing),
    // without waiting; held until the returned lock goes.
    platform::FileLock lock(const std::string& folder, const std::string& name) const;
    // Moves or swaps two items; a failure is an OrganizerIssue naming `from`.
    void rename(const std::string& from, const std::string& to, bool swapping) const;
    // Removes what the run made and no longer needs; see
    // OrganizerFileOperations::removeTree.
    bool removeTree(const std::string& path, platform::Provenance provenance,
                    const std::vector<std::string>& last = {}) const;
    // Opens a folder, never through a final link; an empty descriptor when
    // nothing is there. Check the folders above it first.
    platform::Descriptor openFolder(const std::string& path) const;
    // Removes a leftover folder through the file seam; see
    // OrganizerFileOperations::removeLeftover.
    bool removeLeftover(int parent, const std::string& name, const platform::OwnFolder& folder,
                        const std::string& shown, platform::Provenance provenance,
                        const std::vector<std::string>& last = {}) const;
    // Removes a folder that holds nothing; fails on one that holds anything.
    void removeFolder(const std::string& path) const;
    // Flushes a file or a folder's entries to the disk.
    void sync(const std::string& path) const;
    // Flushes every file and folder of a tree, the top folder last. A link
    // is kept in its folder's entries, which are flushed with the folder.
    void syncTree(const std::string& path) const;

    // The copy at a system path (nothing when none is there), fully verified.
    std::optional<OrganizerCopy> copy(const std::string& path, const OrganizerEntry& entry) const;
    // Runs the signature tool with the entry's requirement.
    void verify(const std::string& bundle, const OrganizerEntry& entry) const;

private:
    void checkedRealDirectory(const std::string& realPath, bool allowMissing, bool mustBePrivate) const;

    platform::FileSystemRoot root_;
    bool systemOwnership_;
    std::string codesign_;
    std::shared_ptr<const OrganizerFileOperations> files_;
    BundleDigestPacing* hashingPacing_;
};
