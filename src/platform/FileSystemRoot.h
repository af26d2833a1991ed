#pragma once
#include <string>
#include <string_view>

namespace platform {

// Every fixed system place ("/Applications", "/Library/Audio/Plug-Ins/...",
// tool paths) keeps its exact text, because users see it and signed formats
// carry it. All file access to such a place goes through this root, which is
// "/" in production and a temporary folder in tests, so a test can lay out a
// whole system tree without touching the real one.
class FileSystemRoot {
public:
    // The real system: paths resolve to themselves.
    static FileSystemRoot system();
    // A tree rooted at `folder` (an absolute path without a trailing slash).
    explicit FileSystemRoot(std::string folder);

    // Maps an absolute system path ("/Applications/X.app") into this root.
    // A path that is not absolute is refused with std::invalid_argument.
    std::string resolve(std::string_view absolutePath) const;

    // The folder that stands for "/" ("" for the real system).
    const std::string& prefix() const { return prefix_; }
    bool isSystem() const { return prefix_.empty(); }

private:
    std::string prefix_;
};

}  // namespace platform
