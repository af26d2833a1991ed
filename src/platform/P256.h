#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

struct evp_pkey_st;

namespace platform {

// A signature that is not one strict DER-encoded ECDSA value. Kept apart from
// "does not verify" so callers can tell a garbled signature from a forged one.
struct P256SignatureEncodingError : std::runtime_error {
    P256SignatureEncodingError() : std::runtime_error("malformed ECDSA signature encoding") {}
};

// P-256 ECDSA with SHA-256 over OpenSSL 3's EVP interface.
namespace P256 {

// The bytes given as a public key are not a 65-byte uncompressed point on
// P-256.
struct InvalidKey : std::invalid_argument {
    InvalidKey() : std::invalid_argument("not a P-256 public key") {}
};

// A public key whose point is known to lie on the curve. Built once, it
// verifies any number of signatures, from any thread.
class PublicKey {
public:
    // Throws InvalidKey.
    explicit PublicKey(std::span<const std::uint8_t> point);
    const std::vector<std::uint8_t>& point() const { return point_; }
    // Verifies a DER-encoded ECDSA signature over SHA-256 of `message`.
    bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> derSignature) const;
    // The same over the message made of `parts` one after the other, without
    // joining them in memory.
    bool verify(std::initializer_list<std::span<const std::uint8_t>> parts,
                std::span<const std::uint8_t> derSignature) const;

private:
    std::vector<std::uint8_t> point_;
    std::shared_ptr<const evp_pkey_st> key_;
};

// True when `point` is a 65-byte uncompressed (X9.63) point on the curve.
bool validPublicKey(std::span<const std::uint8_t> point);

// True when `derSignature` is exactly one DER-encoded ECDSA-Sig-Value (two
// non-negative INTEGERs of at most 256 bits) with no trailing bytes and no
// alternative (BER) encoding. Whether the values are in range is the
// verification's question.
bool validSignatureEncoding(std::span<const std::uint8_t> derSignature);

// Verifies a DER-encoded ECDSA signature over SHA-256 of `message` with the
// 65-byte uncompressed public point. Any malformed input is simply false.
bool verify(std::span<const std::uint8_t> point, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> derSignature);

}  // namespace P256
}  // namespace platform
