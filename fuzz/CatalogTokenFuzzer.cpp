// The signed catalog token. The first byte picks what the rest is: a token
// text as it stands (form, segments, encodings, signature), or payload bytes
// that the harness signs itself, so that every payload and product rule is
// reached past the signature; an accepted payload is verified once more
// against its own checkpoint, as the store does with the next token.
#include "FuzzClock.h"
#include "catalog/ManagerCatalogError.h"
#include "catalog/ManagerCatalogVerifier.h"
#include "platform/JSONDecoding.h"
#include "platform/P256.h"
#include "support/CatalogTokenSigner.h"

namespace {

const test_support::CatalogTokenSigner& signer() {
    static const test_support::CatalogTokenSigner key("catalog-prod-2026-01");
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const ManagerCatalogVerifier verifier("production", "1.0.0", signer().trustedKeys());
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::string token = data[0] % 2 == 0 ? std::string(rest.begin(), rest.end()) : signer().token(rest);
    try {
        auto verified = verifier.verify(token, fuzzNow, std::nullopt);
        auto again = verifier.verify(token, fuzzNow, verified.checkpoint);
        if (!(again == verified)) __builtin_trap();
    } catch (const ManagerCatalogError&) {
    } catch (const platform::P256SignatureEncodingError&) {
    } catch (const platform::JSONDecodingError&) {
    }
    return 0;
}
