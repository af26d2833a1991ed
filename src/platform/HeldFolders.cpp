#include "platform/HeldFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/Files.h"
#include "platform/OwnFolderRemoval.h"

namespace platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The open folder `held` is still the one called `name` in `parent`, and
// not removed.
bool stillNamed(int parent, const std::string& name, int held) {
    struct stat open {};
    struct stat named {};
    return ::fstat(held, &open) == 0 && open.st_nlink > 0 &&
           ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(open, named);
}

// Removes the folder `name` of `parent` when it is a folder of this user
// that nobody holds; false when it is left alone.
bool removeIfUnheld(int parent, const std::string& parentShown, const std::string& name,
                    const std::function<void(const std::string&)>& beforeLock) {
    const std::string shown = parentShown + "/" + name;
    // A link, a file, another user's folder or a mount point by such a name
    // is not ours to judge.
    std::optional<OwnFolder> folder = openOwnFolder(parent, name);
    if (!folder) return false;
    if (beforeLock) beforeLock(shown);
    // Held by a running maker, or being removed by another sweep.
    if (::flock(folder->folder.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Only once the lock is taken does the folder stay the one it was:
    // renamed away, or replaced under its name, since it was opened, it is
    // left to a later start (removeOwnFolder checks so). The lock goes with
    // the descriptor, after the folder has gone.
    return removeOwnFolder(parent, name, *folder, shown, Provenance::unknown);
}

}  // namespace

HeldFolder HeldFolder::make(const std::string& parent, const std::string& name,
                            const std::function<void()>& beforeLock) {
    Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder) fail(errno, parent);
    std::string path = parent;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    if (::mkdirat(parentFolder.get(), name.c_str(), 0700) != 0) fail(errno, path);
    Descriptor folder(::openat(parentFolder.get(), name.c_str(), folderFlags));
    if (!folder) fail(errno == ENOENT ? EAGAIN : errno, path);
    if (beforeLock) beforeLock();
    // A sweep holds it: it will remove it.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) fail(errno == EWOULDBLOCK ? EAGAIN : errno, path);
    if (!stillNamed(parentFolder.get(), name, folder.get())) fail(EAGAIN, path);
    struct stat made {};
    if (::fstat(folder.get(), &made) != 0) fail(errno, path);
    if (made.st_uid != ::geteuid()) fail(EPERM, path);
    // mkdir only ever takes bits away with the umask.
    if (::fchmod(folder.get(), 0700) != 0) fail(errno, path);
    return HeldFolder(std::move(folder), std::move(path));
}

std::vector<std::string> removeUnheldFolders(const std::string& parent, const std::string& prefix,
                                             std::stop_token stop,
                                             const std::function<void(const std::string& folder)>& beforeLock) {
    Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder) fail(errno, parent);
    std::vector<std::string> removed;
    for (const std::string& name : folderNamesAt(parentFolder.get(), parent)) {
        if (stop.stop_requested()) break;
        if (!name.starts_with(prefix)) continue;
        try {
            if (removeIfUnheld(parentFolder.get(), parent, name, beforeLock)) removed.push_back(name);
        } catch (const std::system_error&) {
            // Left for a later start; the others still go.
        }
    }
    return removed;
}

}  // namespace platform
