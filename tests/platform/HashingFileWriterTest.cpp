#include "platform/HashingFileWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/Descriptor.h"
#include "support/TempRoot.h"

namespace {

using platform::HashingFileWriter;
using test_support::TempRoot;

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

TEST(HashingFileWriter, AbandoningAStreamStopsTheWorker) {
    TempRoot root;
    const std::string path = root.at("abandoned");
    platform::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const std::string data = pattern(50000);
    {
        HashingFileWriter writer(fd.get(), 1000, 3);
        writer.append(view(data, 0, data.size()));
    }
    // Whatever was written is a prefix of the stream.
    const std::string written = test_support::readText(path);
    EXPECT_LE(written.size(), data.size());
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
