#pragma once
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

// The decoder's one refusal; it never says why.
struct ManagerBase64URLError : std::exception {
    enum class Case { invalidToken };
    Case kind = Case::invalidToken;
    const char* what() const noexcept override { return "invalidToken"; }
    bool operator==(const ManagerBase64URLError& other) const { return kind == other.kind; }
};

// Strict unpadded base64url: exactly one accepted text per byte string, and
// oversized input refused before any work is done on it.
namespace ManagerBase64URL {

// Decodes `text` into at most `maximum` bytes or throws ManagerBase64URLError.
std::vector<std::uint8_t> decodeURL(std::string_view text, std::int64_t maximum);

// The unpadded base64url form of bytes (the decoder's canonical text).
std::string encodeURL(const std::vector<std::uint8_t>& bytes);

}  // namespace ManagerBase64URL
