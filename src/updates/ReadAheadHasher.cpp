#include "updates/ReadAheadHasher.h"

#include <span>

#include "platform/Sha256.h"

namespace {

constexpr std::size_t chunkSize = platform::fileChunkSize;
// A chunk full of empty files would otherwise list pieces without bound.
constexpr std::size_t mostPieces = 256;

}  // namespace

ReadAheadHasher::ReadAheadHasher(Source& source, BundleDigestPacing* pacing)
    : source_(source), pacing_(pacing), region_(chunkSize * chunkCount) {
    for (std::size_t i = 0; i < chunkCount; ++i) chunks_[i].bytes = region_.data() + i * chunkSize;
    hasher_ = std::jthread([this] { hash(); });
    try {
        reader_ = std::jthread([this] { read(); });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            readerDone_ = true;
        }
        filled_.notify_one();
        if (pacing_) pacing_->readingEnded(*this);
        throw;
    }
}

ReadAheadHasher::~ReadAheadHasher() {
    reader_.join();
    hasher_.join();
}

// The reader's chunk: the next one in the ring, once the hasher has given it
// back.
ReadAheadHasher::Chunk* ReadAheadHasher::emptyChunk() {
    std::unique_lock lock(mutex_);
    // Once every chunk is full, the reader waits for half of them back, so
    // the hasher need not wake it for each one.
    if (handedOver_ - givenBack_ == chunkCount) {
        readerWaiting_ = true;
        if (pacing_) pacing_->ringFull(*this);
        emptied_.wait(lock, [&] { return handedOver_ - givenBack_ <= chunkCount / 2; });
        readerWaiting_ = false;
    }
    Chunk& chunk = chunks_[handedOver_ % chunkCount];
    lock.unlock();
    // The chunk is the reader's alone until it is handed over.
    if (chunk.pieces.capacity() == 0) chunk.pieces.reserve(mostPieces);
    chunk.used = 0;
    chunk.pieces.clear();
    return &chunk;
}

void ReadAheadHasher::handOver() {
    {
        std::lock_guard lock(mutex_);
        ++handedOver_;
    }
    filled_.notify_one();
}

void ReadAheadHasher::readFile(File& file, Chunk*& chunk) {
    if (!file.opened) file.opened.emplace(*file.folder, file.name);
    platform::RegularFileReader& reader = *file.opened;
    bool first = true;
    for (;;) {
        if (chunk->used == chunkSize || chunk->pieces.size() == mostPieces) {
            handOver();
            chunk = emptyChunk();
        }
        const std::size_t begin = chunk->used;
        const std::size_t got = reader.read(std::span(chunk->bytes + begin, chunkSize - begin));
        chunk->used += got;
        chunk->pieces.push_back(Piece{file.index, file.digest, begin, chunk->used, first, reader.ended()});
        if (reader.ended()) return;
        first = false;
    }
}

void ReadAheadHasher::read() {
    Chunk* chunk = emptyChunk();
    for (;;) {
        std::optional<File> file = source_.next(false);
        if (!file) {
            // Nothing ready: let the hasher have what is read so far rather
            // than leave it idle while the walk catches up.
            if (!chunk->pieces.empty()) {
                handOver();
                chunk = emptyChunk();
            }
            file = source_.next(true);
            if (!file) break;
        }
        try {
            readFile(*file, chunk);
        } catch (...) {
            source_.fail(file->index, std::current_exception());
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (!chunk->pieces.empty()) ++handedOver_;
        readerDone_ = true;
    }
    filled_.notify_one();
    if (pacing_) pacing_->readingEnded(*this);
}

void ReadAheadHasher::hash() {
    platform::Sha256 hash;
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return handedOver_ != givenBack_ || readerDone_; });
            if (handedOver_ == givenBack_) return;
            chunk = &chunks_[givenBack_ % chunkCount];
        }
        if (pacing_) pacing_->beforeHashing(*this);
        for (const Piece& piece : chunk->pieces) {
            try {
                // A file that failed half-way left its first pieces behind;
                // the next file's first piece starts a new hash anyway.
                if (piece.first) hash.reset();
                hash.update(std::span(chunk->bytes + piece.begin, piece.end - piece.begin));
                if (piece.last) *piece.digest = platform::hex(hash.finish());
            } catch (...) {
                source_.fail(piece.index, std::current_exception());
            }
        }
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            ++givenBack_;
            wake = readerWaiting_ && handedOver_ - givenBack_ == chunkCount / 2;
        }
        if (wake) emptied_.notify_one();
    }
}
