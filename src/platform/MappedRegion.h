#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Anonymous memory for buffers of a few megabytes that are filled and read
// over and over: page-aligned (as direct disk writes need), and when it spans
// a huge page, placed on huge-page boundaries and offered to the kernel for
// huge pages, so that copies into it and reads out of it miss the address
// cache less. Where the kernel has no huge page to give, it is made of
// ordinary pages. Memory is given to its pages only as they are first
// touched.
class MappedRegion {
public:
    static constexpr std::size_t pageSize = 4096;

    // Throws std::bad_alloc when the address space cannot be had.
    explicit MappedRegion(std::size_t size);
    ~MappedRegion();
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    std::uint8_t* data() const { return bytes_; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
