#pragma once
#include <sys/types.h>

namespace platform {

// The only group besides the owner that may write to a folder the organizer
// trusts. macOS also lets its admin group (80) do so; on Linux group 80 has no
// such meaning (it may be any local group), so only root's own group counts.
inline constexpr gid_t administratorGroup = 0;

}  // namespace platform
