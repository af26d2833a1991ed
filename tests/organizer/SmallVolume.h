#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace organizer_test {

// A volume of its own mounted over a folder for as long as it lives, as
// full as a test makes it.
class SmallVolume {
public:
    explicit SmallVolume(std::string folder) : folder_(std::move(folder)) {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64m,mode=0755,uid=0,gid=0") == 0;
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    // False where this process may not mount one.
    bool mounted() const { return mounted_; }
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
    bool mounted_ = false;
};

}  // namespace organizer_test
