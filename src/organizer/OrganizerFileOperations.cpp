/*
 * Performs the moves, flushes and removals on real paths, turning failed system calls made here
 * into std::system_error with the path as its text. Both tree removals hand the work to the
 * platform layer with the same steps object, which carries the names to remove last and calls back
 * into unlinking.
 */
#include "organizer/OrganizerFileOperations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Rename.h"

void OrganizerFileOperations::rename(const std::string& from, const std::string& to, bool swapping) const {
    if (swapping)
        platform::renameExchange(from, to);
    else
        platform::renameExclusive(from, to);
}

void OrganizerFileOperations::sync(const std::string& path) const {
    // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a FIFO. Read
    // access is enough for fsync, and folders cannot be opened for writing.
    platform::Descriptor item(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!item) throw std::system_error(errno, std::generic_category(), path);
    if (::fsync(item.get()) != 0) throw std::system_error(errno, std::generic_category(), path);
}

bool OrganizerFileOperations::removeLeftover(int parent, const std::string& name, const platform::OwnFolder& folder,
                                             const std::string& shown, platform::Provenance provenance,
                                             const std::vector<std::string>& last) const {
    return platform::removeOwnFolder(parent, name, folder, shown, provenance, steps(last));
}

void OrganizerFileOperations::removeFolder(const std::string& path) const {
    if (::rmdir(path.c_str()) != 0) throw std::system_error(errno, std::generic_category(), path);
}

bool OrganizerFileOperations::removeTree(const std::string& path, platform::Provenance provenance,
                                         const std::vector<std::string>& last) const {
    const std::string parentPath = platform::parentPath(path);
    platform::Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        // Without the parent there is nothing left to remove, so this counts as success. Any other
        // error throws, since the item may still be there.
        if (errno == ENOENT) return true;
        throw std::system_error(errno, std::generic_category(), parentPath);
    }
    return platform::removeMadeItem(parent.get(), platform::lastComponent(path), path, provenance, steps(last));
}

// Does nothing by default; an override that throws can make a removal fail at a chosen item.
void OrganizerFileOperations::unlinking(const std::string&) const {}

platform::RemovalSteps OrganizerFileOperations::steps(const std::vector<std::string>& last) const {
    // The callback captures this and calls the virtual method, so an override in a derived class
    // is reached. The steps must therefore not outlive this object; both callers build them just
    // for one removal call.
    return platform::RemovalSteps{last, [this](const std::string& path) { unlinking(path); }};
}
