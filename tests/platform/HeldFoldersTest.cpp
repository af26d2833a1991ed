#include "platform/HeldFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Descriptor.h"
#include "support/PrivateMounts.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using platform::HeldFolder;
using test_support::entryExists;
using test_support::TempRoot;

// A user who is not this test's, for folders of someone else (only root can
// give them away).
constexpr uid_t otherUser = 65534;

int errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    ADD_FAILURE() << "no error";
    return 0;
}

// What a sweep must leave, what it must remove, and what lies outside that
// links lead to.
TEST(HeldFolders, ASweepRemovesOnlyTheUsersFoldersThatNobodyHolds) {
    TempRoot root;
    const std::string parent = root.makeFolder("/tmp");
    const std::string outside = root.makeFolder("/outside");
    root.write("/outside/keep", "not the sweep's");

    HeldFolder held = HeldFolder::make(parent, "Work-held");
    root.write("/tmp/Work-held/.download-1.partial", "in use");

    // Left by a maker that is gone: files, a package, a folder inside, and
    // links that lead out of it.
    root.write("/tmp/Work-left/.download-2.partial", std::string(100000, 'p'));
    root.write("/tmp/Work-left/A.pkg", "package");
    ::chmod(root.at("/tmp/Work-left/A.pkg").c_str(), 0400);
    root.write("/tmp/Work-left/inner/deeper/file", "x");
    fs::create_symlink(outside + "/keep", root.at("/tmp/Work-left/to-file"));
    fs::create_directory_symlink(outside, root.at("/tmp/Work-left/to-folder"));
    root.makeFolder("/tmp/Work-empty");

    // Not the sweep's to remove.
    fs::create_directory_symlink(outside, root.at("/tmp/Work-link"));
    root.write("/tmp/Work-file", "a file by such a name");
    root.write("/tmp/Other-left/file", "another prefix");
    const bool rootUser = ::geteuid() == 0;
    if (rootUser) {
        root.write("/tmp/Work-someone-else/file", "theirs");
        ASSERT_EQ(::chown(root.at("/tmp/Work-someone-else").c_str(), otherUser, otherUser), 0);
        // Inside a folder of the sweep's own, whatever is there goes,
        // whoever owns it.
        for (const char* inner :
             {"/tmp/Work-left/inner", "/tmp/Work-left/inner/deeper", "/tmp/Work-left/inner/deeper/file"})
            ASSERT_EQ(::chown(root.at(inner).c_str(), otherUser, otherUser), 0);
        ::chmod(root.at("/tmp/Work-left/inner/deeper").c_str(), 0500);
    }

    std::vector<std::string> removed = platform::removeUnheldFolders(parent, "Work-");

    EXPECT_EQ(removed, (std::vector<std::string>{"Work-empty", "Work-left"}));
    EXPECT_FALSE(entryExists(root.at("/tmp/Work-left")));
    EXPECT_FALSE(entryExists(root.at("/tmp/Work-empty")));
    EXPECT_EQ(test_support::readText(root.at("/tmp/Work-held/.download-1.partial")), "in use");
    EXPECT_EQ(test_support::readText(outside + "/keep"), "not the sweep's");
    EXPECT_TRUE(fs::is_symlink(root.at("/tmp/Work-link")));
    EXPECT_EQ(test_support::readText(root.at("/tmp/Work-file")), "a file by such a name");
    EXPECT_TRUE(entryExists(root.at("/tmp/Other-left/file")));
    if (rootUser) {
        EXPECT_EQ(test_support::readText(root.at("/tmp/Work-someone-else/file")), "theirs");
    }
}

// Once the maker has gone, its folder is a leftover like any other.
TEST(HeldFolders, AFolderLetGoIsSweptAtTheNextStart) {
    TempRoot root;
    const std::string parent = root.makeFolder("/tmp");
    std::optional<HeldFolder> held(HeldFolder::make(parent, "Work-1"));
    root.write("/tmp/Work-1/file", "x");
    EXPECT_TRUE(platform::removeUnheldFolders(parent, "Work-").empty());
    held.reset();
    EXPECT_EQ(platform::removeUnheldFolders(parent, "Work-"), std::vector<std::string>{"Work-1"});
    EXPECT_FALSE(entryExists(root.at("/tmp/Work-1")));
}

