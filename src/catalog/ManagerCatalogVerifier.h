#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagerCatalogCheckpoint.h"
#include "catalog/ManagerCatalogError.h"
#include "catalog/ManagerCatalogPayload.h"
#include "catalog/VerifiedManagerCatalog.h"
#include "platform/P256.h"

// Accepts a signed catalog token only when its form, signature, key,
// environment, time window, minimum manager version and rollback checkpoint
// all hold. Pure: no input or output, no clock, no state between calls.
//
// Token: "OVCAT1." + base64url(payload) + "." + base64url(DER signature),
// signed over the text "OVCAT1." + the payload segment. The payload bytes
// must be exactly the canonical form of their own values (wire()), so one
// catalog has one signed byte form and a re-encoded copy is refused.
class ManagerCatalogVerifier {
public:
    static constexpr std::size_t maximumTokenBytes = 393216;
    static constexpr std::int64_t maximumPayloadBytes = 262144;
    static constexpr std::size_t maximumProducts = 256;

    // Throws ManagerCatalogError: `policy` for a bad environment, manager
    // version or key count (1...8), `untrustedKey` for a malformed key.
    ManagerCatalogVerifier(std::string environment, std::string managerVersion,
                           std::map<std::string, std::vector<std::uint8_t>> trustedKeys);

    // Verifies `token` at `now` (seconds since 1970) against the last
    // accepted checkpoint. Throws ManagerCatalogError, or passes through
    // platform::JSONDecodingError for a payload that does not decode and
    // platform::P256SignatureEncodingError for a signature that is not DER.
    VerifiedManagerCatalog verify(std::string_view token, std::int64_t now,
                                  const std::optional<ManagerCatalogCheckpoint>& checkpoint) const;

    // The canonical payload bytes; throws `schema`, or `product` for a bad
    // product. Publishers and the build's token maker write with it.
    static std::vector<std::uint8_t> wire(const ManagerCatalogPayload& payload);
    // The canonical product object; throws `product`.
    static std::string productWire(const ManagerCatalogProduct& product);

    const std::string& environment() const { return environment_; }
    const std::string& managerVersion() const { return managerVersion_; }
    const std::map<std::string, std::vector<std::uint8_t>>& trustedKeys() const { return trustedKeys_; }

private:
    std::string environment_;
    std::string managerVersion_;
    std::map<std::string, std::vector<std::uint8_t>> trustedKeys_;
    // The same keys, each built once here rather than for every token.
    std::map<std::string, platform::P256::PublicKey, std::less<>> publicKeys_;
};
