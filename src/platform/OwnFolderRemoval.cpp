#include "platform/OwnFolderRemoval.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/Files.h"
#include "platform/SystemAccounts.h"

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
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;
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

// A folder opened, with what it is once open.
struct Opened {
    Descriptor folder;
    struct statx status {};
};

// Opens the folder `name` of the open folder `holder`, seen as `item`.
// Throws when it was swapped for another folder, or a mount, between the
// look and the opening.
Opened openSeen(int holder, const std::string& name, const Item& item, const std::string& shown) {
    Opened opened{Descriptor(::openat(holder, name.c_str(), folderFlags)), {}};
    if (!opened.folder) fail(errno, shown);
    opened.status = examineOpen(opened.folder.get(), shown).status;
    if (!sameItem(opened.status, item.status)) fail(EAGAIN, shown);
    return opened;
}

// Whether the removal goes into the folder `inner`, held by the open folder
// `holder` (seen as `holderStatus`), both as seen once open: what is removed
// in it must be what the holder's owner could remove. A folder that others
// besides its owner may write to says nothing of who put a folder there, so
// no folder in it is entered, unless nobody but this program could reach in
// since it was made private. Otherwise a user can remove everything it
// owns, so below a folder of a user only that user's folders are entered,
// and a folder of this user holds only what this program put there. A
// folder of someone else brought into a copy is therefore never entered,
// nor anything in it.
bool mayEnter(int holder, const struct statx& holderStatus, const struct statx& inner, Provenance provenance,
              const std::string& shown) {
    if (provenance == Provenance::unknown &&
        othersMayWrite(holder, holderStatus.stx_gid, holderStatus.stx_mode, shown))
        return false;
    return inner.stx_uid == holderStatus.stx_uid || holderStatus.stx_uid == ::geteuid();
}

// Whether anything below the open folder `folder` (seen as `status`) that
// the removal would enter lies on another mount than `mount`, or its depth
// says it is not ours.
bool holdsMount(int folder, const struct statx& status, const std::string& shown, std::uint64_t mount,
                Provenance provenance, int depth) {
    if (depth > deepestFolder) return true;
    for (const std::string& name : folderNamesAt(folder, shown)) {
        const std::string itemShown = shown + "/" + name;
        const Item item = examine(folder, name.c_str(), 0, itemShown);
        if (!item.found) continue;
        if (item.status.stx_mnt_id != mount) return true;
        if (!isFolder(item.status)) continue;
        const Opened inner = openSeen(folder, name, item, itemShown);
        if (!mayEnter(folder, status, inner.status, provenance, shown)) continue;
        if (holdsMount(inner.folder.get(), inner.status, itemShown, mount, provenance, depth + 1)) return true;
    }
    return false;
}

// Unlinks the item `name` of `folder`, a folder with AT_REMOVEDIR.
int unlinkItem(int folder, const std::string& name, int flags, const std::string& shown, const RemovalSteps& steps) {
    if (steps.beforeUnlink) steps.beforeUnlink(shown);
    return ::unlinkat(folder, name.c_str(), flags);
}

// Removes the item `name` of `folder` that is no folder; one already gone
// is as good.
void removeNonFolder(int folder, const std::string& name, const std::string& shown, const RemovalSteps& steps) {
    if (unlinkItem(folder, name, 0, shown, steps) != 0 && errno != ENOENT) fail(errno, shown);
}

// Takes out of `names` those that `last` gives, and returns them in its
// order.
std::vector<std::string> takeLast(std::vector<std::string>& names, const std::vector<std::string>& last) {
    std::vector<std::string> taken;
    for (const std::string& name : last) {
        auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) continue;
        names.erase(found);
        taken.push_back(name);
    }
    return taken;
}

// Removes the folder `name` of `holder` once empty; false when something
// came into it meanwhile, which stays with it.
bool removeEmptied(int holder, const std::string& name, const std::string& shown, const RemovalSteps& steps) {
    if (unlinkItem(holder, name, AT_REMOVEDIR, shown, steps) == 0) return true;
    if (errno == ENOTEMPTY || errno == EEXIST) return false;
    fail(errno, shown);
}

bool removeContents(int folder, const struct statx& status, const std::string& shown, std::uint64_t mount,
                    Provenance provenance, int depth, const RemovalSteps& steps);

