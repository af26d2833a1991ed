/*
 * Prepares the private state folder and takes the locks that guard the stored catalog.
 * prepareDirectory yields the path for the constructor, and each locked call then builds a
 * Transaction, which opens and tests the folder again before taking the file lock, since the
 * folder may have changed in between.
 */
#include "catalog/ManagerCatalogTransactionGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Descriptor.h"
#include "platform/FileLock.h"

namespace {

using Error = ManagerCatalogStorageError;

constexpr char folderName[] = "CatalogState";
constexpr char lockName[] = "catalog.lock";

// Refuses relative paths, paths that do not resolve, and those that resolve to other text, such as
// one through a symbolic link.
bool canonical(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    auto real = platform::realPath(path);
    return real && *real == path;
}

}  // namespace

std::mutex& ManagerCatalogTransactionGate::threadLock() {
    // Not recursive: a body running under the lock must not enter any gate again on the same
    // thread.
    static std::mutex shared;
    return shared;
}

std::string ManagerCatalogTransactionGate::prepareDirectory(const std::string& container) {
    if (!canonical(container)) throw Error(Error::Case::unavailable);
    platform::Descriptor folder(::open(container.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw Error(Error::Case::unavailable);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) throw Error(Error::Case::unavailable);
    // A container that others may write could have its "CatalogState" swapped
    // for one of theirs.
    if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) throw Error(Error::Case::unavailable);
    // Created relative to the tested descriptor, so a renamed container cannot redirect it. An
    // existing entry is accepted here and tested by each transaction.
    if (::mkdirat(folder.get(), folderName, 0700) != 0 && errno != EEXIST) throw Error(Error::Case::unavailable);
    return container + "/" + folderName;
}

ManagerCatalogTransactionGate::ManagerCatalogTransactionGate(std::string directory) : directory_(std::move(directory)) {
    if (!canonical(directory_)) throw Error(Error::Case::invalidDirectory);
}

ManagerCatalogTransactionGate::Transaction::Transaction(const std::string& directory) {
    directory_ = platform::Descriptor(::open(directory.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!directory_) throw Error(Error::Case::invalidDirectory);
    struct stat info {};
    // Stricter than the container's test: mode 0755 passes there (0755 & 022 is 0) but fails here
    // (0755 & 077 is 055).
    if (::fstat(directory_.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw Error(Error::Case::invalidDirectory);
    // The file is never written: content in it means someone else made it.
    try {
        lock_.emplace(platform::FileLock::acquire(directory_.get(), lockName, true));
    } catch (const platform::FileLock::Error& error) {
        throw Error(error.failure == platform::FileLock::Failure::busy ? Error::Case::busy
                                                                       : Error::Case::invalidLockFile);
    }
}
