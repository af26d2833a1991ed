// Verifying the largest catalog a token may carry (256 products), and the
// canonical rebuild alone.
//
// VerifyLargestCatalogVersusFloor compares verify() with its floor in the
// same run: one SHA-256 over the payload bytes and one P-256 verification of
// the token's signature, the least any verifier of this format must do. The
// counters x_floor_min and x_floor_median say how many times the floor's
// time verify() takes (the goal is 10 at most).
//
//   build/bench/bench_CatalogVerifierBench --benchmark_filter=Floor
#include <benchmark/benchmark.h>

#include <optional>

#include "PeerRatio.h"
#include "platform/P256.h"
#include "platform/Sha256.h"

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

void VerifyLargestCatalogVersusFloor(benchmark::State& state) {
    auto key = platform::P256Signer::generate();
    const std::vector<std::uint8_t> payload = ManagerCatalogVerifier::wire(largestPayload());
    std::string segment = ManagerBase64URL::encodeURL(payload);
    std::string message = "OVCAT1." + segment;
    const std::vector<std::uint8_t> signature = key.sign(message);
    std::string token = message + "." + ManagerBase64URL::encodeURL(signature);
    ManagerCatalogVerifier verifier("production", "1.0.0", {{"bench", key.publicPoint()}});
    const platform::P256::PublicKey publicKey(key.publicPoint());
    const auto messageBytes = std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    // Held as a caller holds it, the current catalog alive while the next
    // one is verified. Dropping each result before the next verify instead
    // hands the freed heap back to the system and faults it in again on every
    // call, which on a virtual machine costs more than the verification.
    std::optional<VerifiedManagerCatalog> held;
    for (auto _ : state) {
        auto rounds = bench_support::alternate(
            15, 20, [&] { held.emplace(verifier.verify(token, issued, std::nullopt)); },
            [&] {
                benchmark::DoNotOptimize(platform::Sha256::digest(payload));
                if (!publicKey.verify(messageBytes, signature)) state.SkipWithError("floor signature failed");
            });
        bench_support::reportRatio(state, "x_floor", rounds,
                                   [](const bench_support::RoundTimes& round) { return round.ours / round.peer; });
        bench_support::reportTimes(state, "verify", "floor", rounds);
    }
    state.counters["payloadBytes"] = static_cast<double>(payload.size());
}
BENCHMARK(VerifyLargestCatalogVersusFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

void CanonicalRebuild(benchmark::State& state) {
    auto payload = largestPayload();
    for (auto _ : state) benchmark::DoNotOptimize(ManagerCatalogVerifier::wire(payload));
}
BENCHMARK(CanonicalRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
