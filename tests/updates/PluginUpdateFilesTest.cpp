#include <gtest/gtest.h>

#include <grp.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/Sha256.h"
#include "support/HashingHeldBack.h"
#include "support/TempRoot.h"
#include "support/ThreadCount.h"
#include "updates/BundleDigestPacing.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/ReadAheadHasher.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempRoot;
using test_support::threadCount;
const PluginUpdateError unsafePath{PluginUpdateError::Case::unsafePath};

// The bundle digest computed a second, independent way: list everything with
// the standard library, keep files and links, sort the relative paths as
// bytes, frame each entry by hand.
std::string independentDigest(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string relative = item.path().string().substr(folder.size() + 1);
        if (item.is_symlink()) {
            entries.emplace_back(relative, std::string("link") + '\0' + fs::read_symlink(item.path()).string());
        } else if (item.is_regular_file()) {
            entries.emplace_back(relative, platform::sha256Hex(test_support::readText(item.path().string())));
        }
    }
    std::sort(entries.begin(), entries.end());
    std::string manifest;
    for (const auto& [path, value] : entries) manifest += path + '\0' + value + '\n';
    return platform::sha256Hex(manifest);
}

template <typename Call>
void expectError(Call call, const PluginUpdateError& expected, const std::string& context = {}) {
    try {
        call();
        ADD_FAILURE() << "no error: " << context;
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error, expected) << context << ": " << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << context << ": unexpected " << error.what();
    }
}

void link(const std::string& destination, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    fs::create_symlink(destination, at);
}

// A bundle with the features that break naive digests: nested bundles,
// hidden files, names whose byte order differs from the walk's, links.
std::string makeBundle(const TempRoot& root, const std::string& name = "Echo.vst3") {
    std::string bundle = root.makeFolder(name);
    root.write(name + "/Contents/Info.plist", "<plist/>");
    root.write(name + "/Contents/MacOS/Echo", std::string(300000, 'x'));
    root.write(name + "/Contents/Resources/a.txt", "a");
    root.write(name + "/Contents/Resources/a/b", "b");
    root.write(name + "/Contents/Resources/B", "upper");
    root.write(name + "/Contents/Resources/.hidden", "");
    root.write(name + "/Contents/Resources/caf\xc3\xa9", "accent");
    root.write(name + "/Contents/Frameworks/Inner.framework/Versions/A/Inner", "inner");
    root.makeFolder(name + "/Contents/Empty/Deeper");
    link("A", root.at(name + "/Contents/Frameworks/Inner.framework/Versions/Current"));
    link("Versions/Current/Inner", root.at(name + "/Contents/Frameworks/Inner.framework/Inner"));
    link("missing-but-inside", root.at(name + "/Contents/Resources/dangling"));
    return bundle;
}

TEST(PluginUpdateFilesDigest, HashesFilesOfAnySize) {
    TempRoot root;
    EXPECT_EQ(PluginUpdateFiles::digest(root.write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string big(262144 * 2 + 17, '\x5a');
    EXPECT_EQ(PluginUpdateFiles::digest(root.write("big", big)), platform::sha256Hex(big));
    EXPECT_THROW(PluginUpdateFiles::digest(root.at("absent")), std::system_error);
}

TEST(PluginUpdateFilesRegular, AcceptsOnlyPlainFilesReachedWithoutLinks) {
    TempRoot root;
    std::string file = root.write("real/file", "x");
    link("real", root.at("alias"));
    link("real/file", root.at("file-link"));
    root.makeFolder("folder");
    ASSERT_EQ(::mkfifo(root.at("pipe").c_str(), 0600), 0);

    EXPECT_NO_THROW(PluginUpdateFiles::regular(file));
    EXPECT_NO_THROW(PluginUpdateFiles::regular(root.at("real/./file")));
    EXPECT_NO_THROW(PluginUpdateFiles::regular(root.at("real//file")));
    expectError([&] { PluginUpdateFiles::regular(root.at("file-link")); }, unsafePath, "final link");
    expectError([&] { PluginUpdateFiles::regular(root.at("alias/file")); }, unsafePath, "link on the way");
    // "inner/.." is the folder above the link's destination, not the one
    // holding the link: the file reached is deep/file, not the top one.
    root.write("deep/file", "deep");
    root.write("file", "top");
    root.makeFolder("deep/inner");
    link("deep/inner", root.at("inner"));
    expectError([&] { PluginUpdateFiles::regular(root.at("inner/../file")); }, unsafePath, "link then ..");
    expectError([&] { PluginUpdateFiles::regular(root.at("folder")); }, unsafePath, "folder");
    expectError([&] { PluginUpdateFiles::regular(root.at("pipe")); }, unsafePath, "pipe");
    EXPECT_THROW(PluginUpdateFiles::regular(root.at("absent")), std::system_error);
}

TEST(PluginUpdateFilesBundleDigest, AgreesWithAnIndependentComputation) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    std::string expected = independentDigest(bundle);
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle), expected);
    for (unsigned workers : {1u, 2u, 3u, 8u})
        EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle, workers), expected) << workers << " workers";
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle + "/"), expected);

    // More files than the workers' queue holds, spread over many folders.
    for (int i = 0; i < 600; ++i)
        root.write("Echo.vst3/Contents/Resources/Many/d" + std::to_string(i % 37) + "/f" + std::to_string(i), std::to_string(i));
    expected = independentDigest(bundle);
    for (unsigned workers : {1u, 4u}) EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle, workers), expected) << workers;

    // Any change to contents, names or link destinations changes the digest.
    root.write("Echo.vst3/Contents/Resources/.hidden", " ");
    EXPECT_NE(PluginUpdateFiles::bundleDigest(bundle), expected);
}

