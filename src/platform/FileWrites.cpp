/*
 * Passes each call straight to the system with its result and errno untouched, and hands out one
 * shared, stateless instance for callers that need no substitute.
 */
#include "platform/FileWrites.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

ssize_t FileWrites::write(int fd, const std::uint8_t* bytes, std::size_t count) const {
    return ::write(fd, bytes, count);
}

int FileWrites::sync(int fd) const { return ::fsync(fd); }

int FileWrites::renameExclusive(int folder, const char* from, const char* to) const {
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
}

const FileWrites& FileWrites::system() {
    static const FileWrites calls;
    return calls;
}

}  // namespace platform
