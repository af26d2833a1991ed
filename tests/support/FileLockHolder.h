#pragma once
#include <string>
#include <sys/types.h>

namespace test_support {

// Another process that holds an exclusive flock on a file for as long as this
// object lives. The constructor returns once the lock is held.
class FileLockHolder {
public:
    explicit FileLockHolder(const std::string& path);
    ~FileLockHolder();
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;

private:
    void stop();
    pid_t child_ = -1;
    int release_ = -1;  // closing it lets the child go
};

}  // namespace test_support
