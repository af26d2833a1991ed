#include "platform/SystemAccounts.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/Descriptor.h"

namespace platform {
namespace {

// Whether the item carries an access ACL beyond what its mode bits say.
bool extendedAccessAcl(int item, const std::string& shown) {
    int extended = ::acl_extended_fd(item);
    if (extended < 0 && errno == EBADF) {
        // A folder opened only as a path: its attributes are read through
        // the very same folder opened again for reading.
        Descriptor readable(::openat(item, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) throw std::system_error(errno, std::generic_category(), shown);
        extended = ::acl_extended_fd(readable.get());
    }
    if (extended >= 0) return extended == 1;
    // A file system without ACLs has none that could grant anything.
    if (errno == ENOTSUP) return false;
    throw std::system_error(errno, std::generic_category(), shown);
}

}  // namespace

bool othersMayWrite(int item, gid_t group, mode_t mode, const std::string& shown) {
    if ((mode & S_IWOTH) != 0) return true;
    if ((mode & S_IWGRP) == 0) return false;
    if (group != administratorGroup) return true;
    return extendedAccessAcl(item, shown);
}

}  // namespace platform
