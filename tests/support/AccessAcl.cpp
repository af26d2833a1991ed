#include "support/AccessAcl.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>

namespace test_support {
namespace {

// Sets the ACL of `type` on `path`: the entries the item's mode bits stand
// for, then `entries`, with the mask worked out from them all.
void addAcl(const std::string& path, const std::string& entries, acl_type_t type) {
    struct stat info{};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    const mode_t mode = info.st_mode & 0777;
    auto bits = [](mode_t three) {
        return std::string{(three & 4) ? 'r' : '-', (three & 2) ? 'w' : '-', (three & 1) ? 'x' : '-'};
    };
    const std::string text = "u::" + bits(mode >> 6) + ",g::" + bits((mode >> 3) & 7) + ",o::" + bits(mode & 7) +
                             "," + entries;
    acl_t acl = ::acl_from_text(text.c_str());
    ASSERT_NE(acl, nullptr) << text;
    const bool set = ::acl_calc_mask(&acl) == 0 && ::acl_set_file(path.c_str(), type, acl) == 0;
    ::acl_free(acl);
    ASSERT_TRUE(set) << path << ": " << text;
}

}  // namespace

void addAccessAcl(const std::string& path, const std::string& entries) { addAcl(path, entries, ACL_TYPE_ACCESS); }

void addDefaultAcl(const std::string& path, const std::string& entries) { addAcl(path, entries, ACL_TYPE_DEFAULT); }

}  // namespace test_support