// The instant between making a folder and locking it: a sweep that comes
// then may take the new, still empty folder away, or hold it to do so. The
// maker must notice either and never go on with a folder that is gone.
TEST(HeldFolders, AFolderTakenBeforeItsLockIsNeverUsed) {
    TempRoot root;
    const std::string parent = root.makeFolder("/tmp");
    std::optional<platform::Descriptor> sweeping;
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> meanwhile;
    };
    const Case cases[] = {
        {"removed by a sweep", [&](const std::string&) { platform::removeUnheldFolders(parent, "Work-"); }},
        {"held by a sweep about to remove it",
         [&](const std::string& folder) {
             sweeping.emplace(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             ASSERT_EQ(::flock(sweeping->get(), LOCK_EX | LOCK_NB), 0);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Work-" + std::to_string(++n);
        EXPECT_EQ(errorOf([&] { HeldFolder::make(parent, name, [&] { c.meanwhile(parent + "/" + name); }); }),
                  EAGAIN);
        sweeping.reset();
    }
}

TEST(HeldFolders, AHeldFolderIsPrivateWhateverTheUmask) {
    TempRoot root;
    const std::string parent = root.makeFolder("/tmp");
    const mode_t saved = ::umask(0777);
    std::optional<HeldFolder> held;
    try {
        held.emplace(HeldFolder::make(parent, "Work-1"));
    } catch (...) {
        ::umask(saved);
        throw;
    }
    ::umask(saved);
    struct stat status {};
    ASSERT_EQ(::lstat(held->path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(held->path(), parent + "/Work-1");
    // Nothing already there is taken over.
    root.makeFolder("/tmp/Work-2");
    EXPECT_EQ(errorOf([&] { HeldFolder::make(parent, "Work-2"); }), EEXIST);
}

// A folder renamed away, or replaced by another under its name, after the
// sweep opened it and before its lock: the sweep cannot know it is the
// folder it judged, and leaves both for a later start.
TEST(HeldFolders, AFolderRenamedOrReplacedBeforeItsLockIsLeft) {
    struct Case {
        const char* what;
        // Changes the folder; returns what then stands where, as relative
        // paths under /tmp, each of which must still hold its file.
        std::function<std::vector<std::string>(const TempRoot&, const std::string& folder)> meanwhile;
    };
    const Case cases[] = {
        {"renamed away",
         [](const TempRoot&, const std::string& folder) {
             EXPECT_EQ(::rename(folder.c_str(), (folder + "-moved").c_str()), 0);
             return std::vector<std::string>{"Work-1-moved"};
         }},
        {"replaced by another folder",
         [](const TempRoot& root, const std::string& folder) {
             EXPECT_EQ(::rename(folder.c_str(), (folder + "-moved").c_str()), 0);
             root.write("/tmp/Work-1/other", "the replacement's");
             return std::vector<std::string>{"Work-1-moved", "Work-1"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        const std::string parent = root.makeFolder("/tmp");
        root.write("/tmp/Work-1/file", "the first folder's");
        std::vector<std::string> changed;
        const auto removed = platform::removeUnheldFolders(
            parent, "Work-", {}, [&](const std::string& folder) {
                if (changed.empty()) changed = c.meanwhile(root, folder);
            });
        EXPECT_TRUE(removed.empty());
        EXPECT_EQ(test_support::readText(root.at("/tmp/Work-1-moved/file")), "the first folder's");
        if (changed.size() > 1) {
            EXPECT_EQ(test_support::readText(root.at("/tmp/Work-1/other")), "the replacement's");
        }
    }
}

// A mount inside a package folder, or on the folder itself, is never
// entered, whether it is a volume of its own or a folder of the same disk
// seen again (which has the disk's device number): the folder is left whole.
TEST(HeldFolders, AFolderThatIsOrHoldsAMountIsLeftWhole) {
    struct Case {
        const char* what;
        std::function<void(test_support::PrivateMounts&, const TempRoot&)> mount;
    };
    const Case cases[] = {
        {"a volume inside",
         [](test_support::PrivateMounts& m, const TempRoot& r) {
             m.tmpfs(r.makeFolder("/tmp/Work-1/inner/volume"));
             r.write("/tmp/Work-1/inner/volume/kept", "on the volume");
         }},
        {"a folder of the same disk inside",
         [](test_support::PrivateMounts& m, const TempRoot& r) {
             m.bind(r.at("/outside"), r.makeFolder("/tmp/Work-1/inner/seen-again"));
         }},
        {"a file of the same disk inside",
         [](test_support::PrivateMounts& m, const TempRoot& r) {
             m.bind(r.at("/outside/keep"), r.write("/tmp/Work-1/inner/keep", ""));
         }},
        {"a folder of the same disk on the folder itself",
         [](test_support::PrivateMounts& m, const TempRoot& r) {
             ::chmod(r.at("/outside").c_str(), 0700);
             m.bind(r.at("/outside"), r.at("/tmp/Work-1"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        const std::string parent = root.makeFolder("/tmp");
        root.write("/outside/keep", "not the sweep's");
        root.write("/tmp/Work-1/beside", "left with the folder");
        test_support::PrivateMounts mounts;
        if (!mounts.available()) GTEST_SKIP() << "this system does not let the test mount";
        c.mount(mounts, root);
        const std::vector<std::string> seen = test_support::treeOf(root.at("/tmp/Work-1"));

        EXPECT_TRUE(platform::removeUnheldFolders(parent, "Work-").empty());
        EXPECT_EQ(test_support::treeOf(root.at("/outside")), std::vector<std::string>{"keep: not the sweep's"});
        EXPECT_EQ(test_support::treeOf(root.at("/tmp/Work-1")), seen);
    }
}

}  // namespace
