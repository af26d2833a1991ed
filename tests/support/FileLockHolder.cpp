/*
 * Forks a child that takes the lock and then does nothing but keep it. Two pipes tie the processes
 * together: through one the child reports 'L' or 'F', and on the other it waits until the parent
 * closes its end.
 */
#include "support/FileLockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace test_support {

FileLockHolder::FileLockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    if (::pipe2(release, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    child_ = ::fork();
    if (child_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child_ == 0) {
        // Only async-signal-safe calls between fork and _exit.
        ::close(ready[0]);
        ::close(release[1]);
        // The child opens the file itself because an flock belongs to the open file description.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        char status = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'F';
        (void)!::write(ready[1], &status, 1);
        char ignored;
        // Read returns 0 once the last write end is closed, which also happens if the parent dies.
        while (::read(release[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = 0;
    ssize_t got;
    do {
        got = ::read(ready[0], &status, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    if (got != 1 || status != 'L') {
        // The destructor does not run when a constructor throws, so the child is reaped here.
        stop();
        throw std::runtime_error("the other process could not lock " + path);
    }
}

FileLockHolder::~FileLockHolder() { stop(); }

void FileLockHolder::stop() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ > 0) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
}

}  // namespace test_support
