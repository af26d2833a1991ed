#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalog/ManagerCatalogProduct.h"

// The signed content of a catalog token.
struct ManagerCatalogPayload {
    std::int64_t schema = 0;
    std::string issuer;
    std::string audience;
    std::string environment;
    std::string keyId;
    std::int64_t revision = 0;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    std::string minimumManagerVersion;
    std::vector<ManagerCatalogProduct> products;

    bool operator==(const ManagerCatalogPayload&) const = default;

    // Decodes JSON bytes whose object keys are the field names; throws
    // platform::JSONDecodingError. Values are judged by the verifier's
    // canonical rebuild, not here.
    static ManagerCatalogPayload fromJSON(std::span<const std::uint8_t> bytes);
};
