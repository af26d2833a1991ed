/*
 * Moves and closes owned file descriptors, and resolves paths to canonical form.
 */
#include "platform/Descriptor.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and lose it.
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace platform
