#pragma once
#include <string>
#include <vector>

#include "platform/OwnFolderRemoval.h"

// The moves and removals that change the disk, on real paths; a seam so
// tests can make each one fail. Failures throw std::system_error.
class OrganizerFileOperations {
public:
    virtual ~OrganizerFileOperations() = default;
    // renameat2 with RENAME_EXCHANGE when swapping, else RENAME_NOREPLACE.
    virtual void rename(const std::string& from, const std::string& to, bool swapping) const;
    // Removes what the run made and no longer needs, a folder with what is
    // in it, as platform::removeMadeItem does: never following a link, never
    // into another mount, nor into a folder of someone else brought into it,
    // nor, unless only the program could ever reach into it, into a folder
    // in a folder open to others. The names `last` in a folder go after
    // all else in it, as platform::RemovalSteps says. False when some of it
    // stays.
    virtual bool removeTree(const std::string& path, platform::Provenance provenance,
                            const std::vector<std::string>& last) const;
    // Removes what a killed run left: the folder `name` of the open folder
    // `parent`, opened as `folder`, with everything in it, as
    // platform::removeOwnFolder does. False, with nothing removed, when it is
    // or holds a mount point, or is no longer the folder under `name`.
    virtual bool removeLeftover(int parent, const std::string& name, const platform::OwnFolder& folder,
                                const std::string& shown, platform::Provenance provenance,
                                const std::vector<std::string>& last) const;
    // Removes a folder that holds nothing (rmdir); one that holds anything
    // stays and the call fails.
    virtual void removeFolder(const std::string& path) const;
    // Flushes a file's contents, or a folder's entries, to the disk
    // (fsync), never following a link. A power cut must not find an
    // original moved away while its backup, or the move itself, still sits
    // in memory.
    virtual void sync(const std::string& path) const;

protected:
    // Called by both removals right before each item they unlink, with its
    // real path: where tests stop a removal, or make one fail.
    virtual void unlinking(const std::string& path) const;

private:
    platform::RemovalSteps steps(const std::vector<std::string>& last) const;
};
