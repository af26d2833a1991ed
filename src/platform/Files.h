#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Sha256.h"

namespace platform {

// Size of the chunks in which files are read and hashed.
inline constexpr std::size_t fileChunkSize = 256 * 1024;

// Reads a whole file, opened without following a final symbolic link and
// with close-on-exec. A file larger than `limit` bytes is refused with
// std::length_error before more than `limit` + 1 bytes are read; POSIX
// failures throw std::system_error.
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit);

// Streams a file through SHA-256 in fixed chunks (constant memory), opened
// without following a final symbolic link. Throws std::system_error.
Digest sha256OfFile(const std::string& path);

}  // namespace platform
