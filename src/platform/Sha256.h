#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256 over OpenSSL's EVP interface.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    // Ends the hash; the object may not be updated afterwards, unless reset.
    Digest finish();
    // Starts a new hash in the same object, keeping its memory: for hashing
    // many small inputs one after the other.
    void reset();

    static Digest digest(std::span<const std::uint8_t> bytes);
    static Digest digest(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal form of bytes.
std::string hex(std::span<const std::uint8_t> bytes);
// Lower-case hexadecimal SHA-256 of bytes.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);

}  // namespace platform
