#include "platform/HashingFileWriter.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {
namespace {

std::size_t regionSize(std::size_t blockSize, std::size_t blocks) {
    if (blockSize == 0 || blocks < 2) throw std::invalid_argument("a writer needs at least two non-empty blocks");
    if (blockSize > SIZE_MAX / blocks) throw std::bad_alloc();
    return blockSize * blocks;
}

}  // namespace

// The blocks lie in one region on huge pages, which halves the processor
// time of the direct writes: each pins a handful of pages instead of
// hundreds.
HashingFileWriter::HashingFileWriter(int fd, std::size_t blockSize, std::size_t blocks, bool bypassCache,
                                     const FileWrites& files)
    : fd_(fd), files_(files), blockSize_(blockSize), region_(regionSize(blockSize, blocks)) {
    for (std::size_t i = 0; i < blocks; ++i) blocks_.push_back(Block{region_.data() + i * blockSize, 0});
    if (bypassCache && blockSize % directAlignment == 0) {
        // Refused by file systems without direct writes (tmpfs, some network
        // ones): the ordinary way then.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
            originalFlags_ = flags;
            direct_ = true;
        }
    }
    try {
        if (direct_) {
            workers_.emplace_back([this] { work(Task::write); });
            workers_.emplace_back([this] { work(Task::hash); });
        } else {
            workers_.emplace_back([this] { work(Task::writeAndHash); });
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        filled_.notify_all();
        stopWorkers();
        if (originalFlags_ >= 0) ::fcntl(fd_, F_SETFL, originalFlags_);
        throw;
    }
}

HashingFileWriter::~HashingFileWriter() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    filled_.notify_all();
    stopWorkers();
    if (originalFlags_ >= 0) ::fcntl(fd_, F_SETFL, originalFlags_);
}

void HashingFileWriter::stopDirect() {
    if (!direct_) return;
    direct_ = false;
    ::fcntl(fd_, F_SETFL, originalFlags_);
}

void HashingFileWriter::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Only whole aligned blocks at aligned places go directly; the rest
        // (the end of the stream) the ordinary way.
        if (direct_ && bytes.size() < directAlignment) stopDirect();
        const std::size_t count = direct_ ? bytes.size() / directAlignment * directAlignment : bytes.size();
        ssize_t written = files_.write(fd_, bytes.data(), count);
        if (written < 0) {
            if (errno == EINTR) continue;
            // A device that wants a larger alignment than ours.
            if (errno == EINVAL && direct_) {
                stopDirect();
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "writing a file");
        }
        // A short direct write leaves the next one unaligned.
        if (direct_ && static_cast<std::size_t>(written) % directAlignment != 0) stopDirect();
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void HashingFileWriter::stopWorkers() {
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

// Each worker takes the blocks in the order they were filled, so the file
// and the hash see the bytes in the order they were appended; a block goes
// back to append() once every worker is done with it.
void HashingFileWriter::work(Task task) {
    const bool writes = task != Task::hash;
    const bool hashes = task != Task::write;
    const std::uint64_t& done = writes ? written_ : hashed_;
    for (;;) {
        const Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return abandoned_ || failure_ || done < submitted_ || ending_; });
            if (abandoned_ || failure_ || done == submitted_) return;
            block = &blocks_[done % blocks_.size()];
        }
        try {
            const std::span<const std::uint8_t> bytes(block->bytes, block->used);
            if (writes) write(bytes);
            if (hashes) hash_.update(bytes);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            // The other worker and append() stop too.
            filled_.notify_all();
            freed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (writes) ++written_;
            if (hashes) ++hashed_;
        }
        freed_.notify_all();
    }
}

void HashingFileWriter::submit() {
    std::unique_lock lock(mutex_);
    ++submitted_;
    filled_.notify_all();
    freed_.wait(lock, [this] { return failure_ || submitted_ - std::min(written_, hashed_) < blocks_.size(); });
    if (failure_) std::rethrow_exception(failure_);
    blocks_[submitted_ % blocks_.size()].used = 0;
}

void HashingFileWriter::append(std::span<const std::uint8_t> bytes) {
    if (finished_) throw std::logic_error("append after finish");
    {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }
    while (!bytes.empty()) {
        // Only append() changes submitted_, so it reads it without the lock.
        Block& current = blocks_[submitted_ % blocks_.size()];
        const std::size_t count = std::min(blockSize_ - current.used, bytes.size());
        std::memcpy(current.bytes + current.used, bytes.data(), count);
        current.used += count;
        bytes = bytes.subspan(count);
        if (current.used == blockSize_) submit();
    }
}

Digest HashingFileWriter::finish() {
    if (finished_) throw std::logic_error("finish called twice");
    finished_ = true;
    {
        std::lock_guard lock(mutex_);
        if (blocks_[submitted_ % blocks_.size()].used > 0) ++submitted_;
        ending_ = true;
    }
    filled_.notify_all();
    stopWorkers();
    if (originalFlags_ >= 0) ::fcntl(fd_, F_SETFL, originalFlags_);
    originalFlags_ = -1;
    if (failure_) std::rethrow_exception(failure_);
    return hash_.finish();
}

}  // namespace platform
