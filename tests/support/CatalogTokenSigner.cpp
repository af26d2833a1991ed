/*
 * Turns a payload into a signed token of three parts joined by dots. The overloads feed one
 * another: a payload object becomes its wire bytes, bytes become a base64url segment, and the
 * segment is signed, so what differs between them is where the caller steps in.
 */
#include "support/CatalogTokenSigner.h"

#include "catalog/ManagerCatalogVerifier.h"
#include "service/ManagerBase64URL.h"

namespace test_support {

CatalogTokenSigner::CatalogTokenSigner(std::string keyId)
    : keyId_(std::move(keyId)), key_(platform::P256Signer::generate()) {}

std::map<std::string, std::vector<std::uint8_t>> CatalogTokenSigner::trustedKeys() const {
    return {{keyId_, key_.publicPoint()}};
}

std::string CatalogTokenSigner::tokenForSegment(std::string_view payloadSegment) const {
    // The signature covers the prefix and the encoded segment, not the decoded payload bytes.
    std::string message = "OVCAT1." + std::string(payloadSegment);
    return message + "." + ManagerBase64URL::encodeURL(key_.sign(message));
}

std::string CatalogTokenSigner::token(std::span<const std::uint8_t> payloadBytes) const {
    return tokenForSegment(ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(payloadBytes.begin(), payloadBytes.end())));
}

std::string CatalogTokenSigner::token(std::string_view payloadText) const {
    return token(std::span(reinterpret_cast<const std::uint8_t*>(payloadText.data()), payloadText.size()));
}

std::string CatalogTokenSigner::token(const ManagerCatalogPayload& payload) const {
    return token(ManagerCatalogVerifier::wire(payload));
}

}  // namespace test_support
