#pragma once
#include <string>
#include <vector>

namespace test_support {

// Mounts a test makes, in a mount namespace of the test process's own: no
// one outside the process sees them, and they go with the process however
// it ends. Only root may make them; elsewhere available() is false and the
// test skips.
//
//   test_support::PrivateMounts mounts;
//   if (!mounts.available()) GTEST_SKIP() << "this system does not let the test mount";
//   mounts.tmpfs(root.at("/tmp/Work-1/inner"));
class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    bool available() const { return available_; }
    // A small empty tmpfs over the folder `target`, or one with the mount
    // options `options`.
    void tmpfs(const std::string& target, const std::string& options = "size=1m,mode=0700");
    // An empty ramfs over the folder `target`: a file system that keeps no
    // ACLs (nor any extended attribute), unlike tmpfs.
    void ramfs(const std::string& target, const std::string& options = "mode=0755");
    // The folder or file `source` seen again at `target` (which must exist,
    // of the same kind); a bind mount within one disk keeps the disk's
    // device number.
    void bind(const std::string& source, const std::string& target);

private:
    // A new, empty file system of `type` over `target`.
    void fresh(const char* type, const std::string& target, const std::string& options);

    bool available_ = false;
    std::vector<std::string> mounted_;
};

}  // namespace test_support
