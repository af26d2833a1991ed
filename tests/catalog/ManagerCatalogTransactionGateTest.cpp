/*
 * Tests the gate that lets one catalog transaction run at a time, on real files under a temporary
 * root. prepareDirectory creates a private CatalogState folder in a container; a Gate built on
 * that folder then runs a body through locked() while holding a thread lock shared by the process
 * and a lock on catalog.lock. The refusal tests spoil the container, the folder or the lock file
 * and check the error case. The last tests cover contention: a lock held elsewhere fails at once
 * as busy, while a second thread waits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/ManagerCatalogTransactionGate.h"
#include "support/FileLockHolder.h"
#include "support/TempRoot.h"

namespace {

using Case = ManagerCatalogStorageError::Case;
using Gate = ManagerCatalogTransactionGate;
namespace fs = std::filesystem;

std::optional<Case> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const ManagerCatalogStorageError& error) {
        return error.kind;
    }
    return std::nullopt;
}

// lstat reports on a link itself, not on its target. The mask drops the file type and keeps the
// permission bits, so a folder's 040700 becomes 0700.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class CatalogGateTest : public ::testing::Test {
protected:
    test_support::TempRoot root;
    std::string container = root.makeFolder("container");
    std::string directory;
    std::string lockFile;

    void SetUp() override {
        ::chmod(container.c_str(), 0700);
        directory = Gate::prepareDirectory(container);
        lockFile = directory + "/catalog.lock";
    }
    std::optional<Case> lockedFailure() {
        // The gate is built outside failure(), so an error from the constructor would escape and
        // fail the test. The refusals returned here therefore come from locked(), which is where
        // the folder's mode and owner and the lock file are judged.
        Gate gate(directory);
        bool ran = false;
        auto result = failure([&] { gate.locked([&] { ran = true; }); });
        if (result) {
            EXPECT_FALSE(ran) << "the body ran although the gate refused";
        }
        return result;
    }
};

TEST_F(CatalogGateTest, PreparesAPrivateFolderOnce) {
    EXPECT_EQ(directory, container + "/CatalogState");
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(Gate::prepareDirectory(container), directory);  // an existing folder is accepted
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(CatalogGateTest, RunsTheBodyAndReturnsItsValue) {
    Gate gate(directory);
    EXPECT_EQ(gate.locked([] { return 42; }), 42);
    EXPECT_EQ(modeOf(lockFile), 0600u);
    EXPECT_EQ(fs::file_size(lockFile), 0u);
    // The body's own error passes through, and every lock is given back.
    EXPECT_THROW(gate.locked([]() -> int { throw std::out_of_range("body"); }), std::out_of_range);
    ASSERT_TRUE(Gate::threadLock().try_lock());
    Gate::threadLock().unlock();
    test_support::FileLockHolder other(lockFile);  // the file lock was released too
}

TEST_F(CatalogGateTest, RefusesAContainerItCannotTrust) {
    EXPECT_EQ(failure([&] { Gate::prepareDirectory("relative/container"); }), Case::unavailable);
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(root.at("missing")); }), Case::unavailable);
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(container + "/"); }), Case::unavailable);
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(container + "/../container"); }), Case::unavailable);
    fs::create_directory_symlink(container, root.at("link"));
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(root.at("link")); }), Case::unavailable);
    root.makeFolder("inner/box");
    // The link is in the middle of the path and box is a real folder, so checking the last
    // component alone would miss it.
    fs::create_directory_symlink(root.at("inner"), root.at("inner-link"));
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(root.at("inner-link/box")); }), Case::unavailable);
    EXPECT_FALSE(fs::exists(root.at("inner/box/CatalogState")));

    // Write access for group (0770), for others (0702) or for both refuses the container, while
    // 0755 further down passes: others may read it but not change it.
    for (mode_t mode : {0770, 0702, 0777}) {
        std::string open = root.makeFolder("open-" + std::to_string(mode));
        ::chmod(open.c_str(), mode);
        EXPECT_EQ(failure([&] { Gate::prepareDirectory(open); }), Case::unavailable) << std::oct << mode;
        EXPECT_FALSE(fs::exists(open + "/CatalogState"));
    }
    std::string readable = root.makeFolder("readable");
    ::chmod(readable.c_str(), 0755);
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(readable); }), std::nullopt);
}

TEST_F(CatalogGateTest, RefusesAContainerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    ASSERT_EQ(::chown(container.c_str(), 4242, 4242), 0);
    EXPECT_EQ(failure([&] { Gate::prepareDirectory(container); }), Case::unavailable);
}

TEST_F(CatalogGateTest, RefusesADirectoryThatIsNotCanonical) {
    EXPECT_EQ(failure([&] { Gate gate(directory + "/"); }), Case::invalidDirectory);
    EXPECT_EQ(failure([&] { Gate gate(container + "/./CatalogState"); }), Case::invalidDirectory);
    EXPECT_EQ(failure([&] { Gate gate(container + "/Missing"); }), Case::invalidDirectory);
    EXPECT_EQ(failure([&] { Gate gate("CatalogState"); }), Case::invalidDirectory);
    fs::create_directory_symlink(directory, root.at("state-link"));
    EXPECT_EQ(failure([&] { Gate gate(root.at("state-link")); }), Case::invalidDirectory);
}

TEST_F(CatalogGateTest, RefusesAFolderWithOtherPermissionsOnEveryUse) {
    Gate gate(directory);
    // Here a lone execute bit for group or others is enough to be refused, which is stricter than
    // the rule for the container.
    for (mode_t mode : {0750, 0705, 0701, 0710}) {
        ::chmod(directory.c_str(), mode);
        EXPECT_EQ(lockedFailure(), Case::invalidDirectory) << std::oct << mode;
    }
    ::chmod(directory.c_str(), 0700);
    EXPECT_EQ(lockedFailure(), std::nullopt);
    // The folder swapped for a link after the gate was made.
    fs::rename(directory, container + "/Real");
    // Real still has mode 0700, so the link is the sole fault. The gate built at the top of the
    // test is used below, because a new one would already refuse the link in its constructor; this
    // shows that locked() checks again.
    fs::create_directory_symlink(container + "/Real", directory);
    EXPECT_EQ(failure([&] { gate.locked([] {}); }), Case::invalidDirectory);
}

TEST_F(CatalogGateTest, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    ASSERT_EQ(::chown(directory.c_str(), 4242, 4242), 0);
    EXPECT_EQ(lockedFailure(), Case::invalidDirectory);
}

TEST_F(CatalogGateTest, RefusesALockFileThatIsNotAnEmptyPrivateSingleFile) {
    auto fresh = [&] {
        // remove_all deletes a link itself and not its target, and symlink_status on the next line
        // does not follow links, so a dangling one left behind would still be noticed.
        fs::remove_all(lockFile);
        ASSERT_FALSE(fs::exists(fs::symlink_status(lockFile)));
    };
    auto makeFile = [&](std::string_view contents, mode_t mode) {
        fresh();
        root.write(lockFile.substr(root.path().size()), contents);
        ::chmod(lockFile.c_str(), mode);
    };
    struct Row {
        const char* label;
        std::function<void()> plant;
    };
    const std::string target = root.at("elsewhere/target");
    const std::vector<Row> rows = {
        {"link to an empty private file", [&] {
             fresh();
             // The target is itself an empty file of mode 0600 and would pass, so the row fails
             // for being a link.
             root.write("elsewhere/target", "");
             ::chmod(target.c_str(), 0600);
             fs::create_symlink(target, lockFile);
         }},
        {"dangling link", [&] {
             fresh();
             fs::remove(root.at("elsewhere/planted"));
             fs::create_symlink(root.at("elsewhere/planted"), lockFile);
         }},
        {"not empty", [&] { makeFile("x", 0600); }},
        {"group-readable", [&] { makeFile("", 0640); }},
        {"other-readable", [&] { makeFile("", 0604); }},
        {"second hard link", [&] {
             makeFile("", 0600);
             fs::create_hard_link(lockFile, root.at("elsewhere/second"));
         }},
        {"folder", [&] {
             fresh();
             fs::create_directory(lockFile);
         }},
        {"FIFO", [&] {
             fresh();
             // Opening a FIFO for reading or writing alone blocks until a peer opens the other
             // end, unless O_NONBLOCK is given, so the gate must refuse it without such a wait.
             ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
         }},
    };
    root.makeFolder("elsewhere");
    for (const auto& row : rows) {
        row.plant();
        EXPECT_EQ(lockedFailure(), Case::invalidLockFile) << row.label;
        fs::remove(root.at("elsewhere/second"));
    }
    // The dangling link was not followed to create a file elsewhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.at("elsewhere/planted"))));
    EXPECT_EQ(fs::file_size(target), 0u);

    makeFile("", 0600);
    EXPECT_EQ(lockedFailure(), std::nullopt);
}

TEST_F(CatalogGateTest, RefusesALockFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    Gate(directory).locked([] {});
    ASSERT_EQ(::chown(lockFile.c_str(), 4242, 4242), 0);
    EXPECT_EQ(lockedFailure(), Case::invalidLockFile);
}

TEST_F(CatalogGateTest, ASecondHolderIsToldBusyAtOnce) {
    Gate gate(directory);
    gate.locked([] {});
    {
        test_support::FileLockHolder other(lockFile);
        EXPECT_EQ(lockedFailure(), Case::busy);
        // The repeat shows that a busy refusal gives the thread lock back; if it were kept, this
        // call would not come back with busy again.
        EXPECT_EQ(lockedFailure(), Case::busy);
    }
    EXPECT_EQ(gate.locked([] { return 7; }), 7);
}

// The scheduler state of a thread of this process ('R' running, 'S' asleep).
char threadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself contain spaces or a closing one, so
    // the last ')' is the marker: in "12 (a) b) S 1" the state is two characters after it.
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A second thread, with a gate of its own, arrives while the first holds the
// gate: it waits for it (the first does not let go until the second is seen
// asleep waiting) instead of failing as busy on the file lock, and its body
// runs only after the first's.
TEST_F(CatalogGateTest, AThreadArrivingWhileAnotherHoldsTheGateWaitsForIt) {
    std::atomic<pid_t> waiting{0};
    std::atomic<bool> finished{false};
    // Needs no lock of its own, since both threads append while they hold the gate.
    std::vector<std::string> order;
    std::optional<Case> refused;
    // Declared outside the body so that it can be joined after the gate is released. A join inside
    // would deadlock, because the second thread is waiting for that gate.
    std::thread second;
    Gate(directory).locked([&] {
        second = std::thread([&] {
            Gate gate(directory);
            waiting = ::gettid();
            try {
                gate.locked([&] { order.push_back("second"); });
            } catch (const ManagerCatalogStorageError& error) {
                refused = error.kind;
            }
            finished = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // (A second thread that did not wait at all has finished already.)
        for (;;) {
            const pid_t thread = waiting.load();
            if (finished || (thread != 0 && threadState(thread) == 'S')) break;
            // A failed ASSERT returns from this lambda alone, so the gate is released and the join
            // below still runs.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second thread never waited";
            std::this_thread::yield();
        }
        order.push_back("first");
    });
    second.join();
    EXPECT_EQ(refused, std::nullopt);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
