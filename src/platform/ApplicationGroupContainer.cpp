/*
 * Finds or creates a group's folder under the user's data folder. The group name is checked before
 * any path is built, then the base is chosen, the missing folders are made and the result is
 * resolved; a failure at any step gives nothing.
 */
#include "platform/ApplicationGroupContainer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// An unset or relative HOME falls back to the effective user's password entry.
std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::string(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return std::string(found->pw_dir);
}

// Creates each missing folder of an absolute path, private to the user.
bool makeFolders(const std::string& path) {
    // Starting at 1 skips the root slash: "/a/b" yields "/a" at 2, then "/a/b" at 4.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string prefix = path.substr(0, at);
        // Folders already there are accepted and keep their mode.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> applicationGroupContainer(const std::string& groupIdentifier) {
    // The name must be a single component, or the container could land outside the data folder.
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
        groupIdentifier.find('/') != std::string::npos)
        return std::nullopt;
    std::string dataHome;
    // Relative values are ignored, as the base-directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else {
        auto home = homeFolder();
        if (!home) return std::nullopt;
        dataHome = *home + "/.local/share";
    }
    std::string container = dataHome + "/" + groupIdentifier;
    if (!makeFolders(container)) return std::nullopt;
    char resolved[PATH_MAX];
    // Resolving needs an existing path, so this follows the creation.
    if (::realpath(container.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

}  // namespace platform