TEST(PluginUpdateFilesBundleDigest, FramesEntriesExactly) {
    TempRoot root;
    std::string one = root.makeFolder("one");
    root.write("one/empty", "");
    const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(one), platform::sha256Hex(std::string("empty\0", 6) + emptyDigest + "\n"));

    // "." sorts before "/", upper case before lower case; a prefix first.
    std::string order = root.makeFolder("order");
    root.write("order/a/b", "");
    root.write("order/a.txt", "");
    root.write("order/A", "");
    root.write("order/ab", "");
    link("a.txt", root.at("order/Z"));
    std::string manifest = std::string("A\0", 2) + emptyDigest + "\n" + std::string("Z\0link\0a.txt\n", 13) +
                           std::string("a.txt\0", 6) + emptyDigest + "\n" + std::string("a/b\0", 4) + emptyDigest +
                           "\n" + std::string("ab\0", 3) + emptyDigest + "\n";
    EXPECT_EQ(PluginUpdateFiles::bundleDigest(order), platform::sha256Hex(manifest));
}

TEST(PluginUpdateFilesBundleDigest, RefusesUnsafeBundles) {
    struct Row {
        const char* name;
        std::function<void(const TempRoot&, const std::string&)> spoil;
    };
    const std::vector<Row> rows = {
        {"link out of the bundle", [](const TempRoot&, const std::string& b) { link("../../outside", b + "/Contents/out"); }},
        {"absolute link out", [](const TempRoot& r, const std::string& b) { link(r.at("outside"), b + "/Contents/out"); }},
        {"link to the bundle itself", [](const TempRoot&, const std::string& b) { link("..", b + "/Contents/self"); }},
        {"link to the bundle by name", [](const TempRoot&, const std::string& b) { link("../../../Echo.vst3", b + "/Contents/x/self"); }},
        {"dangling link outside", [](const TempRoot&, const std::string& b) { link("../../nowhere", b + "/Contents/gone"); }},
        {"link chain leaving", [](const TempRoot&, const std::string& b) {
             link("../..", b + "/Contents/up");
             link("up/Echo.vst3.sibling", b + "/Contents/via");
         }},
        {"named pipe", [](const TempRoot&, const std::string& b) { ASSERT_EQ(::mkfifo((b + "/Contents/Resources/pipe").c_str(), 0600), 0); }},
        {"line feed in a name", [](const TempRoot& r, const std::string&) { r.write("Echo.vst3/Contents/bad\nname", ""); }},
        {"carriage return in a folder name", [](const TempRoot& r, const std::string&) { r.write("Echo.vst3/Contents/bad\rdir/file", ""); }},
    };
    for (const auto& row : rows) {
        TempRoot root;
        std::string bundle = makeBundle(root);
        row.spoil(root, bundle);
        for (unsigned workers : {1u, 4u})
            expectError([&] { PluginUpdateFiles::bundleDigest(bundle, workers); }, unsafePath, row.name);
    }
}

