#include <gtest/gtest.h>

#include <set>

#include "catalog/Catalog.h"
#include "catalog/CompiledOnlineCatalogPolicy.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "catalog/ManagerOnlineCatalogController.h"
#include "platform/Bundle.h"

namespace {

// The build signs the built-in token over the presentation catalog with the
// key whose public half it compiles in: both must agree.
TEST(CompiledOnlineCatalogPolicy, BuiltInTokenVerifiesWithTheCompiledKey) {
    ASSERT_TRUE(CompiledOnlineCatalogPolicy::bundledToken().has_value());
    ManagerCatalogVerifier verifier(CompiledOnlineCatalogPolicy::environment, ORVANTA_MANAGER_VERSION,
                                    CompiledOnlineCatalogPolicy::trustedKeys());
    auto verified = verifier.verify(*CompiledOnlineCatalogPolicy::bundledToken(),
                                    ManagerOnlineCatalogController::systemClock(), std::nullopt);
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
