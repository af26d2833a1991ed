// The installers manifest, as the list reply brings it. The first byte picks
// what the rest is: the reply's JSON text as it stands (decoding, envelope
// fields, signature form), or payload bytes that the harness signs itself, so
// that every payload, release and target rule is reached past the signature.
#include "FuzzClock.h"
#include "platform/JSONDecoding.h"
#include "platform/P256.h"
#include "service/ManagerBase64URL.h"
#include "support/ManifestSigner.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

const test_support::ManifestSigner& signer() {
    static const test_support::ManifestSigner key;
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const PluginUpdateVerifier verifier(signer().point());
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        PluginUpdateEnvelope envelope = data[0] % 2 == 0 ? PluginUpdateReply::decode(rest).manifest : signer().envelope(rest);
        PluginUpdatePayload payload = verifier.verify(envelope, fuzzNow, "1.0.0");
        for (const auto& release : payload.releases)
            for (const auto& target : release.targets)
                if (!PluginUpdateVerifier::validTarget(target)) __builtin_trap();
    } catch (const PluginUpdateError&) {
    } catch (const ManagerBase64URLError&) {
    } catch (const platform::P256SignatureEncodingError&) {
    } catch (const platform::JSONDecodingError&) {
    }
    return 0;
}
