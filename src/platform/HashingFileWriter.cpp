#include "platform/HashingFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {
void HashingFileWriter::FreeBytes::operator()(std::uint8_t* bytes) const { std::free(bytes); }

HashingFileWriter::Bytes HashingFileWriter::allocateBlock(std::size_t size) {
    const std::size_t rounded = (size + directAlignment - 1) / directAlignment * directAlignment;
    void* bytes = std::aligned_alloc(directAlignment, rounded);
    if (bytes == nullptr) throw std::bad_alloc();
    return Bytes(static_cast<std::uint8_t*>(bytes));
}

HashingFileWriter::HashingFileWriter(int fd, std::size_t blockSize, std::size_t blocks, bool bypassCache)
    : fd_(fd), blockSize_(blockSize) {
    if (blockSize == 0 || blocks < 2) throw std::invalid_argument("a writer needs at least two non-empty blocks");
    if (bypassCache && blockSize % directAlignment == 0) {
        // Refused by file systems without direct writes (tmpfs, some network
        // ones): the ordinary way then.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
            originalFlags_ = flags;
            direct_ = true;
        }
    }
    current_.bytes = allocateBlock(blockSize);
    for (std::size_t i = 1; i < blocks; ++i) free_.push_back(Block{allocateBlock(blockSize), 0});
    worker_ = std::thread([this] { work(); });
}

HashingFileWriter::~HashingFileWriter() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
    stopWorker();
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
        ssize_t written = ::write(fd_, bytes.data(), count);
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

void HashingFileWriter::stopWorker() {
    if (worker_.joinable()) worker_.join();
}

void HashingFileWriter::work() {
    for (;;) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return abandoned_ || !full_.empty() || ending_; });
            if (abandoned_ || full_.empty()) return;
            block = std::move(full_.front());
            full_.pop_front();
        }
        try {
            std::span<const std::uint8_t> bytes(block.bytes.get(), block.used);
            write(bytes);
            hash_.update(bytes);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            block.used = 0;
            free_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

void HashingFileWriter::submit() {
    std::unique_lock lock(mutex_);
    full_.push_back(std::move(current_));
    changed_.notify_all();
    changed_.wait(lock, [this] { return failure_ || !free_.empty(); });
    if (failure_) std::rethrow_exception(failure_);
    current_ = std::move(free_.front());
    free_.pop_front();
}

void HashingFileWriter::append(std::span<const std::uint8_t> bytes) {
    if (finished_) throw std::logic_error("append after finish");
    {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }
    while (!bytes.empty()) {
        const std::size_t room = blockSize_ - current_.used;
        const std::size_t count = std::min(room, bytes.size());
        std::memcpy(current_.bytes.get() + current_.used, bytes.data(), count);
        current_.used += count;
        bytes = bytes.subspan(count);
        if (current_.used == blockSize_) submit();
    }
}

Digest HashingFileWriter::finish() {
    if (finished_) throw std::logic_error("finish called twice");
    finished_ = true;
    {
        std::lock_guard lock(mutex_);
        if (current_.used > 0) full_.push_back(std::move(current_));
        ending_ = true;
    }
    changed_.notify_all();
    stopWorker();
    if (originalFlags_ >= 0) ::fcntl(fd_, F_SETFL, originalFlags_);
    originalFlags_ = -1;
    if (failure_) std::rethrow_exception(failure_);
    return hash_.finish();
}

}  // namespace platform