// Removes the item `name` of the open folder `folder` (seen as `status`):
// a file, link, FIFO or socket as itself, a folder on `mount` that it may
// enter with its contents. False when it, or anything in it, stayed.
bool removeItem(int folder, const struct statx& status, const std::string& name, const std::string& shown,
                std::uint64_t mount, Provenance provenance, int depth, const RemovalSteps& steps) {
    const std::string itemShown = shown + "/" + name;
    const Item item = examine(folder, name.c_str(), 0, itemShown);
    if (!item.found) return true;
    // Mounted since the look for mounts: unlinkat would refuse a mount
    // point, but a folder must not even be entered.
    if (item.status.stx_mnt_id != mount) fail(EXDEV, itemShown);
    if (!isFolder(item.status)) {
        removeNonFolder(folder, name, itemShown, steps);
        return true;
    }
    const Opened inner = openSeen(folder, name, item, itemShown);
    return mayEnter(folder, status, inner.status, provenance, shown) &&
           removeContents(inner.folder.get(), inner.status, itemShown, mount, provenance, depth + 1, steps) &&
           removeEmptied(folder, name, itemShown, steps);
}

// Removes what lies inside the open folder `folder` (seen as `status`),
// item by item. A folder it may not enter stays, and so do the folders that
// hold it; false when anything stayed. In the folder removed itself (depth
// 1), the names `steps` gives last go after all the others, and only once
// all of them went.
bool removeContents(int folder, const struct statx& status, const std::string& shown, std::uint64_t mount,
                    Provenance provenance, int depth, const RemovalSteps& steps) {
    if (depth > deepestFolder) fail(ELOOP, shown);
    std::vector<std::string> names = folderNamesAt(folder, shown);
    const std::vector<std::string> last = depth == 1 ? takeLast(names, steps.last) : std::vector<std::string>();
    bool allGone = true;
    for (const std::string& name : names)
        allGone = removeItem(folder, status, name, shown, mount, provenance, depth, steps) && allGone;
    for (const std::string& name : last) {
        if (!allGone) return false;
        allGone = removeItem(folder, status, name, shown, mount, provenance, depth, steps);
    }
    return allGone;
}

// Removes the open folder `folder` (seen as `status`), the item `name` of
// `parent`, with what it may enter inside it; see removeOwnFolder.
bool removeOpenFolder(int parent, const std::string& name, int folder, const struct statx& status,
                      const std::string& shown, Provenance provenance, const RemovalSteps& steps) {
    const std::uint64_t mount = status.stx_mnt_id;
    if (mount != examineOpen(parent, shown).status.stx_mnt_id) return false;
    if (holdsMount(folder, status, shown, mount, provenance, 1)) return false;
    return removeContents(folder, status, shown, mount, provenance, 1, steps) &&
           removeEmptied(parent, name, shown, steps);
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

bool removeOwnFolder(int parent, const std::string& name, const OwnFolder& folder, const std::string& shown,
                     Provenance provenance, const RemovalSteps& steps) {
    const Item opened = examineOpen(folder.folder.get(), shown);
    const Item named = examine(parent, name.c_str(), 0, shown);
    // Removed, or replaced by something else, since it was opened.
    if (!named.found || !sameItem(named.status, opened.status)) return false;
    // What was opened by its name is the program's own private folder only
    // when nobody else could have put another one under that name.
    if (provenance == Provenance::privateSinceMade &&
        !mayEnter(parent, examineOpen(parent, shown).status, opened.status, Provenance::unknown, shown))
        return false;
    return removeOpenFolder(parent, name, folder.folder.get(), opened.status, shown, provenance, steps);
}

bool removeMadeItem(int parent, const std::string& name, const std::string& shown, Provenance provenance,
                    const RemovalSteps& steps) {
    const Item item = examine(parent, name.c_str(), 0, shown);
    if (!item.found) return true;
    const Item holder = examineOpen(parent, shown);
    if (item.status.stx_mnt_id != holder.status.stx_mnt_id) return false;
    if (!isFolder(item.status)) {
        removeNonFolder(parent, name, shown, steps);
        return true;
    }
    const Opened folder = openSeen(parent, name, item, shown);
    // The program made the item, not the folder that holds it: whoever else
    // may write there may have put something else under the name, so the
    // holder is judged as any folder whose past is not known.
    if (!mayEnter(parent, holder.status, folder.status, Provenance::unknown, shown)) return false;
    return removeOpenFolder(parent, name, folder.folder.get(), folder.status, shown, provenance, steps);
}

}  // namespace platform
