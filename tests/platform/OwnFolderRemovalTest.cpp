#include "platform/OwnFolderRemoval.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Descriptor.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using platform::Provenance;
using test_support::TempRoot;

// A folder "Work" with two marks, "Alpha" and "Zeta", which the removal is
// told to take last, Zeta first; what else it holds, a test adds. The
// removal tells what it unlinks, in order, relative to "Work".
struct MarkedFolder {
    TempRoot root;
    const std::string work = root.makeFolder("/parent/Work");
    std::vector<std::string> unlinked;

    MarkedFolder() {
        root.write("/parent/Work/Alpha", "mark");
        root.write("/parent/Work/Zeta", "mark");
    }
    bool remove() {
        platform::Descriptor parent(::open(root.at("/parent").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        auto folder = platform::openOwnFolder(parent.get(), "Work");
        if (!folder) {
            ADD_FAILURE() << "Work cannot be opened";
            return false;
        }
        platform::RemovalSteps steps{{"Zeta", "Alpha"}, [this](const std::string& shown) {
                                         unlinked.push_back(shown == work ? "." : shown.substr(work.size() + 1));
                                     }};
        return platform::removeOwnFolder(parent.get(), "Work", *folder, work, Provenance::unknown, steps);
    }
};

// The names a removal takes last go after everything else in the folder,
// in the order given, and only once everything else went: what speaks of
// the rest never goes before it, whatever stops the removal on its way.
TEST(OwnFolderRemoval, TheNamesGivenLastGoAfterAllElseAndOnlyOnceItWent) {
    {
        MarkedFolder marked;
        marked.root.write("/parent/Work/b-file", "x");
        marked.root.write("/parent/Work/folder/inner", "y");
        EXPECT_TRUE(marked.remove());
        EXPECT_EQ(marked.unlinked,
                  (std::vector<std::string>{"b-file", "folder/inner", "folder", "Zeta", "Alpha", "."}));
        EXPECT_FALSE(fs::exists(marked.work));
    }
    {
        // A folder in a folder open to all says nothing of who put it there,
        // so it stays; the marks stay with it.
        MarkedFolder marked;
        marked.root.write("/parent/Work/open/kept/file", "z");
        fs::permissions(marked.root.at("/parent/Work/open"), fs::perms(0777));
        marked.root.write("/parent/Work/z-file", "x");
        EXPECT_FALSE(marked.remove());
        EXPECT_EQ(marked.unlinked, (std::vector<std::string>{"z-file"}));
        EXPECT_TRUE(fs::exists(marked.root.at("/parent/Work/open/kept/file")));
        EXPECT_TRUE(fs::exists(marked.root.at("/parent/Work/Alpha")));
        EXPECT_TRUE(fs::exists(marked.root.at("/parent/Work/Zeta")));
    }
}

}  // namespace
