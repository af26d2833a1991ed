#include "platform/OwnFolderRemoval.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/Files.h"

namespace platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Deeper than any bundle or package folder the program makes; a tree that
// goes on below it is not one of ours.
constexpr int deepestFolder = 64;

// What statx tells of one item, seen without following a final link; a
// mount point is seen as the root of what is mounted there.
struct Item {
    struct statx status {};
    bool found = false;
};

Item examine(int folder, const char* name, int flags, const std::string& shown) {
    Item item;
    constexpr unsigned wanted = STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID;
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, wanted, &item.status) != 0) {
        if (errno == ENOENT) return item;
        fail(errno, shown);
    }
    // Without mount ids nothing can be known to lie on one mount.
    if ((item.status.stx_mask & STATX_MNT_ID) == 0) fail(ENOTSUP, shown);
    item.found = true;
    return item;
}

Item examineOpen(int fd, const std::string& shown) { return examine(fd, "", AT_EMPTY_PATH, shown); }

bool sameItem(const struct statx& a, const struct statx& b) {
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino &&
           a.stx_mnt_id == b.stx_mnt_id;
}

bool isFolder(const struct statx& status) { return S_ISDIR(status.stx_mode); }

// Whether anything below the open folder lies on another mount than
// `mount`, or its depth says it is not ours.
bool holdsMount(int folder, const std::string& shown, std::uint64_t mount, int depth) {
    if (depth > deepestFolder) return true;
    for (const std::string& name : folderNamesAt(folder, shown)) {
        const Item item = examine(folder, name.c_str(), 0, shown + "/" + name);
        if (!item.found) continue;
        if (item.status.stx_mnt_id != mount) return true;
        if (!isFolder(item.status)) continue;
        Descriptor inner(::openat(folder, name.c_str(), folderFlags));
        if (!inner) fail(errno, shown + "/" + name);
        if (holdsMount(inner.get(), shown + "/" + name, mount, depth + 1)) return true;
    }
    return false;
}

// Removes everything inside the open folder: files and links as
// themselves, folders on `mount` with their contents, whoever owns them.
// Only the folder found by name must be this user's: what lies inside it is
// what the program put there (a plug-in copy may hold folders of another
// user), and a run that was not stopped removes it all the same.
void removeContents(int folder, const std::string& shown, std::uint64_t mount, int depth) {
    if (depth > deepestFolder) fail(ELOOP, shown);
    for (const std::string& name : folderNamesAt(folder, shown)) {
        const std::string itemShown = shown + "/" + name;
        const Item item = examine(folder, name.c_str(), 0, itemShown);
        if (!item.found) continue;
        // Mounted since the look for mounts: unlinkat would refuse a mount
        // point, but a folder must not even be entered.
        if (item.status.stx_mnt_id != mount) fail(EXDEV, itemShown);
        if (!isFolder(item.status)) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) fail(errno, itemShown);
            continue;
        }
        Descriptor inner(::openat(folder, name.c_str(), folderFlags));
        if (!inner) fail(errno, itemShown);
        // Swapped for another folder, or a mount, between the look and the
        // opening.
        if (!sameItem(examineOpen(inner.get(), itemShown).status, item.status)) fail(EAGAIN, itemShown);
        removeContents(inner.get(), itemShown, mount, depth + 1);
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, itemShown);
    }
}

}  // namespace

std::optional<OwnFolder> openOwnFolder(int parent, const std::string& name) {
    const Item named = examine(parent, name.c_str(), 0, name);
    if (!named.found || !isFolder(named.status) || named.status.stx_uid != ::geteuid()) return std::nullopt;
    if (named.status.stx_mnt_id != examineOpen(parent, ".").status.stx_mnt_id) return std::nullopt;
    OwnFolder own{Descriptor(::openat(parent, name.c_str(), folderFlags | O_NONBLOCK)), {}};
    if (!own.folder) return std::nullopt;
    if (!sameItem(examineOpen(own.folder.get(), name).status, named.status)) return std::nullopt;
    if (::fstat(own.folder.get(), &own.status) != 0) return std::nullopt;
    return own;
}

bool removeOwnFolder(int parent, const std::string& name, const OwnFolder& folder, const std::string& shown) {
    const Item opened = examineOpen(folder.folder.get(), shown);
    const Item named = examine(parent, name.c_str(), 0, shown);
    // Removed, or replaced by something else, since it was opened.
    if (!named.found || !sameItem(named.status, opened.status)) return false;
    const std::uint64_t mount = opened.status.stx_mnt_id;
    if (mount != examineOpen(parent, shown).status.stx_mnt_id) return false;
    if (holdsMount(folder.folder.get(), shown, mount, 1)) return false;
    removeContents(folder.folder.get(), shown, mount, 1);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, shown);
    return true;
}

}  // namespace platform
