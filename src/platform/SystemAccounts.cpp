#include "platform/SystemAccounts.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/Descriptor.h"

namespace platform {
namespace {

// Whether the item carries an access ACL with entries beyond the three its
// mode bits stand for: a named user or group, and the mask. A default ACL,
// which only folders carry, grants nothing on the folder itself, so it is
// not read.
bool extendedAccessAcl(int item, const std::string& shown) {
    acl_t acl = ::acl_get_fd(item);
    if (acl == nullptr && errno == EBADF) {
        // A folder opened only as a path: its attributes are read through
        // the very same folder opened again for reading.
        Descriptor readable(::openat(item, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) throw std::system_error(errno, std::generic_category(), shown);
        acl = ::acl_get_fd(readable.get());
    }
    if (acl == nullptr) {
        // A file system without ACLs has none that could grant anything.
        if (errno == ENOTSUP) return false;
        throw std::system_error(errno, std::generic_category(), shown);
    }
    const int extended = ::acl_equiv_mode(acl, nullptr);
    const int error = errno;
    ::acl_free(acl);
    if (extended < 0) throw std::system_error(error, std::generic_category(), shown);
    return extended == 1;
}

}  // namespace

bool othersMayWrite(int item, gid_t group, mode_t mode, const std::string& shown) {
    if ((mode & S_IWOTH) != 0) return true;
    if ((mode & S_IWGRP) == 0) return false;
    if (group != administratorGroup) return true;
    return extendedAccessAcl(item, shown);
}

}  // namespace platform
