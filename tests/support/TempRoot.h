#pragma once
#include <string>
#include <string_view>

namespace test_support {

// A private temporary folder for one test, removed with everything in it
// when the object goes. It lives in the build folder, not under /tmp: the
// organizer trusts a folder only when no ancestor is world-writable.
class TempRoot {
public:
    TempRoot();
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

// Reads a whole file (test use only).
std::string readText(const std::string& path);

}  // namespace test_support
