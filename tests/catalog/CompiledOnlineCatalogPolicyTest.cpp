#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog/Catalog.h"
#include "catalog/CompiledOnlineCatalogPolicy.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "platform/Bundle.h"
#include "service/ManagerBase64URL.h"

namespace {

// When the token says it was issued, read without verifying it: the check
// below runs at that moment, so a build older than the token's 30 days still
// passes.
std::int64_t issuedAt(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    auto payload = ManagerBase64URL::decodeURL(std::string_view(token).substr(first + 1, second - first - 1),
                                               ManagerCatalogVerifier::maximumPayloadBytes);
    return nlohmann::json::parse(payload.begin(), payload.end()).at("issuedAt").get<std::int64_t>();
}

// The build signs the built-in token over the presentation catalog with the
// key whose public half it compiles in: both must agree.
TEST(CompiledOnlineCatalogPolicy, BuiltInTokenVerifiesWithTheCompiledKey) {
    ASSERT_TRUE(CompiledOnlineCatalogPolicy::bundledToken().has_value());
    const std::string& token = *CompiledOnlineCatalogPolicy::bundledToken();
    ManagerCatalogVerifier verifier(CompiledOnlineCatalogPolicy::environment, ORVANTA_MANAGER_VERSION,
                                    CompiledOnlineCatalogPolicy::trustedKeys());
    auto verified = verifier.verify(token, issuedAt(token), std::nullopt);
    EXPECT_EQ(verified.payload.environment, "production");
    EXPECT_EQ(verified.payload.keyId, "catalog-prod-2026-01");
    EXPECT_LE(verified.payload.expiresAt - verified.payload.issuedAt, 30 * 86400);

    auto catalog = Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    ASSERT_TRUE(catalog.has_value());
    std::set<std::string> presented, signedIds;
    for (const auto& product : catalog->products) presented.insert(product.productId);
    for (const auto& product : verified.payload.products) signedIds.insert(product.productId);
    EXPECT_EQ(signedIds, presented);
}

}  // namespace
