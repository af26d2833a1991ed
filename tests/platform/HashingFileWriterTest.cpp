#include "platform/HashingFileWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Descriptor.h"
#include "support/TempRoot.h"
#include "support/ThreadCount.h"

namespace {

using platform::HashingFileWriter;
using test_support::TempRoot;
using test_support::threadCount;
using test_support::threadCountSettledAt;

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 99;
    for (auto& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return data;
}

std::span<const std::uint8_t> view(const std::string& text, std::size_t from, std::size_t count) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, count};
}

// Pieces of every size against blocks of every fill: the file and the digest
// are always exactly the bytes appended, in order.
TEST(HashingFileWriter, WritesAndHashesExactlyTheBytesAppended) {
    TempRoot root;
    const std::string data = pattern(100003);
    struct Case {
        std::size_t blockSize, blocks, piece;
    };
    for (const Case c : {Case{1000, 2, 1}, Case{1000, 2, 999}, Case{1000, 3, 1000}, Case{1000, 4, 1001},
                         Case{4096, 2, 65536}, Case{1 << 20, 4, 16384}}) {
        SCOPED_TRACE(std::to_string(c.blockSize) + "/" + std::to_string(c.blocks) + "/" + std::to_string(c.piece));
        const std::string path = root.at("out-" + std::to_string(c.blockSize) + "-" + std::to_string(c.piece));
        platform::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        HashingFileWriter writer(fd.get(), c.blockSize, c.blocks);
        for (std::size_t at = 0; at < data.size(); at += c.piece)
            writer.append(view(data, at, std::min(c.piece, data.size() - at)));
        EXPECT_EQ(platform::hex(writer.finish()), platform::sha256Hex(data));
        EXPECT_EQ(test_support::readText(path), data);
    }
}

TEST(HashingFileWriter, AnEmptyStreamHasTheEmptyDigest) {
    TempRoot root;
    platform::Descriptor fd(::open(root.at("empty").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    HashingFileWriter writer(fd.get(), 16, 2);
    EXPECT_EQ(platform::hex(writer.finish()), platform::sha256Hex(std::string()));
}

// A file that cannot be written: the error reaches the caller, by the next
// append or at the latest by finish, never a digest.
TEST(HashingFileWriter, AWriteFailureReachesTheCaller) {
    TempRoot root;
    const std::string path = root.write("read-only", "");
    platform::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const std::string data = pattern(10000);
    HashingFileWriter writer(fd.get(), 100, 2);
    int code = 0;
    try {
        for (std::size_t at = 0; at < data.size(); at += 50) writer.append(view(data, at, 50));
        writer.finish();
    } catch (const std::system_error& error) {
        code = error.code().value();
    }
    EXPECT_EQ(code, EBADF);
}

// Abandoning a stream stops its worker and joins it, even while the worker
// is held in a write: here the file is a pipe nobody reads until the writer
// is being destroyed, so a worker left running would still be there (and
// could still write) after the destructor returned.
TEST(HashingFileWriter, AbandoningAStreamStopsAndJoinsTheWorker) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::Descriptor reader(ends[0]);
    platform::Descriptor writerEnd(ends[1]);
    ASSERT_GE(::fcntl(writerEnd.get(), F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
    const std::string data = pattern(2 * 65536);
    const std::size_t before = threadCount();

    auto writer = std::make_unique<HashingFileWriter>(writerEnd.get(), 65536, 3);
    writer->append(view(data, 0, data.size()));  // one block in the worker's hands, one queued
    EXPECT_EQ(threadCount(), before + 1);
    std::atomic<bool> destroyed{false};
    std::thread abandon([&] {
        writer.reset();
        destroyed = true;
    });
    // Drain the pipe until the destructor has returned; the worker cannot
    // end before its write does.
    std::string received;
    char buffer[8192];
    for (;;) {
        const bool done = destroyed.load();
        pollfd poll{reader.get(), POLLIN, 0};
        if (::poll(&poll, 1, 20) > 0) {
            ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
            if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        }
        if (done) break;
    }
    abandon.join();
    EXPECT_EQ(threadCount(), before);
    // Nothing comes after the writer is gone, and what came is a prefix.
    while (true) {
        ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), -1);
    EXPECT_LE(received.size(), data.size());
    EXPECT_EQ(received, data.substr(0, received.size()));
}

// Writing past the page cache, a second worker hashes each block while the
// first writes it: a failed write still reaches the caller and stops both,
// and an abandoned stream leaves no worker behind and nothing but a prefix
// of the bytes in the file.
TEST(HashingFileWriter, DirectWritesStopAndJoinBothWorkers) {
    TempRoot root;
    const std::string data = pattern(8 * 65536);
    const std::size_t before = threadCount();
    {
        const std::string path = root.write("read-only-direct", "");
        platform::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        int code = 0;
        try {
            HashingFileWriter writer(fd.get(), 65536, 3, true);
            for (std::size_t at = 0; at < data.size(); at += 4096) writer.append(view(data, at, 4096));
            writer.finish();
        } catch (const std::system_error& error) {
            code = error.code().value();
        }
        EXPECT_EQ(code, EBADF);
        EXPECT_EQ(threadCountSettledAt(before), before);
    }
    const std::string path = root.at("abandoned-direct");
    platform::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    auto writer = std::make_unique<HashingFileWriter>(fd.get(), 65536, 3, true);
    // A file system without direct writes takes them the ordinary way, with
    // one worker.
    const bool direct = (::fcntl(fd.get(), F_GETFL) & O_DIRECT) != 0;
    EXPECT_EQ(threadCount(), before + (direct ? 2 : 1));
    writer->append(view(data, 0, data.size()));
    writer.reset();
    EXPECT_EQ(threadCountSettledAt(before), before);
    const std::string written = test_support::readText(path);
    EXPECT_EQ(written, data.substr(0, written.size()));
}

// Writing past the page cache gives the same file and digest, whatever the
// stream's length against the block and the alignment, and leaves the
// descriptor's flags as they were, also when the writer is abandoned.
TEST(HashingFileWriter, BypassingTheCacheWritesTheSameBytes) {
    TempRoot root;
    const std::string data = pattern(3 * 65536 + 4097);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                     std::size_t{65536}, std::size_t{65537}, std::size_t{2 * 65536 + 8192},
                                     data.size()}) {
        SCOPED_TRACE(length);
        const std::string path = root.at("direct-" + std::to_string(length));
        platform::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        const int flags = ::fcntl(fd.get(), F_GETFL);
        {
            HashingFileWriter writer(fd.get(), 65536, 3, true);
            for (std::size_t at = 0; at < length; at += 1000)
                writer.append(view(data, at, std::min<std::size_t>(1000, length - at)));
            EXPECT_EQ(platform::hex(writer.finish()), platform::sha256Hex(data.substr(0, length)));
            EXPECT_EQ(::fcntl(fd.get(), F_GETFL), flags);
        }
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL), flags);
        EXPECT_EQ(test_support::readText(path), data.substr(0, length));
    }
    const std::string path = root.at("direct-abandoned");
    platform::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    {
        HashingFileWriter writer(fd.get(), 65536, 2, true);
        writer.append(view(data, 0, 100000));
    }
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL), flags);
}

}  // namespace
