#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A temporary folder for one test, removed with everything in it when the
// object goes.
class TempRoot {
public:
    // Who must be able to reach what the test puts in the folder.
    enum class Reach {
        // The test's own user: the folder lies in the build folder.
        owner,
        // Every user, for tests that run a child as another user: the
        // folder lies in the shared base (sharedBase), whose every ancestor
        // others can traverse but only root can change, whatever folder the
        // checkout lies in (a private clone cannot be entered by others).
        everyone,
    };

    explicit TempRoot(Reach reach = Reach::owner);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    // path() + relative (relative may start with "/").
    std::string at(std::string_view relative) const;

    // Creates parent folders as needed (0755) and writes the file (0644).
    std::string write(std::string_view relative, std::string_view contents) const;
    std::string makeFolder(std::string_view relative) const;

private:
    std::string path_;
};

// Where Reach::everyone folders are made, as "orvanta-test-XXXXXX".
inline constexpr char sharedBase[] = "/tmp";
inline constexpr char sharedPrefix[] = "/tmp/orvanta-test-";

// Reads a whole file (test use only).
std::string readText(const std::string& path);

// Whether anything stands at `path`; a link counts as itself, even one that
// leads nowhere.
bool entryExists(const std::string& path);

// Every item below `folder`, sorted, one line each: the relative path, and a
// file's contents, a link's destination or a "/" for a folder. Links are not
// followed; mounts are looked into. Nothing when nothing is at `folder`.
std::vector<std::string> treeOf(const std::string& folder);

}  // namespace test_support
