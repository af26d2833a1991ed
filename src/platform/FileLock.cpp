/*
 * Takes an exclusive flock in a fixed order: open the file, check it through the descriptor, lock
 * it, then confirm that the name still leads to the same file. A mismatch starts the sequence
 * again, up to three attempts, and failures are thrown as FileLock::Error with their kind.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const char* describe(FileLock::Failure failure) {
    switch (failure) {
        case FileLock::Failure::cannotOpen:
            return "the lock file could not be opened";
        case FileLock::Failure::unusable:
            return "the lock file is not a private file of this user";
        case FileLock::Failure::busy:
            return "the lock is held by another holder";
    }
    return "lock failure";
}

}  // namespace

FileLock::Error::Error(Failure failure) : std::runtime_error(describe(failure)), failure(failure) {}

FileLock FileLock::acquire(int folder, const std::string& name, bool mustBeEmpty,
                           const std::function<void()>& beforeLock) {
    // A file swapped once may be a race with whoever made it; one swapped
    // again and again is not a lock anyone can trust.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Descriptor file(::openat(folder, name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600));
        if (!file) throw Error(Failure::cannotOpen);
        struct stat info {};
        // Reads the open file, not the name, so a later rename cannot change what was checked. The
        // mask 077 covers group and other permissions: 0640 leaves 040 and is refused, 0600 leaves
        // 0.
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            info.st_nlink != 1 || (info.st_mode & 077) != 0 || (mustBeEmpty && info.st_size != 0))
            throw Error(Failure::unusable);
        if (beforeLock) beforeLock();
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) throw Error(Failure::busy);
        struct stat now {};
        // Device and inode together identify a file. A name that is now missing counts as a
        // mismatch too and leads to another attempt.
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
            now.st_ino == info.st_ino)
            return FileLock(std::move(file));
        ::flock(file.get(), LOCK_UN);
    }
    throw Error(Failure::unusable);
}

void FileLock::release() {
    // A flock belongs to the open file description, so unlocking explicitly frees it even if a
    // duplicate descriptor, such as one inherited through fork, is still open.
    if (file_) ::flock(file_.get(), LOCK_UN);
    file_.reset();
}

FileLock::~FileLock() { release(); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is let go before the other one is taken over.
        release();
        file_ = std::move(other.file_);
    }
    return *this;
}

}  // namespace platform
