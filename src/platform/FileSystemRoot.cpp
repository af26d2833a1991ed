/*
 * Maps absolute system paths into a chosen root folder by putting a prefix before them; an empty
 * prefix leaves them unchanged.
 */
#include "platform/FileSystemRoot.h"

#include <stdexcept>

namespace platform {

FileSystemRoot FileSystemRoot::system() { return FileSystemRoot(std::string()); }

FileSystemRoot::FileSystemRoot(std::string folder) : prefix_(std::move(folder)) {
    while (!prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    // Tested after trailing slashes are stripped, so "/" becomes empty and acts as the real
    // system.
    if (!prefix_.empty() && prefix_.front() != '/')
        throw std::invalid_argument("file-system root must be an absolute path");
}

std::string FileSystemRoot::resolve(std::string_view absolutePath) const {
    if (absolutePath.empty() || absolutePath.front() != '/')
        throw std::invalid_argument("system path must be absolute");
    if (prefix_.empty()) return std::string(absolutePath);
    // The prefix has no trailing slash and the path starts with one: "/tmp/t" and "/Applications"
    // give "/tmp/t/Applications".
    return prefix_ + std::string(absolutePath);
}

}  // namespace platform
