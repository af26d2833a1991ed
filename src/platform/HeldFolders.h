#pragma once
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Descriptor.h"

namespace platform {

// Private folders that are in use for as long as their maker runs, and the
// clearing of those whose maker is gone.
//
// A held folder carries an exclusive flock on the folder itself, taken by
// its maker and kept open for the maker's lifetime; the kernel lets it go
// when the process ends, however it ends (a kill included). A folder can be
// removed only by whoever holds its lock, so a sweep never touches a folder
// in use, and two sweeps never remove the same folder together.
//
// The one moment a new folder exists without its lock (between mkdir and
// flock) is covered on the maker's side: once locked, the maker checks that
// the folder it holds is still the one under its name and not removed; if
// a sweep took it away in that moment, make() says so (EAGAIN) and the
// maker tries again under a new name. A sweep can only have removed an empty
// folder then, so nothing is lost.
//
//   platform::HeldFolder folder = platform::HeldFolder::make("/tmp", "Work-" + platform::randomUUID());
//   ... write into folder.path() for the life of the process ...
//   platform::removeUnheldFolders("/tmp", "Work-", stop);   // at another start
class HeldFolder {
public:
    // Makes the new folder `name` inside `parent`, mode 0700 exactly whatever
    // the umask, refusing anything already at that name, and holds it.
    // Throws std::system_error: EAGAIN when a sweep removed the folder before
    // its lock was taken (try again with another name). `beforeLock` runs
    // between the opening of the new folder and its lock (tests use it to
    // sweep there).
    static HeldFolder make(const std::string& parent, const std::string& name,
                           const std::function<void()>& beforeLock = {});

    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    HeldFolder(Descriptor folder, std::string path) : folder_(std::move(folder)), path_(std::move(path)) {}

    // Open and locked for as long as the object lives.
    Descriptor folder_;
    std::string path_;
};

// Removes, with everything in it, each folder directly inside `parent` whose
// name begins with `prefix`, that this user owns and that nobody holds.
// Never follows a symbolic link (a link by such a name, or in such a folder,
// is removed as a link or left alone, never followed), never touches what
// another user owns, never enters another mount: a folder that is a mount
// point, or holds one, is left alone whole. Everything goes through
// descriptors of the folders it opened, so no renaming above can lead it
// elsewhere, and a folder renamed or replaced under its name before its
// lock is taken is left for a later start. A folder that cannot be removed
// whole is left (what could be removed of it is gone) and the sweep goes on
// with the next. Returns the names removed. Stops between folders when
// `stop` is requested. `beforeLock` runs between the opening of each folder
// and its lock (tests use it to change the folder there). Throws
// std::system_error only when `parent` itself cannot be read.
std::vector<std::string> removeUnheldFolders(const std::string& parent, const std::string& prefix,
                                             std::stop_token stop = {},
                                             const std::function<void(const std::string& folder)>& beforeLock = {});

}  // namespace platform
