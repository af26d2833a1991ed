#pragma once
#include <optional>
#include <string>

namespace platform {

// An application bundle laid out as "<Name>.app/Contents/{MacOS,Resources}".
class Bundle {
public:
    // The bundle of the running executable, found from /proc/self/exe
    // (".../X.app/Contents/MacOS/exe" -> ".../X.app").
    static Bundle main();
    explicit Bundle(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    std::string contents() const { return path_ + "/Contents"; }
    std::string resources() const { return path_ + "/Contents/Resources"; }
    // "Contents/Resources/<name>", or "Contents/Resources/<folder>/<name>".
    std::string resource(const std::string& name, const std::string& folder = {}) const;
    std::string infoPlist() const { return path_ + "/Contents/Info.plist"; }

private:
    std::string path_;
};

// The absolute path of the running executable.
std::string executablePath();

}  // namespace platform
