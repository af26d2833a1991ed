#include "catalog/ManagerCatalogPayload.h"

#include <nlohmann/json.hpp>

#include "platform/JSONDecoding.h"

ManagerCatalogPayload ManagerCatalogPayload::fromJSON(std::span<const std::uint8_t> bytes) {
    using namespace platform::JSONDecoding;
    nlohmann::json value = parse(bytes);
    object(value, "payload");
    ManagerCatalogPayload payload;
    payload.schema = int64Member(value, "schema");
    payload.issuer = stringMember(value, "issuer");
    payload.audience = stringMember(value, "audience");
    payload.environment = stringMember(value, "environment");
    payload.keyId = stringMember(value, "keyId");
    payload.revision = int64Member(value, "revision");
    payload.issuedAt = int64Member(value, "issuedAt");
    payload.expiresAt = int64Member(value, "expiresAt");
    payload.minimumManagerVersion = stringMember(value, "minimumManagerVersion");
    const nlohmann::json& products = member(value, "products");
    if (!products.is_array()) throw platform::JSONDecodingError("products: expected an array");
    payload.products.reserve(products.size());
    for (const auto& product : products) payload.products.push_back(ManagerCatalogProduct::fromJSON(product));
    return payload;
}
