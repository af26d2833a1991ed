#include "platform/RunningApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/Files.h"

namespace platform {
namespace {

bool numeric(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

// A small text file from /proc, read without following a final link and cut
// at `limit` bytes: a process can make these files say anything.
std::optional<std::string> readSmall(const std::string& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk;
    while (text.size() < limit) {
        ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), limit - text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string executableName(const std::string& folder) {
    std::array<char, 4096> target;
    ssize_t length = ::readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (length > 0) {
        std::string path(target.data(), static_cast<std::size_t>(length));
        // The kernel marks an executable that was replaced on disk.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return lastComponent(path);
    }
    auto comm = readSmall(folder + "/comm", 64);
    if (!comm) return {};
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    return *comm;
}

// The Flatpak runtime writes the application id into /.flatpak-info of the
// sandbox, under the [Application] group as "name=<id>".
std::string flatpakIdentifier(const std::string& folder) {
    auto info = readSmall(folder + "/root/.flatpak-info", 65536);
    if (!info) return {};
    bool inApplication = false;
    std::size_t start = 0;
    while (start <= info->size()) {
        std::size_t end = info->find('\n', start);
        if (end == std::string::npos) end = info->size();
        std::string line = info->substr(start, end - start);
        if (!line.empty() && line.front() == '[') {
            inApplication = line == "[Application]";
        } else if (inApplication && line.rfind("name=", 0) == 0) {
            return line.substr(5);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::vector<RunningApplication> ProcRunningApplications::list() const {
    std::vector<RunningApplication> result;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return result;
    const uid_t user = ::getuid();
    while (dirent* item = ::readdir(proc.get())) {
        if (!numeric(item->d_name)) continue;
        std::string folder = std::string("/proc/") + item->d_name;
        struct stat info{};
        if (::lstat(folder.c_str(), &info) != 0 || info.st_uid != user) continue;
        RunningApplication application{flatpakIdentifier(folder), executableName(folder)};
        // A process that ended while we looked has neither.
        if (application.name.empty() && application.bundleIdentifier.empty()) continue;
        result.push_back(std::move(application));
    }
    return result;
}

}  // namespace platform
