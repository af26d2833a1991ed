#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/MappedRegion.h"
#include "platform/RegularFileReader.h"
#include "updates/BundleDigestPacing.h"

// One worker of the bundle digest: a reading thread that opens and reads the
// files it is given into a few fixed chunks, and a hashing thread that
// hashes each chunk as soon as it is full. Hashing is the costly part, so
// the hashing thread never waits on the system for a file's bytes while the
// reading thread keeps ahead of it. Memory stays at `chunkCount` chunks of
// platform::fileChunkSize bytes whatever the size of the files; many small
// files share a chunk, a large one spans several.
class ReadAheadHasher {
public:
    // One file to hash: where to write its hexadecimal digest, and the open
    // folder and name to reach it through, never a path.
    struct File {
        std::size_t index = 0;
        std::string* digest = nullptr;
        std::shared_ptr<const platform::OpenFolder> folder;
        std::string name;
        // Opened already by a thread with time to spare (the walk, when it
        // is ahead); otherwise the reading thread opens it.
        std::optional<platform::RegularFileReader> opened;
    };

    // Where the reading thread gets its files and both threads report a
    // file that fails (by the index it came with).
    class Source {
    public:
        // The next file to read. With `wait` false it returns nothing at once
        // when no file is ready; with `wait` true, nothing means that no file
        // will come any more.
        virtual std::optional<File> next(bool wait) = 0;
        virtual void fail(std::size_t index, std::exception_ptr error) = 0;

    protected:
        ~Source() = default;
    };

    static constexpr std::size_t chunkCount = 16;

    // Starts both threads. `source`, and `pacing` when given (tests only),
    // must outlive the object.
    explicit ReadAheadHasher(Source& source, BundleDigestPacing* pacing = nullptr);
    // Returns once the source has run out and every file read is hashed.
    ~ReadAheadHasher();
    ReadAheadHasher(const ReadAheadHasher&) = delete;
    ReadAheadHasher& operator=(const ReadAheadHasher&) = delete;

private:
    // Bytes of one file in a chunk; `first` and `last` mark where its digest
    // starts and ends.
    struct Piece {
        std::size_t index;
        std::string* digest;
        std::size_t begin;
        std::size_t end;
        bool first;
        bool last;
    };

    struct Chunk {
        // In the region below.
        std::uint8_t* bytes = nullptr;
        std::size_t used = 0;
        std::vector<Piece> pieces;
    };

    void read();
    void readFile(File& file, Chunk*& chunk);
    Chunk* emptyChunk();
    void handOver();
    void hash();

    Source& source_;
    BundleDigestPacing* const pacing_;
    // The memory of every chunk, in one mapping offered for huge pages (the
    // hash then runs a few per cent faster); its pages get memory only as
    // they are first touched, so a small bundle costs little.
    platform::MappedRegion region_;
    std::array<Chunk, chunkCount> chunks_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable emptied_;
    // Chunks handed over by the reader and given back by the hasher, counted
    // from the start: chunk n lives at chunks_[n % chunkCount].
    std::size_t handedOver_ = 0;
    std::size_t givenBack_ = 0;
    bool readerWaiting_ = false;
    bool readerDone_ = false;
    // Declared last: started once everything above exists, joined first.
    std::jthread hasher_;
    std::jthread reader_;
};
