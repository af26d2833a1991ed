#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/Descriptor.h"

namespace platform {

class OpenFolder;

// A regular file opened for reading, and read to its end in pieces of the
// caller's size. It is opened without following a final link and without
// blocking on a pipe, then checked with fstat: an item swapped for a link, a
// folder, a pipe or a device since it was examined throws NotRegularFile,
// so nothing but a plain file's bytes is ever read. Other failures throw
// std::system_error naming the file.
class RegularFileReader {
public:
    explicit RegularFileReader(const std::string& path);
    // The item `name` of an open folder, reached through its descriptor.
    RegularFileReader(const OpenFolder& folder, const std::string& name);

    // Reads the next bytes into `into` (not empty) and returns how many;
    // 0 once the file has ended.
    std::size_t read(std::span<std::uint8_t> into);
    // True once the end is known. A short read that reaches the size the
    // file had when opened is its end: a file smaller than the space given
    // then takes one read, not two.
    bool ended() const { return ended_; }

private:
    void open(int folder, const char* name);
    std::string shown() const;

    Descriptor file_;
    const OpenFolder* folder_ = nullptr;
    std::string name_;
    std::uint64_t size_ = 0;
    std::uint64_t total_ = 0;
    bool ended_ = false;
};

}  // namespace platform
