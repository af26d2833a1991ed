#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What a child program printed and how it ended.
struct ChildRun {
    std::string output;
    std::string errors;
    // The exit status; -1 when the child did not exit normally.
    int status = -1;
};

// Runs `path` with `arguments` (argv[0] is the path), standard input from
// /dev/null and separate pipes for standard output and standard error. With
// a user id, the child drops to that user and group (and no supplementary
// groups) before it starts the program: the caller must be root. With
// `outputTo`, standard output goes to that file (such as /dev/full) instead,
// and `output` stays empty.
ChildRun runChild(const std::string& path, const std::vector<std::string>& arguments,
                  std::optional<uid_t> user = std::nullopt, std::optional<gid_t> group = std::nullopt,
                  const std::optional<std::string>& outputTo = std::nullopt);

}  // namespace test_support
