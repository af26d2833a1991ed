#pragma once
#include <string>

namespace test_support {

// Gives the item at `path` the access ACL written in `entries` as setfacl
// takes them ("u:65533:rwx", or "u:65533:r-x,g:65533:r-x"), beside the
// entries its mode bits stand for; the mask is worked out from them all, so
// it shows in the group bits. Fails the test when the ACL cannot be set.
void addAccessAcl(const std::string& path, const std::string& entries);

// Gives the folder at `path` a default ACL of the same form, the one that
// passes to what is made in it later; its own access ACL and mode bits stay
// as they are.
void addDefaultAcl(const std::string& path, const std::string& entries);

}  // namespace test_support
