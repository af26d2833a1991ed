#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/Files.h"
#include "platform/Sha256.h"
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

}  // namespace
