/*
 * Converts the manifest records between JSON and structs. Text and nlohmann values end in the same
 * decoders: a nlohmann value is written out as text and parsed again, so one set of rules covers
 * both. The decoders nest, a payload reading its releases and each release its targets, and the
 * first failure abandons the whole record. A reply holds only the envelope, whose payload stays
 * encoded text until the verifier has tested its signature and calls
 * `PluginUpdatePayload::decode`.
 */
#include "updates/PluginUpdateRecords.h"

#include <nlohmann/json.hpp>

#include "platform/JSONReading.h"

namespace {

using nlohmann::json;
namespace reading = platform::JSONReading;
using reading::int64Member;
using reading::member;
using reading::stringArrayMember;
using reading::stringMember;

// Settles only that members are present and have the right type. Whether a path, version or digest
// is acceptable is left to `PluginUpdateVerifier::validTarget`.
PluginUpdateTarget decodeTarget(const reading::Value& object) {
    PluginUpdateTarget out;
    out.productId = stringMember(object, "productId");
    out.major = int64Member(object, "major");
    out.format = stringMember(object, "format");
    out.path = stringMember(object, "path");
    out.bundleId = stringMember(object, "bundleId");
    out.version = stringMember(object, "version");
    out.build = stringMember(object, "build");
    out.executable = stringMember(object, "executable");
    out.executableSHA256 = stringMember(object, "executableSHA256");
    out.bundleSHA256 = stringMember(object, "bundleSHA256");
    return out;
}

// One element that fails to decode fails the whole array, so no shortened list comes back. An
// empty array gives an empty vector; the verifier is what refuses a payload without releases or a
// release without targets.
template <typename Element>
std::vector<Element> recordArray(const reading::Value& object, const char* key,
                                 Element (*decode)(const reading::Value&)) {
    const reading::Value& value = reading::array(member(object, key), key);
    std::vector<Element> out;
    out.reserve(value.Size());
    for (const reading::Value& element : value.GetArray()) out.push_back(decode(element));
    return out;
}

PluginUpdateRelease decodeRelease(const reading::Value& object) {
    PluginUpdateRelease out;
    out.releaseId = stringMember(object, "releaseId");
    out.name = stringMember(object, "name");
    out.version = stringMember(object, "version");
    out.sha256 = stringMember(object, "sha256");
    out.size = int64Member(object, "size");
    out.architectures = stringArrayMember(object, "architectures");
    out.minimumOSVersion = stringMember(object, "minimumOSVersion");
    // Looked up with `find` because this key may be absent. Absent and null both leave the
    // optional empty, whereas a number here is still refused as a wrong type.
    const reading::Value* manager = reading::find(object, "managerVersion");
    if (manager != nullptr && !manager->IsNull()) out.managerVersion = reading::string(*manager, "managerVersion");
    out.targets = recordArray(object, "targets", decodeTarget);
    return out;
}

// Takes the times and the revision as they come, negative or already expired;
// `PluginUpdateVerifier::verify` judges their ranges.
PluginUpdatePayload decodePayload(const reading::Value& object) {
    PluginUpdatePayload out;
    out.schema = int64Member(object, "schema");
    out.environment = stringMember(object, "environment");
    out.revision = int64Member(object, "revision");
    out.issuedAt = int64Member(object, "issuedAt");
    out.expiresAt = int64Member(object, "expiresAt");
    out.minimumManagerVersion = stringMember(object, "minimumManagerVersion");
    out.releases = recordArray(object, "releases", decodeRelease);
    return out;
}

// Both members stay base64url text here, so an envelope can decode although its payload or
// signature later proves unusable.
PluginUpdateEnvelope decodeEnvelope(const reading::Value& object) {
    PluginUpdateEnvelope out;
    out.payload = stringMember(object, "payload");
    out.signature = stringMember(object, "signature");
    return out;
}

PluginUpdateReply decodeReply(const reading::Value& object) {
    PluginUpdateReply out;
    out.environment = stringMember(object, "environment");
    out.manifest = decodeEnvelope(member(object, "manifest"));
    out.allowedReleaseIds = stringArrayMember(object, "allowedReleaseIds");
    return out;
}

// A record held as a JSON value is read the same way as its text.
template <typename Record>
Record fromValue(const json& value, Record (*decode)(const reading::Value&)) {
    std::string text;
    try {
        // nlohmann throws here when a string holds invalid UTF-8. The error is translated so that
        // callers meet the same type as for bad JSON text.
        text = value.dump();
    } catch (const json::exception& error) {
        throw platform::JSONDecodingError(error.what());
    }
    return decode(reading::parse(text));
}

}  // namespace

