#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagerCatalogPayload.h"
#include "platform/P256Signer.h"

namespace test_support {

// Makes signed catalog tokens with a key generated in the test. It signs any
// payload bytes, canonical or not, so a test can prove that a validly signed
// but re-encoded payload is still refused.
class CatalogTokenSigner {
public:
    explicit CatalogTokenSigner(std::string keyId = "test-key-1");

    const std::string& keyId() const { return keyId_; }
    std::vector<std::uint8_t> publicPoint() const { return key_.publicPoint(); }
    // {keyId: public point}, as a verifier takes it.
    std::map<std::string, std::vector<std::uint8_t>> trustedKeys() const;

    // "OVCAT1." + segment + "." + signature, over exactly these bytes.
    std::string token(std::span<const std::uint8_t> payloadBytes) const;
    std::string token(std::string_view payloadText) const;
    // The canonical bytes of the payload (throws as the canonical writer does).
    std::string token(const ManagerCatalogPayload& payload) const;
    // Signs an already encoded payload segment as it stands.
    std::string tokenForSegment(std::string_view payloadSegment) const;

private:
    std::string keyId_;
    platform::P256Signer key_;
};

}  // namespace test_support
