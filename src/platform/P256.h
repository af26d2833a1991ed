#pragma once
#include <cstdint>
#include <span>

namespace platform {

// P-256 ECDSA with SHA-256 over OpenSSL 3's EVP interface.
namespace P256 {

// True when `point` is a 65-byte uncompressed (X9.63) point on the curve.
bool validPublicKey(std::span<const std::uint8_t> point);

// Verifies a DER-encoded ECDSA signature over SHA-256 of `message` with the
// 65-byte uncompressed public point. Any malformed input is simply false.
bool verify(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> derSignature);

}  // namespace P256
}  // namespace platform