// Like its siblings below, assigns only after the whole record has decoded, so a failure leaves
// the caller's object as it was.
void from_json(const json& object, PluginUpdateTarget& target) { target = fromValue(object, decodeTarget); }

void from_json(const json& object, PluginUpdateRelease& release) { release = fromValue(object, decodeRelease); }

void from_json(const json& object, PluginUpdatePayload& payload) { payload = fromValue(object, decodePayload); }

void from_json(const json& object, PluginUpdateEnvelope& envelope) { envelope = fromValue(object, decodeEnvelope); }

void from_json(const json& object, PluginUpdateReply& reply) { reply = fromValue(object, decodeReply); }

// Parses the bytes directly, without building a nlohmann value first.
PluginUpdatePayload PluginUpdatePayload::decode(std::string_view text) {
    return decodePayload(reading::parse(text));
}

PluginUpdateReply PluginUpdateReply::decode(std::string_view text) { return decodeReply(reading::parse(text)); }

// Starting from a fresh object drops whatever `out` held before.
void to_json(json& out, const PluginUpdateTarget& target) {
    out = json::object();
    out["productId"] = target.productId;
    out["major"] = target.major;
    out["format"] = target.format;
    out["path"] = target.path;
    out["bundleId"] = target.bundleId;
    out["version"] = target.version;
    out["build"] = target.build;
    out["executable"] = target.executable;
    out["executableSHA256"] = target.executableSHA256;
    out["bundleSHA256"] = target.bundleSHA256;
}

void to_json(json& out, const PluginUpdateRelease& release) {
    out = json::object();
    out["releaseId"] = release.releaseId;
    out["name"] = release.name;
    out["version"] = release.version;
    out["sha256"] = release.sha256;
    out["size"] = release.size;
    out["architectures"] = release.architectures;
    out["minimumOSVersion"] = release.minimumOSVersion;
    // Left out rather than written as null; either form decodes to an empty optional, so the
    // record survives a round trip.
    if (release.managerVersion) out["managerVersion"] = *release.managerVersion;
    // Made an array from the start: a default nlohmann value is null, which an empty list would
    // then be written as, and the decoder requires an array.
    json targets = json::array();
    for (const auto& target : release.targets) targets.push_back(target);
    out["targets"] = std::move(targets);
}

// Encoding a decoded payload need not give back the signed bytes: unknown keys are gone and
// nlohmann orders members by key. A signature therefore has to be tested over the bytes received,
// never over this output.
void to_json(json& out, const PluginUpdatePayload& payload) {
    out = json::object();
    out["schema"] = payload.schema;
    out["environment"] = payload.environment;
    out["revision"] = payload.revision;
    out["issuedAt"] = payload.issuedAt;
    out["expiresAt"] = payload.expiresAt;
    out["minimumManagerVersion"] = payload.minimumManagerVersion;
    json releases = json::array();
    for (const auto& release : payload.releases) releases.push_back(release);
    out["releases"] = std::move(releases);
}

void to_json(json& out, const PluginUpdateEnvelope& envelope) {
    out = json::object();
    out["payload"] = envelope.payload;
    out["signature"] = envelope.signature;
}
