#include "platform/FileLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Descriptor.h"
#include "support/TempRoot.h"

namespace {

using platform::FileLock;

struct Folder {
    test_support::TempRoot root;
    platform::Descriptor fd{::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::string lockPath() const { return root.path() + "/catalog.lock"; }
};

// Unlinks the lock file and makes a new one in its place; the new one is
// held by `holder` when given, as by a second process that arrived between
// our opening and our lock.
void replaceLockFile(const Folder& folder, platform::Descriptor* holder) {
    ASSERT_EQ(::unlink(folder.lockPath().c_str()), 0);
    platform::Descriptor fresh(::open(folder.lockPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fresh);
    if (holder != nullptr) {
        ASSERT_EQ(::flock(fresh.get(), LOCK_EX | LOCK_NB), 0);
        *holder = std::move(fresh);
    }
}

FileLock::Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileLock::Error& error) {
        return error.failure;
    }
    ADD_FAILURE() << "the lock was taken";
    return FileLock::Failure::cannotOpen;
}

TEST(FileLock, ALockFileReplacedBeforeTheLockIsNotHeldTwice) {
    Folder folder;
    platform::Descriptor other;
    bool swapped = false;
    // Without the check after the lock, both we and the other holder would
    // hold "the" lock: ours on the unlinked file.
    EXPECT_EQ(failureOf([&] {
                  FileLock::acquire(folder.fd.get(), "catalog.lock", true, [&] {
                      if (!swapped) replaceLockFile(folder, &other);
                      swapped = true;
                  });
              }),
              FileLock::Failure::busy);
}

TEST(FileLock, ALockFileReplacedOnceIsTakenOnTheFileNowThere) {
    Folder folder;
    int calls = 0;
    FileLock lock = FileLock::acquire(folder.fd.get(), "catalog.lock", true, [&] {
        if (calls++ == 0) replaceLockFile(folder, nullptr);
    });
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(::fstat(lock.descriptor(), &held), 0);
    ASSERT_EQ(::stat(folder.lockPath().c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    EXPECT_EQ(calls, 2);
    // And it keeps a second holder out.
    EXPECT_EQ(failureOf([&] { FileLock::acquire(folder.fd.get(), "catalog.lock", true); }), FileLock::Failure::busy);
}

TEST(FileLock, ALockFileReplacedAgainAndAgainIsRefused) {
    Folder folder;
    EXPECT_EQ(failureOf([&] {
                  FileLock::acquire(folder.fd.get(), "catalog.lock", true, [&] { replaceLockFile(folder, nullptr); });
              }),
              FileLock::Failure::unusable);
}

}  // namespace
