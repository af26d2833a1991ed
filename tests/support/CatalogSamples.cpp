/*
 * Builds catalog products and payloads from fixed values, so a test gets a complete payload and
 * changes just the fields it is about. The payload takes its single product from the product
 * builder with the default suffix.
 */
#include "support/CatalogSamples.h"

namespace test_support {

ManagerCatalogProduct sampleCatalogProduct(const std::string& suffix) {
    ManagerCatalogProduct product;
    product.productId = "orvanta." + suffix;
    product.name = "Orvanta Aurora";
    product.version = "2.4.1";
    product.platform = "macos";
    product.architectures = {"arm64", "x86_64"};
    product.formats = {"AU", "VST3", "AAX"};
    product.minimumOSVersion = "13.0.0";
    product.pagePath = "/plugins/aurora-reverb/";
    product.visibility = "available";
    return product;
}

ManagerCatalogPayload sampleCatalogPayload(const std::string& keyId, std::int64_t revision, std::int64_t issuedAt) {
    ManagerCatalogPayload payload;
    payload.schema = 1;
    payload.issuer = "urn:orvanta:catalog";
    payload.audience = "orvanta.manager.catalog";
    payload.environment = "production";
    payload.keyId = keyId;
    payload.revision = revision;
    payload.issuedAt = issuedAt;
    // Expiry follows the issue time by 86400 seconds, so an issue time of 1800000000 gives
    // 1800086400.
    payload.expiresAt = issuedAt + 86400;
    payload.minimumManagerVersion = "1.0.0";
    payload.products = {sampleCatalogProduct()};
    return payload;
}

}  // namespace test_support
