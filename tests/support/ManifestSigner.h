#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/P256Signer.h"
#include "updates/PluginUpdateRecords.h"

namespace test_support {

// Signs installers manifests with a key made in the test. It signs any bytes,
// so a test can sign payloads that break rules and still reach them.
class ManifestSigner {
public:
    ManifestSigner();

    // The public point as the verifier takes it (87 characters of base64url).
    std::string point() const;
    // The envelope of exactly these payload bytes, signed over the prefixed
    // message.
    PluginUpdateEnvelope envelope(std::string_view payloadBytes) const;
    PluginUpdateEnvelope envelopeFor(const nlohmann::json& payload) const;
    // Signed over the payload bytes alone, without the prefix.
    PluginUpdateEnvelope bareEnvelope(std::string_view payloadBytes) const;
    // The JSON text of a "/api/manager/installers/list" reply carrying it.
    std::string reply(const nlohmann::json& payload) const;

private:
    platform::P256Signer key_;
};

// Sample records that satisfy every rule, as JSON so tests can break them.
// `index` makes distinct ids and paths.
nlohmann::json sampleTarget(int index = 0);
nlohmann::json sampleRelease(int index = 0, int targets = 1);
// Issued at `now`, valid for one day.
nlohmann::json samplePayload(std::int64_t now, int releases = 1, int targetsPerRelease = 1);

}  // namespace test_support
