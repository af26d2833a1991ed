#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace platform {
namespace {

struct Descriptor {
    int fd;
    explicit Descriptor(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    }
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

std::size_t readSome(int fd, std::uint8_t* into, std::size_t size, const std::string& path) {
    for (;;) {
        ssize_t got = ::read(fd, into, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), path);
    }
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit) {
    Descriptor file(path);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(fileChunkSize);
    for (;;) {
        std::size_t got = readSome(file.fd, chunk.data(), chunk.size(), path);
        if (got == 0) return bytes;
        if (bytes.size() + got > limit) throw std::length_error(path + ": file too large");
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

Digest sha256OfFile(const std::string& path) {
    Descriptor file(path);
    Sha256 hash;
    std::vector<std::uint8_t> chunk(fileChunkSize);
    for (;;) {
        std::size_t got = readSome(file.fd, chunk.data(), chunk.size(), path);
        if (got == 0) return hash.finish();
        hash.update(std::span(chunk.data(), got));
    }
}

}  // namespace platform
