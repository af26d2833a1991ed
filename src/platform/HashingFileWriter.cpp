#include "platform/HashingFileWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {
namespace {

void writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "writing a file");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

}  // namespace

HashingFileWriter::HashingFileWriter(int fd, std::size_t blockSize, std::size_t blocks) : fd_(fd) {
    if (blockSize == 0 || blocks < 2) throw std::invalid_argument("a writer needs at least two non-empty blocks");
    current_.bytes.resize(blockSize);
    for (std::size_t i = 1; i < blocks; ++i) free_.push_back(Block{std::vector<std::uint8_t>(blockSize), 0});
    worker_ = std::thread([this] { work(); });
}

HashingFileWriter::~HashingFileWriter() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
    stopWorker();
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
            std::span<const std::uint8_t> bytes(block.bytes.data(), block.used);
            writeAll(fd_, bytes);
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
        const std::size_t room = current_.bytes.size() - current_.used;
        const std::size_t count = std::min(room, bytes.size());
        std::memcpy(current_.bytes.data() + current_.used, bytes.data(), count);
        current_.used += count;
        bytes = bytes.subspan(count);
        if (current_.used == current_.bytes.size()) submit();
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
    if (failure_) std::rethrow_exception(failure_);
    return hash_.finish();
}

}  // namespace platform
