#pragma once
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// The only group besides the owner that may write to a folder the organizer
// trusts. macOS also lets its admin group (80) do so; on Linux group 80 has no
// such meaning (it may be any local group), so only root's own group counts.
inline constexpr gid_t administratorGroup = 0;

// Whether someone besides the owner of an item of `group` with `mode` may
// write to it: anyone, or a group other than the administrator group. What
// such a folder holds may have been put there by any of them, whoever owns
// it. An ACL's mask shows in the group bits.
inline bool othersMayWrite(gid_t group, mode_t mode) {
    return (mode & S_IWOTH) != 0 || ((mode & S_IWGRP) != 0 && group != administratorGroup);
}

}  // namespace platform
