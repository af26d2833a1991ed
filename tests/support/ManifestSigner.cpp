/*
 * Signs update payloads with a P-256 key made anew for each signer, and builds the sample JSON
 * that such payloads consist of. samplePayload() nests releases and those nest targets;
 * envelopeFor() turns a JSON value into text for envelope(), and reply() wraps the signed result
 * as the service's answer. A verifier has to be given point() of the same signer, since no two
 * signers share a key.
 */
#include "support/ManifestSigner.h"

#include "service/ManagerBase64URL.h"

namespace test_support {

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

ManifestSigner::ManifestSigner() : key_(platform::P256Signer::generate()) {}

std::string ManifestSigner::point() const { return ManagerBase64URL::encodeURL(key_.publicPoint()); }

PluginUpdateEnvelope ManifestSigner::envelope(std::string_view payloadBytes) const {
    // The signature covers this prefix, line break included, followed by the raw payload bytes.
    // The envelope carries the payload alone, so a verifier has to put the prefix back before it
    // checks.
    std::string message = "Orvanta/manager-updates/v1\n";
    message.append(payloadBytes);
    return PluginUpdateEnvelope{ManagerBase64URL::encodeURL(bytesOf(payloadBytes)),
                                ManagerBase64URL::encodeURL(key_.sign(message))};
}

PluginUpdateEnvelope ManifestSigner::envelopeFor(const nlohmann::json& payload) const {
    // The text from dump() lives until the full expression ends, so the view stays valid while
    // envelope() reads it.
    return envelope(std::string_view(payload.dump()));
}

PluginUpdateEnvelope ManifestSigner::bareEnvelope(std::string_view payloadBytes) const {
    return PluginUpdateEnvelope{ManagerBase64URL::encodeURL(bytesOf(payloadBytes)),
                                ManagerBase64URL::encodeURL(key_.sign(std::string(payloadBytes)))};
}

std::string ManifestSigner::reply(const nlohmann::json& payload) const {
    PluginUpdateEnvelope signedPayload = envelopeFor(payload);
    nlohmann::json ids = nlohmann::json::array();
    // Allows each release the payload holds. at() throws when "releases" or a "releaseId" is
    // missing, so a payload broken in that way cannot go through reply().
    for (const auto& release : payload.at("releases")) ids.push_back(release.at("releaseId"));
    return nlohmann::json{{"environment", "production"},
                          {"manifest", {{"payload", signedPayload.payload}, {"signature", signedPayload.signature}}},
                          {"allowedReleaseIds", ids}}
        .dump();
}

nlohmann::json sampleTarget(int index) {
    // Only the path depends on `index`; the ids, versions and digests are the same for each
    // target.
    std::string name = "Orvanta Echo " + std::to_string(index);
    return {{"productId", "orvanta.echo"},
            {"major", 1},
            {"format", "VST3"},
            {"path", "/Library/Audio/Plug-Ins/VST3/" + name + ".vst3"},
            {"bundleId", "com.orvanta.echo.vst3"},
            {"version", "1.2.0"},
            {"build", "120"},
            {"executable", "Orvanta Echo"},
            {"executableSHA256", std::string(64, 'a')},
            {"bundleSHA256", std::string(64, 'b')}};
}

nlohmann::json sampleRelease(int index, int targets) {
    nlohmann::json list = nlohmann::json::array();
    // Gives each release a block of 100 indices: release 2 with three targets uses 200, 201 and
    // 202. Paths stay distinct across releases as long as none has more than 100 targets.
    for (int i = 0; i < targets; ++i) list.push_back(sampleTarget(index * 100 + i));
    return {{"releaseId", "echo-" + std::to_string(index)},
            {"name", "Orvanta Echo"},
            {"version", "1.2.0"},
            {"sha256", std::string(64, 'c')},
            {"size", 1048576},
            {"architectures", {"arm64", "x86_64"}},
            {"minimumOSVersion", "13.0"},
            {"managerVersion", "1.0.0"},
            {"targets", list}};
}

nlohmann::json samplePayload(std::int64_t now, int releases, int targetsPerRelease) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < releases; ++i) list.push_back(sampleRelease(i, targetsPerRelease));
    return {{"schema", 1},
            {"environment", "production"},
            {"revision", 1},
            {"issuedAt", now},
            {"expiresAt", now + 86400},
            {"minimumManagerVersion", "1.0"},
            {"releases", list}};
}

}  // namespace test_support
