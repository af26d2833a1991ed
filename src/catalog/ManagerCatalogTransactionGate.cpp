#include "catalog/ManagerCatalogTransactionGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Descriptor.h"

namespace {

using Error = ManagerCatalogStorageError;

constexpr char folderName[] = "CatalogState";
constexpr char lockName[] = "catalog.lock";

bool canonical(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    auto real = platform::realPath(path);
    return real && *real == path;
}

}  // namespace

std::mutex& ManagerCatalogTransactionGate::threadLock() {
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
    if (::fstat(directory_.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw Error(Error::Case::invalidDirectory);
    // Never following a link, and never blocking on a FIFO planted in its
    // place; the file is never written, only locked.
    lockFile_ = platform::Descriptor(
        ::openat(directory_.get(), lockName, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600));
    if (!lockFile_) throw Error(Error::Case::invalidLockFile);
    if (::fstat(lockFile_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || (info.st_mode & 077) != 0 || info.st_size != 0)
        throw Error(Error::Case::invalidLockFile);
    // Never waits: a second holder is told at once.
    lock_ = platform::ExclusiveFileLock::tryLock(lockFile_.get());
    if (!lock_) throw Error(Error::Case::busy);
}
