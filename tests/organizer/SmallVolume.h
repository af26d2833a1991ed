#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "support/PrivateMounts.h"

namespace organizer_test {

// A volume of its own mounted over a folder for as long as it lives, as
// full as a test makes it. It is mounted in the test process's own mount
// namespace, so a run that is killed leaves no mount behind.
class SmallVolume {
public:
    explicit SmallVolume(std::string folder) : folder_(std::move(folder)) {
        if (mounts_.available()) mounts_.tmpfs(folder_, "size=64m,mode=0755,uid=0,gid=0");
    }

    // False where this process may not mount one.
    bool mounted() const { return mounts_.available(); }
    // Leaves `bytes` free beyond what is in use now.
    void leaveFree(std::uint64_t bytes) const {
        struct statvfs volume{};
        ASSERT_EQ(::statvfs(folder_.c_str(), &volume), 0);
        const std::uint64_t used = (volume.f_blocks - volume.f_bfree) * volume.f_frsize;
        const std::string options = "size=" + std::to_string(used + bytes);
        ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()), 0)
            << std::strerror(errno);
    }

private:
    std::string folder_;
    test_support::PrivateMounts mounts_;
};

}  // namespace organizer_test
