// Verifying the largest catalog a token may carry (256 products), and the
// canonical rebuild alone.
#include <benchmark/benchmark.h>

#include "catalog/ManagerCatalogVerifier.h"
#include "platform/P256Signer.h"
#include "service/ManagerBase64URL.h"

namespace {

constexpr std::int64_t issued = 1'800'000'000;

ManagerCatalogPayload largestPayload() {
    ManagerCatalogPayload payload;
    payload.schema = 1;
    payload.issuer = "urn:orvanta:catalog";
    payload.audience = "orvanta.manager.catalog";
    payload.environment = "production";
    payload.keyId = "bench";
    payload.revision = 1;
    payload.issuedAt = issued;
    payload.expiresAt = issued + 86400;
    payload.minimumManagerVersion = "1.0.0";
    for (std::size_t i = 0; i < ManagerCatalogVerifier::maximumProducts; ++i) {
        ManagerCatalogProduct product;
        product.productId = "orvanta.product-" + std::to_string(i);
        product.name = "Orvanta Product Ação " + std::to_string(i);
        product.version = "2.4.1";
        product.platform = "macos";
        product.architectures = {"arm64", "x86_64"};
        product.formats = {"AU", "VST3", "AAX"};
        product.minimumOSVersion = "13.0.0";
        product.pagePath = "/plugins/product-" + std::to_string(i) + "/";
        product.visibility = "available";
        payload.products.push_back(product);
    }
    return payload;
}

void VerifyLargestCatalog(benchmark::State& state) {
    auto key = platform::P256Signer::generate();
    std::string segment = ManagerBase64URL::encodeURL(ManagerCatalogVerifier::wire(largestPayload()));
    std::string message = "OVCAT1." + segment;
    std::string token = message + "." + ManagerBase64URL::encodeURL(key.sign(message));
    ManagerCatalogVerifier verifier("production", "1.0.0", {{"bench", key.publicPoint()}});
    for (auto _ : state) benchmark::DoNotOptimize(verifier.verify(token, issued, std::nullopt));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * token.size()));
}
BENCHMARK(VerifyLargestCatalog)->Unit(benchmark::kMillisecond);

void CanonicalRebuild(benchmark::State& state) {
    auto payload = largestPayload();
    for (auto _ : state) benchmark::DoNotOptimize(ManagerCatalogVerifier::wire(payload));
}
BENCHMARK(CanonicalRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
