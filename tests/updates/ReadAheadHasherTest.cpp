#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "support/HashingHeldBack.h"
#include "support/TempRoot.h"
#include "updates/ReadAheadHasher.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempRoot;
constexpr std::size_t chunk = platform::fileChunkSize;

// Hands out a fixed list of files and records every failure by index, as the
// bundle digest's queue does.
class ListedFiles final : public ReadAheadHasher::Source {
public:
    std::optional<ReadAheadHasher::File> next(bool) override {
        std::lock_guard lock(mutex_);
        if (files.empty()) return std::nullopt;
        ReadAheadHasher::File file = std::move(files.front());
        files.pop_front();
        return file;
    }

    void fail(std::size_t index, std::exception_ptr error) override {
        std::string what;
        try {
            std::rethrow_exception(error);
        } catch (const platform::NotRegularFile&) {
            what = "not regular";
        } catch (const std::system_error& failure) {
            what = failure.code() == std::errc::no_such_file_or_directory ? "missing" : failure.what();
        } catch (const std::exception& failure) {
            what = failure.what();
        }
        std::lock_guard lock(mutex_);
        failures[index] = what;
    }

    std::deque<ReadAheadHasher::File> files;
    std::map<std::size_t, std::string> failures;

private:
    std::mutex mutex_;
};

std::string bytes(std::size_t size, std::size_t seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return out;
}

// Files that start, end and span chunks at every awkward place, more of them
// than one chunk lists, a file larger than all chunks together, and items
// that must fail without blocking: every digest is that of the file's own
// bytes, and every failure is reported under its own index.
TEST(ReadAheadHasher, HashesEveryFileWhereverItFallsInTheChunks) {
    TempRoot root;
    root.makeFolder("bundle");
    struct Expected {
        std::string name;
        std::string contents;
    };
    std::vector<Expected> files;
    const std::vector<std::size_t> sizes = {0, 1, chunk - 1, chunk, chunk + 1, 3 * chunk + 5, 1000,
                                            (ReadAheadHasher::chunkCount + 2) * chunk + 17, 5};
    for (std::size_t i = 0; i < sizes.size(); ++i) files.push_back({"f" + std::to_string(i), bytes(sizes[i], i)});
    for (int i = 0; i < 600; ++i) files.push_back({"empty" + std::to_string(i), ""});
    files.push_back({"last", bytes(70000, 99)});
    for (const Expected& file : files) root.write("bundle/" + file.name, file.contents);
    fs::create_symlink("f1", root.at("bundle/link"));
    ASSERT_EQ(::mkfifo(root.at("bundle/pipe").c_str(), 0600), 0);

    auto folder = std::make_shared<const platform::OpenFolder>(
        ::open(root.at("bundle").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root.at("bundle"));
    ASSERT_GE(folder->fd(), 0);
    std::vector<std::string> names;
    for (const Expected& file : files) names.push_back(file.name);
    // Failures among the files, and one file opened before it is handed over.
    names.insert(names.begin() + 3, "absent");
    names.insert(names.begin() + 7, "link");
    names.insert(names.begin() + 12, "pipe");
    std::vector<std::string> digests(names.size(), "unset");
    ListedFiles source;
    for (std::size_t i = 0; i < names.size(); ++i) {
        source.files.push_back(ReadAheadHasher::File{i, &digests[i], folder, names[i], std::nullopt});
        if (names[i] == "f2") source.files.back().opened.emplace(*folder, names[i]);
    }
    { ReadAheadHasher hasher(source); }

    EXPECT_EQ(source.failures, (std::map<std::size_t, std::string>{{3, "missing"}, {7, "not regular"}, {12, "not regular"}}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (source.failures.contains(i)) continue;
        EXPECT_EQ(digests[i], platform::sha256Hex(test_support::readText(root.at("bundle/" + names[i])))) << names[i];
    }
}

// The hashing thread held back until the reading thread has filled every
// chunk, with the files filling the chunks in every way they can: the reader
// must find the ring full and wait, never write over a chunk that is not
// hashed yet, and be woken again. Every row needs more chunks than the ring
// holds.
TEST(ReadAheadHasher, ReaderWaitsWhileEveryChunkIsFull) {
    struct Row {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Row> rows = {
        {"one file as large as two rings", {2 * ReadAheadHasher::chunkCount * chunk + 3}},
        {"files of exactly one chunk", std::vector<std::size_t>(30, chunk)},
        {"files one byte short of a chunk", std::vector<std::size_t>(30, chunk - 1)},
        {"files one byte over a chunk", std::vector<std::size_t>(30, chunk + 1)},
        // 256 pieces fill a chunk before its bytes do.
        {"small files, each chunk full of pieces", std::vector<std::size_t>(26 * 256, 3)},
        {"small files around a large one", {5, 0, 20 * chunk + 7, 1, chunk - 1, 9 * chunk, 2}},
    };
    for (const Row& row : rows) {
        TempRoot root;
        root.makeFolder("bundle");
        auto folder = std::make_shared<const platform::OpenFolder>(
            ::open(root.at("bundle").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root.at("bundle"));
        ASSERT_GE(folder->fd(), 0);
        std::vector<std::string> expected;
        std::vector<std::string> digests(row.sizes.size(), "unset");
        ListedFiles source;
        for (std::size_t i = 0; i < row.sizes.size(); ++i) {
            const std::string contents = bytes(row.sizes[i], i);
            const std::string name = "f" + std::to_string(i);
            root.write("bundle/" + name, contents);
            expected.push_back(platform::sha256Hex(contents));
            source.files.push_back(ReadAheadHasher::File{i, &digests[i], folder, name, std::nullopt});
        }
        test_support::HashingHeldBack pacing;
        { ReadAheadHasher hasher(source, &pacing); }

        EXPECT_TRUE(source.failures.empty()) << row.name;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < digests.size(); ++i) wrong += digests[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << row.name << ": files whose digest is not that of their bytes";
        EXPECT_GE(pacing.ringsFilled(), 1u) << row.name;
    }
}

}  // namespace
