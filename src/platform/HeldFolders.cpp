#include "platform/HeldFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Files.h"

namespace platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Folders deeper than this are not ours: package folders are flat.
constexpr int deepestFolder = 16;

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The open folder `held` is still the one called `name` in `parent`, and
// not removed.
bool stillNamed(int parent, const std::string& name, int held) {
    struct stat open {};
    struct stat named {};
    return ::fstat(held, &open) == 0 && open.st_nlink > 0 &&
           ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(open, named);
}

// Removes everything inside the open folder `folder` (`shown` in errors):
// files and links as themselves, folders of this user on `device` with their
// contents. Throws std::system_error at the first item that cannot go.
void removeContents(int folder, const std::string& shown, dev_t device, int depth) {
    if (depth > deepestFolder) fail(ELOOP, shown);
    for (const std::string& name : folderNamesAt(folder, shown)) {
        const std::string itemShown = shown + "/" + name;
        struct stat item {};
        if (::fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, itemShown);
        if (!S_ISDIR(item.st_mode)) {
            // A link goes as a link: unlinkat never follows one.
            if (::unlinkat(folder, name.c_str(), 0) != 0) fail(errno, itemShown);
            continue;
        }
        if (item.st_uid != ::geteuid() || item.st_dev != device) fail(EPERM, itemShown);
        Descriptor inner(::openat(folder, name.c_str(), folderFlags));
        struct stat opened {};
        if (!inner || ::fstat(inner.get(), &opened) != 0) fail(errno, itemShown);
        // Swapped for another folder between the look and the opening.
        if (!sameItem(item, opened)) fail(EAGAIN, itemShown);
        removeContents(inner.get(), itemShown, device, depth + 1);
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, itemShown);
    }
}

// Removes the folder `name` of `parent` when it is a folder of this user
// that nobody holds; false when it is left alone.
bool removeIfUnheld(int parent, const std::string& parentShown, const std::string& name) {
    const std::string shown = parentShown + "/" + name;
    // A link or a file by such a name fails to open as a folder: not ours to
    // judge.
    Descriptor folder(::openat(parent, name.c_str(), folderFlags | O_NONBLOCK));
    struct stat opened {};
    if (!folder || ::fstat(folder.get(), &opened) != 0) return false;
    if (opened.st_uid != ::geteuid()) return false;
    // Held by a running maker, or being removed by another sweep.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Removed, or swapped for another, by the time the lock came.
    if (!stillNamed(parent, name, folder.get())) return false;
    removeContents(folder.get(), shown, opened.st_dev, 1);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, shown);
    // The lock goes with the descriptor, after the folder has gone.
    return true;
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
                                             std::stop_token stop) {
    Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder) fail(errno, parent);
    std::vector<std::string> removed;
    for (const std::string& name : folderNamesAt(parentFolder.get(), parent)) {
        if (stop.stop_requested()) break;
        if (!name.starts_with(prefix)) continue;
        try {
            if (removeIfUnheld(parentFolder.get(), parent, name)) removed.push_back(name);
        } catch (const std::system_error&) {
            // Left for a later start; the others still go.
        }
    }
    return removed;
}

}  // namespace platform