TEST(PluginUpdateFilesBundleDigest, RefusesFoldersThatCannotBeWalkedOrHoldNothing) {
    TempRoot root;
    root.makeFolder("hollow/a/b");
    root.makeFolder("hollow/c");
    expectError([&] { PluginUpdateFiles::bundleDigest(root.at("hollow")); }, unsafePath, "only empty folders");
    expectError([&] { PluginUpdateFiles::bundleDigest(root.at("absent")); }, unsafePath, "missing");
    expectError([&] { PluginUpdateFiles::bundleDigest(root.write("file", "x")); }, unsafePath, "a file");
    std::string bundle = makeBundle(root);
    link("Echo.vst3", root.at("Alias.vst3"));
    expectError([&] { PluginUpdateFiles::bundleDigest(root.at("Alias.vst3")); }, unsafePath, "bundle is a link");
    link(".", root.at("here"));
    expectError([&] { PluginUpdateFiles::bundleDigest(root.at("here/Echo.vst3")); }, unsafePath, "link above");
    // A bundle without links of its own, whose links would fail it anyway,
    // is refused for the link above it alone.
    root.write("Plain.vst3/Contents/MacOS/Plain", "plain");
    ASSERT_NO_THROW(PluginUpdateFiles::bundleDigest(root.at("Plain.vst3")));
    for (unsigned workers : {1u, 4u})
        expectError([&] { PluginUpdateFiles::bundleDigest(root.at("here/Plain.vst3"), workers); }, unsafePath,
                    "link above a bundle without links");
}

// What a bundle digest ended with, as a number that crosses a process.
enum Outcome { platformError = 10, unsafe = 11, otherError = 12, noError = 13 };

Outcome outcome(const std::string& bundle, unsigned workers) {
    try {
        PluginUpdateFiles::bundleDigest(bundle, workers);
        return noError;
    } catch (const PluginUpdateError& error) {
        return error == unsafePath ? unsafe : otherError;
    } catch (const std::system_error&) {
        return platformError;
    } catch (...) {
        return otherError;
    }
}

