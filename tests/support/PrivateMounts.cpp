/*
 * Makes tmpfs, ramfs and bind mounts inside a mount namespace of the test process. The first
 * object enters the namespace and later ones reuse that outcome; mounted_ notes what each object
 * has to undo.
 */
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace test_support {

PrivateMounts::PrivateMounts() {
    // Once per process: the namespace stays the process's own after the
    // first test has made it, and mounts made in it never reach the host.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // A new namespace inherits how its mounts are shared, so without this step a mount under a
        // shared "/" would spread back to the host.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    available_ = entered;
}

PrivateMounts::~PrivateMounts() {
    // Newest first, since a later mount may lie inside an earlier one.
    for (auto target = mounted_.rbegin(); target != mounted_.rend(); ++target) ::umount2(target->c_str(), MNT_DETACH);
}

void PrivateMounts::tmpfs(const std::string& target, const std::string& options) {
    fresh("tmpfs", target, options);
}

void PrivateMounts::ramfs(const std::string& target, const std::string& options) {
    fresh("ramfs", target, options);
}

void PrivateMounts::fresh(const char* type, const std::string& target, const std::string& options) {
    ASSERT_TRUE(available_);
    ASSERT_EQ(::mount(type, target.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()), 0)
        << type << " on " << target << ": " << std::strerror(errno);
    // Reached only after a successful mount, because a failed ASSERT returns from the function.
    mounted_.push_back(target);
}

void PrivateMounts::bind(const std::string& source, const std::string& target) {
    ASSERT_TRUE(available_);
    ASSERT_EQ(::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0)
        << source << " on " << target << ": " << std::strerror(errno);
    mounted_.push_back(target);
}

}  // namespace test_support
