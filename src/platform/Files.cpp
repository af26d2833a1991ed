/*
 * Reads, hashes, lists and walks files through POSIX calls, turning unexpected failures into
 * exceptions that carry the path. A walk runs from walkTree through walkFolder, which lists a
 * folder with entries, settles each kind with kindAt and hands the visitor the open folder,
 * through which sha256OfRegularFileAt and readLinkAt can later reach the item. resolvedPath lets
 * resolve follow links on the disk before standardizedPath tidies the text; the other order would
 * drop a ".." after a link too early. No state is kept between calls.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/Descriptor.h"
#include "platform/RegularFileReader.h"

namespace platform {
namespace {

// O_NONBLOCK: a pipe planted where a file was expected fails at once
// instead of stalling the reader; regular files are unaffected.
Descriptor openForReading(const std::string& path) {
    // O_NOFOLLOW guards the last component only, failing with ELOOP; links among the folders above
    // are still followed. O_NOCTTY keeps a terminal from becoming the process's controlling one.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) throw std::system_error(errno, std::generic_category(), path);
    return file;
}

// With a non-empty chunk, 0 means the end of the file; short counts are passed on, so callers loop
// until 0.
std::size_t readSome(int fd, std::uint8_t* into, std::size_t size, const std::string& path) {
    for (;;) {
        ssize_t got = ::read(fd, into, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), path);
    }
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit) {
    Descriptor file = openForReading(path);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(fileChunkSize);
    for (;;) {
        std::size_t got = readSome(file.get(), chunk.data(), chunk.size(), path);
        if (got == 0) return bytes;
        // Checked before the insert, so the result never exceeds the limit and a file of exactly
        // that size passes. With a limit of 300000, a first chunk of 262144 bytes is kept and a
        // second, making 524288, throws.
        if (bytes.size() + got > limit) throw std::length_error(path + ": file too large");
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

Digest sha256OfFile(const std::string& path) {
    Descriptor file = openForReading(path);
    Sha256 hash;
    std::vector<std::uint8_t> chunk(fileChunkSize);
    for (;;) {
        std::size_t got = readSome(file.get(), chunk.data(), chunk.size(), path);
        if (got == 0) return hash.finish();
        // Only the bytes just read count: after a short read the rest of the chunk still holds
        // older data.
        hash.update(std::span(chunk.data(), got));
    }
}

}  // namespace platform

namespace platform {
namespace {

// Takes the error number by value, since building the exception may itself change errno.
[[noreturn]] void fail(int error, const std::string& path) { throw std::system_error(error, std::generic_category(), path); }

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISLNK(mode)) return FileKind::symbolicLink;
    return FileKind::other;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

std::string absoluteForm(const std::string& path) {
    // An empty path falls through and becomes the current folder with a trailing slash, which both
    // callers strip.
    if (!path.empty() && path.front() == '/') return path;
    std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    if (!here) fail(errno, path);
    return std::string(here.get()) + "/" + path;
}

// Tries realpath on the whole path; on ENOENT it resolves the parent by recursion, then settles
// the last name against that. For "/a/gone/../x" with "gone" missing and no links, the nested
// calls give "/a/gone", then "/a", then "/a/x".
std::string resolve(const std::string& path, int linksLeft) {
    if (linksLeft < 0) fail(ELOOP, path);
    // ".." is taken on the disk, as the system takes it when opening the
    // path, never lexically: "link/.." is the folder above the link's
    // destination.
    std::string absolute = absoluteForm(path);
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    if (absolute == "/") return absolute;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(absolute.c_str(), nullptr), &std::free);
    if (real) return real.get();
    if (errno != ENOENT) fail(errno, absolute);
    // Something on the way does not exist: resolve what does, keep the rest
    // as written, and follow a dangling link to where it points.
    std::string parent = resolve(parentPath(absolute), linksLeft);
    std::string name = absolute.substr(absolute.rfind('/') + 1);
    if (name.empty() || name == ".") return parent;
    if (name == "..") return parentPath(parent);
    std::string candidate = joined(parent, name);
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return candidate;
        fail(errno, candidate);
    }
    // An item can exist here although realpath failed, when a missing folder earlier in the path
    // was undone by "..".
    if (!S_ISLNK(status.st_mode)) return candidate;
    std::string destination = readLink(candidate);
    if (destination.empty()) fail(ENOENT, candidate);
    // A relative destination counts from the folder holding the link: "/a/link" pointing to "../b"
    // becomes "/a/../b".
    if (destination.front() != '/') destination = joined(parent, destination);
    // Only following a link uses up the allowance, not climbing to a parent, so a chain of links
    // that never settles ends in ELOOP.
    return resolve(destination, linksLeft - 1);
}

struct Named {
    std::string name;
    unsigned char type;
};

// Entry names of an open folder with the kinds the folder reports, sorted by
// bytes. The descriptor stays owned by the caller.
std::vector<Named> entries(int fd, const std::string& path) {
    // closedir also closes the descriptor under the stream, so the stream gets a duplicate and the
    // caller's stays open.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fail(errno, path);
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        // Saved first because close may overwrite errno.
        int error = errno;
        ::close(copy);
        fail(error, path);
    }
    struct StreamClose { void operator()(DIR* open) const { ::closedir(open); } };
    std::unique_ptr<DIR, StreamClose> owned(stream);
    // The copy shares the folder's reading position: a folder read before
    // would otherwise list nothing.
    ::rewinddir(stream);
    std::vector<Named> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) fail(errno, path);
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(Named{std::move(name), entry->d_type});
    }
    // std::string compares chars as unsigned bytes, whatever the locale: "B" (0x42) comes before
    // "a" (0x61).
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    return names;
}

FileKind kindAt(int fd, const Named& entry, const std::string& path) {
    switch (entry.type) {
    case DT_REG: return FileKind::regular;
    case DT_DIR: return FileKind::directory;
    case DT_LNK: return FileKind::symbolicLink;
    case DT_UNKNOWN: break;
    default: return FileKind::other;
    }
    // Some file systems do not report kinds in the listing.
    struct stat status {};
    if (::fstatat(fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, path);
    return kindOf(status.st_mode);
}

bool walkFolder(const std::shared_ptr<const OpenFolder>& folder, const std::string& relative,
                const std::function<bool(const TreeItem&)>& visit) {
    // The listing is complete and its stream closed before the first visit, so during the descent
    // each level holds just its folder's own descriptor.
    for (const Named& entry : entries(folder->fd(), folder->path())) {
        std::string itemRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
        std::string itemAbsolute = folder->path() + "/" + entry.name;
        FileKind kind = kindAt(folder->fd(), entry, itemAbsolute);
        // A folder is visited before its contents. The item shares ownership of the open folder,
        // so a visitor that keeps a copy keeps the descriptor open.
        if (!visit(TreeItem{itemRelative, kind, folder, entry.name})) return false;
        if (kind != FileKind::directory) continue;
        // If the entry was swapped for a link or a file since it was listed, this open fails and
        // the walk throws instead of leaving the tree.
        int child = ::openat(folder->fd(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) fail(errno, itemAbsolute);
        if (!walkFolder(std::make_shared<const OpenFolder>(child, itemAbsolute), itemRelative, visit)) return false;
    }
    return true;
}

std::string linkText(int folder, const char* name, const std::string& shown) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (length < 0) fail(errno, shown);
        // readlinkat cuts a long text silently, so a full buffer may hold only part of it. A text
        // of exactly 256 bytes is therefore read again with 1024.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
        if (buffer.size() > (1 << 20)) fail(ENAMETOOLONG, shown);
        buffer.resize(buffer.size() * 4);
    }
}

// Streams an opened regular file through SHA-256 with `buffer` as its one
// chunk in memory.
Digest hashAll(RegularFileReader& file, std::span<std::uint8_t> buffer) {
    Sha256 hash;
    while (!file.ended()) {
        std::size_t got = file.read(buffer);
        hash.update(std::span(buffer.data(), got));
    }
    return hash.finish();
}

}  // namespace

FileKind linkKind(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) fail(errno, path);
    return kindOf(status.st_mode);
}

bool existsFollowingLinks(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return true;
    // ENOTDIR covers a path such as "file/x", where a plain file stands in place of a folder.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
    fail(errno, path);
}

std::string readLink(const std::string& path) { return linkText(AT_FDCWD, path.c_str(), path); }

std::string makePrivateFolder(const std::string& parent, const std::string& name) {
    std::string folder = parent;
    // An empty parent counts as the root: "" and "x" give "/x".
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += name;
    if (::mkdir(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder);
    // Under a umask of 0200, for instance, mkdir leaves 0500; this restores the write bit.
    setExactMode(folder, 0700, true);
    return folder;
}

void setExactMode(const std::string& path, mode_t mode, bool folder) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
    Descriptor item(::open(path.c_str(), flags));
    // Changing the mode through the descriptor keeps it on the item that was opened, even if the
    // name is given to another meanwhile.
    if (!item || ::fchmod(item.get(), mode) != 0) fail(errno, path);
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Without this case the text after the slash, an empty string, would be returned for the root.
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Trailing slashes are not skipped: "/a/b/" gives "/a/b", not "/a", which is why resolve strips
// them first.
std::string parentPath(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string standardizedPath(const std::string& path) {
    std::string source = absoluteForm(path);
    // The parts are views into source, which must stay unchanged until out is built.
    // "/a/./b//../c" leaves "a" and "c", giving "/a/c".
    std::vector<std::string_view> parts;
    std::string_view rest = source;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out.empty() ? "/" : out;
}

std::string resolvedPath(const std::string& path) { return standardizedPath(resolve(path, 40)); }

Digest sha256OfRegularFile(const std::string& path, std::span<std::uint8_t> buffer) {
    // An empty buffer leaves no room to read into, so it is refused before the file is opened.
    if (buffer.empty()) throw std::invalid_argument("hash buffer is empty");
    RegularFileReader file(path);
    return hashAll(file, buffer);
}

Digest sha256OfRegularFileAt(const OpenFolder& folder, const std::string& name, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) throw std::invalid_argument("hash buffer is empty");
    RegularFileReader file(folder, name);
    return hashAll(file, buffer);
}

std::string readLinkAt(const OpenFolder& folder, const std::string& name) {
    return linkText(folder.fd(), name.c_str(), folder.path() + "/" + name);
}

OpenFolder::~OpenFolder() {
    // A negative descriptor stands for no open folder and is not closed.
    if (fd_ >= 0) ::close(fd_);
}

void walkTree(const std::string& folder, const std::function<bool(const TreeItem&)>& visit) {
    int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A type of its own lets callers tell a root that cannot be opened from a failure further
    // down.
    if (root < 0) throw CannotWalk(errno, std::generic_category(), folder);
    // The result is dropped: a visitor ending the walk early is not an error.
    walkFolder(std::make_shared<const OpenFolder>(root, folder), std::string(), visit);
}

std::vector<std::string> folderNamesAt(int folder, const std::string& shown) {
    std::vector<std::string> names;
    for (Named& entry : entries(folder, shown)) names.push_back(std::move(entry.name));
    return names;
}

std::vector<std::string> folderNames(const std::string& path) {
    // Unlike walkTree, opendir follows a final symbolic link, so a link to a folder lists that
    // folder's names.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), path);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        // Cleared again because storing the name may have set errno, which after the loop would
        // pass for a readdir failure.
        errno = 0;
    }
    if (errno != 0) throw std::system_error(errno, std::generic_category(), path);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace platform