// File modes stop only a user who is not root; as root the digest runs in a
// child process that has given up root, and root's groups, for "nobody". The
// bundle must then lie where "nobody" can reach it (TempRoot::Reach::everyone).
Outcome outcomeWithoutRoot(const std::string& bundle, unsigned workers) {
    if (::geteuid() != 0) return outcome(bundle, workers);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(otherError);
        ::_exit(outcome(bundle, workers));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return otherError;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

// When several items fail, the error is the one of the first failing item in
// walk order, whatever the number of workers: here an unreadable file comes
// before a pipe, so every run reports the platform error.
TEST(PluginUpdateFilesBundleDigest, ReportsTheFirstFailureInWalkOrder) {
    TempRoot root(TempRoot::Reach::everyone);
    std::string bundle = makeBundle(root);
    for (int i = 0; i < 40; ++i) root.write("Echo.vst3/Contents/Data/f" + std::to_string(100 + i), std::string(1000, 'd'));
    ASSERT_EQ(::mkfifo(root.at("Echo.vst3/Contents/Resources/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(root.at("Echo.vst3/Contents/Data/f120").c_str(), 0), 0);
    for (unsigned workers : {1u, 2u, 8u}) EXPECT_EQ(outcomeWithoutRoot(bundle, workers), platformError) << workers;

    ASSERT_EQ(::chmod(root.at("Echo.vst3/Contents/Data/f120").c_str(), 0644), 0);
    for (unsigned workers : {1u, 8u}) EXPECT_EQ(outcomeWithoutRoot(bundle, workers), unsafe) << workers;

    // The pipe now comes first in walk order; the unreadable file after it
    // must not win just because a worker reached it.
    ASSERT_EQ(::chmod(root.at("Echo.vst3/Contents/Resources/a.txt").c_str(), 0), 0);
    ASSERT_EQ(::rename(root.at("Echo.vst3/Contents/Resources/pipe").c_str(), root.at("Echo.vst3/Contents/Data/pipe").c_str()), 0);
    for (unsigned workers : {1u, 2u, 8u}) EXPECT_EQ(outcomeWithoutRoot(bundle, workers), unsafe) << workers;
}

// What a bundle digest ended with, as text: the digest itself, "unsafe", or
// "platform " and the platform error's text with the bundle's path left out.
std::string outcomeText(const std::string& bundle, unsigned workers, BundleDigestPacing& pacing) {
    try {
        return PluginUpdateFiles::bundleDigest(bundle, workers, &pacing);
    } catch (const PluginUpdateError& error) {
        return error == unsafePath ? "unsafe" : std::string("other ") + error.what();
    } catch (const std::system_error& error) {
        std::string text = error.what();
        if (text.starts_with(bundle + "/")) text.erase(0, bundle.size() + 1);
        return "platform " + text;
    } catch (const std::exception& error) {
        return std::string("other ") + error.what();
    }
}

// outcomeText run as "nobody" when the test runs as root (see
// outcomeWithoutRoot); the child hands its text back through a pipe.
std::string outcomeTextWithoutRoot(const std::function<std::string()>& run) {
    if (::geteuid() != 0) return run();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const std::string text = run();
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t n = ::write(ends[1], text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(1);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + text;
    return text;
}

// Holds every failure the digest finds until `expected` of them are found,
// then counts them latest in walk order first: the failures arrive in the
// reverse of the order that decides the outcome, whichever threads found
// them and whenever. Any found after that are counted at once.
class FailuresCountedInReverse final : public BundleDigestPacing {
public:
    explicit FailuresCountedInReverse(std::size_t expected) : expected_(expected) {}

    void failureFound(std::size_t entry, std::function<void()> count) override {
        std::map<std::size_t, std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            if (held_.size() < expected_) {
                held_.emplace(entry, std::move(count));
                if (held_.size() < expected_) return;
                ready = held_;
            }
        }
        if (ready.empty()) return count();
        for (auto held = ready.rbegin(); held != ready.rend(); ++held) held->second();
    }

private:
    const std::size_t expected_;
    std::mutex mutex_;
    std::map<std::size_t, std::function<void()>> held_;
};

// A failure found early in walk order but counted after a later one still
// decides the error, whatever the number of workers. The early failure is a
// file that cannot be opened, found by a worker's reading thread while the
// walk goes on; the later one is found by the walk itself or by a worker.
TEST(PluginUpdateFilesBundleDigest, FirstFailureInWalkOrderWinsWhenItArrivesLast) {
    struct Row {
        const char* name;
        std::function<void(const TempRoot&, const std::string&)> later;
    };
    const std::vector<Row> rows = {
        {"a pipe", [](const TempRoot&, const std::string& b) { ASSERT_EQ(::mkfifo((b + "/Contents/Resources/pipe").c_str(), 0600), 0); }},
        {"a link out of the bundle", [](const TempRoot&, const std::string& b) { link("../../../outside", b + "/Contents/Resources/out"); }},
        {"another file that cannot be opened", [](const TempRoot&, const std::string& b) {
             ASSERT_EQ(::chmod((b + "/Contents/Resources/a.txt").c_str(), 0), 0);
         }},
        {"a folder that cannot be read", [](const TempRoot&, const std::string& b) {
             ASSERT_EQ(::chmod((b + "/Contents/Resources/a").c_str(), 0), 0);
         }},
    };
    for (const Row& row : rows) {
        TempRoot root(TempRoot::Reach::everyone);
        std::string bundle = makeBundle(root);
        // "Data" is the first folder of the walk: the early failure is among
        // the first files, which the reading threads open themselves; a large
        // file and more small ones lie between it and the later failure.
        for (int i = 0; i < 40; ++i) root.write("Echo.vst3/Contents/Data/d" + std::to_string(10 + i), std::string(1000, 'd'));
        root.write("Echo.vst3/Contents/Data/large", std::string(3 * platform::fileChunkSize + 1, 'L'));
        ASSERT_EQ(::chmod(root.at("Echo.vst3/Contents/Data/d13").c_str(), 0), 0);
        row.later(root, bundle);
        for (unsigned workers : {1u, 2u, 4u, 8u}) {
            const std::string outcome = outcomeTextWithoutRoot([&] {
                FailuresCountedInReverse pacing(2);
                return outcomeText(bundle, workers, pacing);
            });
            EXPECT_EQ(outcome, "platform Contents/Data/d13: Permission denied") << row.name << ", " << workers << " workers";
        }
    }
}

// The hashing threads held as far behind their reading threads as each ring
// allows (a slow hash, or a hashing thread the system leaves waiting): the
// digest is the same for every number of workers. A file larger than a ring,
// or more chunks than all rings hold together, makes some reader find its
// ring full and wait.
TEST(PluginUpdateFilesBundleDigest, SameDigestWhenHashingFallsBehindReading) {
    constexpr std::size_t chunk = platform::fileChunkSize;
    constexpr std::size_t ring = ReadAheadHasher::chunkCount;
    struct Row {
        const char* name;
        std::function<void(const TempRoot&)> add;
        // Chunks the largest file needs, and at least all files together.
        std::size_t largest;
        std::size_t total;
    };
    const std::vector<Row> rows = {
        {"a file larger than two rings",
         [](const TempRoot& r) {
             // No two chunks alike, so a chunk read over another before it
             // is hashed shows.
             std::string bytes(2 * ring * chunk + 5, '\0');
             for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
             r.write("Echo.vst3/Contents/Data/large", bytes);
         },
         2 * ring + 1, 2 * ring + 1},
        {"files of one chunk",
         [](const TempRoot& r) {
             for (int i = 0; i < 40; ++i) r.write("Echo.vst3/Contents/Data/c" + std::to_string(i), std::string(chunk, static_cast<char>(i)));
         },
         1, 40},
        // A chunk lists at most 256 files.
        {"small files in many folders",
         [](const TempRoot& r) {
             for (int i = 0; i < 9000; ++i)
                 r.write("Echo.vst3/Contents/Data/s" + std::to_string(i % 53) + "/f" + std::to_string(i), std::to_string(i));
         },
         1, 9000 / 256},
    };
    for (const Row& row : rows) {
        TempRoot root;
        std::string bundle = makeBundle(root);
        row.add(root);
        const std::string expected = independentDigest(bundle);
        for (unsigned workers : {1u, 2u, 4u, 8u}) {
            test_support::HashingHeldBack pacing;
            EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle, workers, &pacing), expected) << row.name << ", " << workers << " workers";
            if (row.largest > ring || row.total > workers * ring) {
                EXPECT_GE(pacing.ringsFilled(), 1u) << row.name << ", " << workers << " workers";
            }
        }
    }
}

TEST(PluginUpdateFilesBundleDigest, UnreadableFolderFailsInsteadOfBeingSkipped) {
    TempRoot root(TempRoot::Reach::everyone);
    std::string bundle = makeBundle(root);
    root.write("Echo.vst3/Contents/Locked/secret", "s");
    ASSERT_EQ(::chmod(root.at("Echo.vst3/Contents/Locked").c_str(), 0), 0);
    EXPECT_EQ(outcomeWithoutRoot(bundle, 1), platformError);
    EXPECT_EQ(outcomeWithoutRoot(bundle, 4), platformError);
}

// A failure early in walk order ends the digest without reading the rest,
// and every worker and its reading companion is joined before the error
// reaches the caller; so is every one after a digest that succeeds.
TEST(PluginUpdateFilesBundleDigest, EndsEveryThreadItStarted) {
    TempRoot root;
    std::string bundle = makeBundle(root);
    for (int i = 0; i < 300; ++i) root.write("Echo.vst3/Contents/Data/f" + std::to_string(i), std::string(5000, 'd'));
    root.write("Echo.vst3/Contents/Data/large", std::string(3 << 20, 'L'));
    const std::size_t before = threadCount();
    for (unsigned workers : {1u, 4u}) {
        EXPECT_EQ(PluginUpdateFiles::bundleDigest(bundle, workers), independentDigest(bundle));
        EXPECT_EQ(threadCount(), before) << workers;
    }
    ASSERT_EQ(::mkfifo(root.at("Echo.vst3/Contents/Data/pipe").c_str(), 0600), 0);
    for (unsigned workers : {1u, 4u}) {
        expectError([&] { PluginUpdateFiles::bundleDigest(bundle, workers); }, unsafePath, "pipe after a large file");
        EXPECT_EQ(threadCount(), before) << workers;
    }
}

}  // namespace
