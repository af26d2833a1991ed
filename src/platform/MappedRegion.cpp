/*
 * Maps more address space than needed, gives back the unaligned head and the spare tail, and keeps
 * one aligned block that the destructor unmaps.
 */
#include "platform/MappedRegion.h"

#include <sys/mman.h>

#include <new>

namespace platform {
namespace {

constexpr std::size_t hugePage = 2 * 1024 * 1024;

std::size_t roundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

MappedRegion::MappedRegion(std::size_t size) : size_(roundUp(size, pageSize)) {
    // Zero stays zero, and a size within a page of the top of the range wraps round to zero; both
    // stop before mmap.
    if (size_ == 0 || size_ < size) throw std::bad_alloc();
    const std::size_t alignment = size_ >= hugePage ? hugePage : pageSize;
    // mmap starts on a page, at most one alignment less a page before a boundary: 3 MiB reserves 5
    // MiB less 4 KiB.
    const std::size_t reserved = size_ + alignment - pageSize;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(mapped);
    bytes_ = reinterpret_cast<std::uint8_t*>(roundUp(reinterpret_cast<std::uintptr_t>(start), alignment));
    // Only the aligned part is kept.
    if (bytes_ > start) ::munmap(start, static_cast<std::size_t>(bytes_ - start));
    if (std::uint8_t* end = bytes_ + size_; end < start + reserved)
        ::munmap(end, static_cast<std::size_t>(start + reserved - end));
    if (alignment == hugePage) ::madvise(bytes_, size_, MADV_HUGEPAGE);
}

MappedRegion::~MappedRegion() { ::munmap(bytes_, size_); }

}  // namespace platform
