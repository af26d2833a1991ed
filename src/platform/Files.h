#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Sha256.h"

namespace platform {

// Size of the chunks in which files are read and hashed.
inline constexpr std::size_t fileChunkSize = 256 * 1024;

// Reads a whole file, opened without following a final symbolic link,
// without blocking on a pipe and with close-on-exec. A file larger than `limit` bytes is refused with
// std::length_error before more than `limit` + 1 bytes are read; POSIX
// failures throw std::system_error.
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit);

// Streams a file through SHA-256 in fixed chunks (constant memory), opened
// without following a final symbolic link. Throws std::system_error.
Digest sha256OfFile(const std::string& path);

// What an item is, seen without following a final symbolic link.
enum class FileKind { regular, directory, symbolicLink, other };

// The kind of the item at `path` (lstat). Throws std::system_error.
FileKind linkKind(const std::string& path);

// True when something exists at `path`, following symbolic links: a dangling
// link or a link loop counts as nothing. Other failures (no permission to
// look) throw std::system_error rather than pass for "nothing there".
bool existsFollowingLinks(const std::string& path);

// The destination text of a symbolic link, exactly as stored. Throws
// std::system_error.
std::string readLink(const std::string& path);

// Gives the existing folder (`folder` true) or file at `path` exactly `mode`,
// opened without following a link: what is made must not depend on the
// process umask, which mkdir and open only ever take bits away with. Throws
// std::system_error (ENOTDIR for a folder that is something else, ELOOP for
// a link).
void setExactMode(const std::string& path, mode_t mode, bool folder);

// Makes the new folder `name` inside `parent`, private to the user: mode
// 0700 exactly, whatever the umask. Anything already at that name is refused
// (mkdir never follows or reuses an existing entry). Returns the folder's
// path. Throws std::system_error.
std::string makePrivateFolder(const std::string& parent, const std::string& name);

// The last component of a slash-separated path: trailing slashes are
// ignored, "/" stays "/", and a path without a slash is its own last
// component. Purely textual.
std::string lastComponent(std::string_view path);

// Everything before the last "/" of a path; "/" when that slash is the first
// character or there is none. Purely textual.
std::string parentPath(std::string_view path);

// The names in a folder ("." and ".." left out), in byte order. Throws
// std::system_error.
std::vector<std::string> folderNames(const std::string& path);

// The names in an open folder ("." and ".." left out), in byte order; the
// descriptor stays the caller's and `shown` names the folder in errors.
// Throws std::system_error.
std::vector<std::string> folderNamesAt(int folder, const std::string& shown);

// The absolute form of `path` with ".", ".." and repeated or trailing "/"
// removed lexically, without looking at the disk; a relative path is taken
// from the current folder.
std::string standardizedPath(const std::string& path);

// `path` with every symbolic link in it resolved, then standardized. Parts
// that do not exist are kept as written, so a dangling link resolves to where
// it points. Throws std::system_error (ELOOP after 40 links, or when a part
// cannot be examined).
std::string resolvedPath(const std::string& path);

// An item that was to be read as a regular file turned out to be something
// else (a symbolic link, a folder, a pipe, a device) when opened.
struct NotRegularFile : std::runtime_error {
    explicit NotRegularFile(const std::string& path) : std::runtime_error(path + ": not a regular file") {}
};

// Streams a regular file through SHA-256 using `buffer` as the one chunk in
// memory. The file is opened without following a final link and without
// blocking on a pipe, and checked with fstat after opening, so an item
// swapped for something else since it was examined is refused with
// NotRegularFile. Other failures throw std::system_error.
Digest sha256OfRegularFile(const std::string& path, std::span<std::uint8_t> buffer);

// A folder opened without following links; the descriptor closes with the
// last reference, so work handed to other threads can keep it open.
class OpenFolder {
public:
    OpenFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// One item met by walkTree.
struct TreeItem {
    // The item's path below the walked folder ("Contents/MacOS/Name").
    std::string relativePath;
    FileKind kind;
    // The folder holding the item, and the item's name in it: reading the
    // item through them cannot be redirected by a link swapped in above it.
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
};

// sha256OfRegularFile for the item `name` of an open folder.
Digest sha256OfRegularFileAt(const OpenFolder& folder, const std::string& name, std::span<std::uint8_t> buffer);

// readLink for the item `name` of an open folder.
std::string readLinkAt(const OpenFolder& folder, const std::string& name);

// The folder given to walkTree cannot be opened as a folder (it is missing,
// is a symbolic link or is not a folder).
struct CannotWalk : std::system_error {
    using std::system_error::system_error;
};

// Walks every item below `folder`, depth first, each folder's entries in
// byte order of their names, hidden ones included. Symbolic links are
// reported, never followed; folders are opened relative to their parent and
// without following links, so the walk cannot be led out of the tree.
// `visit` returns false to end the walk early. Throws CannotWalk when the
// folder itself cannot be opened, std::system_error when a folder below it
// cannot be opened or read.
void walkTree(const std::string& folder, const std::function<bool(const TreeItem&)>& visit);

}  // namespace platform
