/*
 * Finds the running executable through /proc and derives the bundle folder and resource paths from
 * it by text alone, without checking that they exist.
 */
#include "platform/Bundle.h"

#include <unistd.h>

#include <system_error>
#include <vector>

namespace platform {

std::string executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
        // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
        // may be truncated and is doubled for another try.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

Bundle Bundle::main() {
    std::string path = executablePath();
    // Strip ".../Contents/MacOS/<exe>".
    for (int level = 0; level < 3; ++level) {
        auto slash = path.rfind('/');
        // A path with too few levels keeps what is left: "/a/b" becomes "/a" and stops there.
        if (slash == std::string::npos || slash == 0) return Bundle(path);
        path.erase(slash);
    }
    return Bundle(path);
}

std::string Bundle::resource(const std::string& name, const std::string& folder) const {
    if (folder.empty()) return resources() + "/" + name;
    return resources() + "/" + folder + "/" + name;
}

}  // namespace platform
