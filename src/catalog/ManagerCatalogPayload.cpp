/*
 * Reads the payload's JSON into its fields, handing each product to
 * ManagerCatalogProduct::fromJSON. The verifier calls this before it checks the signature, so a
 * returned payload is not yet proven; unknown keys pass here and fail later, when the rebuilt
 * bytes differ from the carried ones.
 */
#include "catalog/ManagerCatalogPayload.h"

#include "platform/JSONReading.h"

ManagerCatalogPayload ManagerCatalogPayload::fromJSON(std::span<const std::uint8_t> bytes) {
    using namespace platform::JSONReading;
    Document value = parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value.IsObject()) throw platform::JSONDecodingError("payload: expected an object");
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
    // Refers into the parsed document, which must stay alive until the loop ends.
    const Value& products = array(member(value, "products"), "products");
    payload.products.reserve(products.Size());
    for (const Value& product : products.GetArray()) payload.products.push_back(ManagerCatalogProduct::fromJSON(product));
    return payload;
}
