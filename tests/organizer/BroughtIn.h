#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace organizer_test {

// A user who owns nothing in the copies of the tests: what of theirs is
// brought into a copy must never be lost.
inline constexpr uid_t thirdUser = 65533;

// A folder at a real path with an owner, a group and a mode, made whatever
// the umask.
void folderOf(const std::string& path, uid_t owner, gid_t group, mode_t mode);

// The same, of the owner's own group.
void folderOf(const std::string& path, uid_t owner, mode_t mode);

// Three files of `owner` in a new private folder of theirs at a real path.
std::vector<std::string> privateFiles(const std::string& folder, uid_t owner);

// What a test brings into a copy at the moment the organizer removes it.
struct Placed {
    // The folder brought in, and the files below it.
    std::string folder;
    std::vector<std::string> files;
};

// A folder of `owner` with `mode`, named "brought", in the folder `holder`,
// holding that owner's private folder with files.
Placed broughtInto(const std::string& holder, uid_t owner, mode_t mode);
// Where broughtInto puts them in `holder`: for a test that looks after a
// run in which a child process brought them in.
Placed broughtPlace(const std::string& holder);

// The text of a file at a real path; empty when it cannot be read.
std::string contentsOf(const std::string& path);

// Every file brought in is still there, as it was written.
void expectStillThere(const Placed& placed, const std::string& what);

}  // namespace organizer_test
