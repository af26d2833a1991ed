#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// The system calls by which a file's bytes reach the disk and a finished
// file takes its name, as one seam: production makes them as they are;
// tests record what reaches the disk and in what order, or make one of
// them fail. Each returns as its system call does, -1 with errno set on a
// failure, so callers keep their own handling of short writes, EINTR and
// the rest.
//
// Called once per block written, never per byte: a large file costs a
// handful of calls per megabyte.
class FileWrites {
public:
    virtual ~FileWrites() = default;

    // write(2).
    virtual ssize_t write(int fd, const std::uint8_t* bytes, std::size_t count) const;
    // fsync(2), of a file's contents or of a folder's entries.
    virtual int sync(int fd) const;
    // renameat2(2) with RENAME_NOREPLACE, from one name to another in the
    // same open folder.
    virtual int renameExclusive(int folder, const char* from, const char* to) const;

    // The real calls.
    static const FileWrites& system();
};

}  // namespace platform
