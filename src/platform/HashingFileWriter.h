#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/Sha256.h"

namespace platform {

// Writes a stream of bytes to an open file while hashing it with SHA-256,
// the writing and hashing done on a worker thread of its own so that the
// caller (a network transfer) keeps receiving meanwhile.
//
// Memory is fixed: the bytes travel in `blocks` buffers of `blockSize` bytes
// each; when all are in flight, append() waits for one to come back. The
// file is written in whole blocks, so a large stream costs few system calls.
//
//   HashingFileWriter writer(fd);
//   writer.append(piece);  ...          // as the bytes arrive
//   Digest digest = writer.finish();    // all written; the bytes' SHA-256
//
// A write failure (std::system_error) is rethrown by the next append() or by
// finish(); the bytes after it are never written. Destroying the writer
// without finish() abandons the stream: the worker stops after the block in
// hand and is joined. The descriptor stays the caller's.
//
// With `bypassCache`, whole blocks go straight to the disk (O_DIRECT) where
// the file system allows it, instead of being copied into the page cache
// first: a large download then costs the machine far less. Blocks must then
// be a multiple of 4096 bytes; the last, partial block and any file system
// that refuses direct writes fall back to ordinary writes. The descriptor's
// flags are as they were once the writer is gone.
class HashingFileWriter {
public:
    static constexpr std::size_t directAlignment = 4096;

    explicit HashingFileWriter(int fd, std::size_t blockSize = 1024 * 1024, std::size_t blocks = 4,
                               bool bypassCache = false);
    ~HashingFileWriter();
    HashingFileWriter(const HashingFileWriter&) = delete;
    HashingFileWriter& operator=(const HashingFileWriter&) = delete;

    // Copies the bytes in; throws the worker's failure, if any.
    void append(std::span<const std::uint8_t> bytes);
    // Writes what is left, waits for the worker and returns the digest of
    // every byte appended. Throws the worker's failure.
    Digest finish();

private:
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const;
    };
    using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;
    struct Block {
        Bytes bytes;
        std::size_t used = 0;
    };

    // Aligned, so a block can be written directly to the disk.
    static Bytes allocateBlock(std::size_t size);

    void work();
    void write(std::span<const std::uint8_t> bytes);
    // Back to ordinary writes, for good.
    void stopDirect();
    // Hands the block being filled to the worker and takes a free one.
    void submit();
    void stopWorker();

    int fd_;
    std::size_t blockSize_;
    int originalFlags_ = -1;  // set when direct writes were turned on
    bool direct_ = false;     // used by the worker only
    Sha256 hash_;  // used by the worker only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> free_;
    std::deque<Block> full_;
    Block current_;
    bool ending_ = false;    // no more blocks will come
    bool abandoned_ = false; // stop at once, drop what is queued
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

}  // namespace platform
