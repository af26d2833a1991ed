#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A P-256 private key that signs. The application itself only verifies; the
// release tool and the build's generators sign with keys kept outside the
// repository, and tests sign with keys they make at run time.
class P256Signer {
public:
    // A fresh random key.
    static P256Signer generate();
    // A key from PEM text (PKCS#8 or SEC1); throws std::runtime_error.
    static P256Signer fromPEM(const std::string& pem);

    ~P256Signer();
    P256Signer(P256Signer&&) noexcept;
    P256Signer& operator=(P256Signer&&) noexcept;

    // 65-byte uncompressed public point.
    std::vector<std::uint8_t> publicPoint() const;
    // DER-encoded ECDSA signature over SHA-256 of the message.
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;
    std::vector<std::uint8_t> sign(const std::string& message) const;
    // PKCS#8 PEM text of the private key.
    std::string privatePEM() const;

private:
    struct Key;
    explicit P256Signer(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

}  // namespace platform
