#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

// The only group besides the owner that may write to a folder the organizer
// trusts. macOS also lets its admin group (80) do so; on Linux group 80 has no
// such meaning (it may be any local group), so only root's own group counts.
inline constexpr gid_t administratorGroup = 0;

// Whether someone besides the owner of the open item `item`, whose `group`
// and `mode` were read from that descriptor, may write to it: anyone; a group
// other than the administrator group; or whoever the item's access ACL names
// beyond the owner, the group and others. Such an ACL's mask shows in the
// group bits, so group write on an item whose access ACL has entries beyond
// those three (read with acl_get_fd and acl_equiv_mode) is write granted to
// the users and groups it names, whatever the item's group. A folder's
// default ACL, which only passes to what is made in it, is not read: the
// folder with only such an ACL is judged by its mode bits, and so is every
// item on a file system without ACLs. What a folder open to others holds
// may have been put there by any of them, whoever owns it. `item` may be a
// folder opened only as a path (O_PATH). Throws std::system_error, naming
// `shown`, when the ACL cannot be read.
bool othersMayWrite(int item, gid_t group, mode_t mode, const std::string& shown);

}  // namespace platform
