#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/FileWrites.h"
#include "platform/MappedRegion.h"
#include "platform/Sha256.h"

namespace platform {

// Writes a stream of bytes to an open file while hashing it with SHA-256,
// the writing and hashing done on worker threads of their own so that the
// caller (a network transfer) keeps receiving meanwhile.
//
// Memory is fixed: the bytes travel in `blocks` buffers of `blockSize` bytes
// each, taken in turn; when all are in flight, append() waits for the oldest
// to come back. The file is written in whole blocks, so a large stream costs
// few system calls.
//
//   HashingFileWriter writer(fd);
//   writer.append(piece);  ...          // as the bytes arrive
//   Digest digest = writer.finish();    // all written; the bytes' SHA-256
//
// A write failure (std::system_error) is rethrown by the next append() or by
// finish(); the bytes after it are never written. Destroying the writer
// without finish() abandons the stream: the workers stop after the block in
// hand and are joined. The descriptor stays the caller's.
//
// With `bypassCache`, whole blocks go straight to the disk (O_DIRECT) where
// the file system allows it, instead of being copied into the page cache
// first: a large download then costs the machine far less. Blocks must then
// be a multiple of 4096 bytes; the last, partial block and any file system
// that refuses direct writes fall back to ordinary writes. The descriptor's
// flags are as they were once the writer is gone. A direct write waits for
// the disk, so the blocks are then hashed on a second worker meanwhile;
// an ordinary write returns once the bytes are copied, and one worker both
// writes and hashes.
class HashingFileWriter {
public:
    static constexpr std::size_t directAlignment = MappedRegion::pageSize;

    // Every write goes through `files`, which must outlive the writer.
    explicit HashingFileWriter(int fd, std::size_t blockSize = 1024 * 1024, std::size_t blocks = 4,
                               bool bypassCache = false, const FileWrites& files = FileWrites::system());
    ~HashingFileWriter();
    HashingFileWriter(const HashingFileWriter&) = delete;
    HashingFileWriter& operator=(const HashingFileWriter&) = delete;

    // Copies the bytes in; throws the workers' failure, if any.
    void append(std::span<const std::uint8_t> bytes);
    // Writes what is left, waits for the workers and returns the digest of
    // every byte appended. Throws the workers' failure.
    Digest finish();

private:
    struct Block {
        std::uint8_t* bytes = nullptr;
        std::size_t used = 0;
    };
    // What a worker does with each block, in the order they were filled.
    enum class Task { writeAndHash, write, hash };

    void work(Task task);
    void write(std::span<const std::uint8_t> bytes);
    // Back to ordinary writes, for good.
    void stopDirect();
    // Hands the block being filled to the workers and waits for the next
    // one to be free.
    void submit();
    void stopWorkers();

    int fd_;
    const FileWrites& files_;
    std::size_t blockSize_;
    int originalFlags_ = -1;  // set when direct writes were turned on
    bool direct_ = false;     // used by the writing worker only
    Sha256 hash_;             // used by the hashing worker only
    std::mutex mutex_;
    std::condition_variable filled_;  // a block, the end, a stop or a failure came
    std::condition_variable freed_;   // a block came back, or a failure
    // The memory of every block, page-aligned so that a block can be written
    // directly to the disk.
    MappedRegion region_;
    // A ring: block n % size is filled by append(), then written and hashed.
    std::vector<Block> blocks_;
    std::uint64_t submitted_ = 0;  // blocks handed to the workers
    std::uint64_t written_ = 0;
    std::uint64_t hashed_ = 0;
    bool ending_ = false;    // no more blocks will come
    bool abandoned_ = false; // stop at once, drop what is queued
    bool finished_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

}  // namespace platform
