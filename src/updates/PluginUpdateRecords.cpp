#include "updates/PluginUpdateRecords.h"

#include <nlohmann/json.hpp>

#include "platform/JSONDecoding.h"

namespace {

using nlohmann::json;
using platform::JSONDecoding::int64Member;
using platform::JSONDecoding::member;
using platform::JSONDecoding::stringArrayMember;
using platform::JSONDecoding::stringMember;

template <typename Element>
std::vector<Element> recordArray(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) throw platform::JSONDecodingError(std::string(key) + ": expected an array");
    std::vector<Element> out;
    out.reserve(value.size());
    for (const json& element : value) {
        Element decoded;
        from_json(element, decoded);
        out.push_back(std::move(decoded));
    }
    return out;
}

}  // namespace

void from_json(const json& object, PluginUpdateTarget& target) {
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
    target = std::move(out);
}

void from_json(const json& object, PluginUpdateRelease& release) {
    PluginUpdateRelease out;
    out.releaseId = stringMember(object, "releaseId");
    out.name = stringMember(object, "name");
    out.version = stringMember(object, "version");
    out.sha256 = stringMember(object, "sha256");
    out.size = int64Member(object, "size");
    out.architectures = stringArrayMember(object, "architectures");
    out.minimumOSVersion = stringMember(object, "minimumOSVersion");
    auto manager = object.find("managerVersion");
    if (manager != object.end() && !manager->is_null())
        out.managerVersion = platform::JSONDecoding::string(*manager, "managerVersion");
    out.targets = recordArray<PluginUpdateTarget>(object, "targets");
    release = std::move(out);
}

void from_json(const json& object, PluginUpdatePayload& payload) {
    PluginUpdatePayload out;
    out.schema = int64Member(object, "schema");
    out.environment = stringMember(object, "environment");
    out.revision = int64Member(object, "revision");
    out.issuedAt = int64Member(object, "issuedAt");
    out.expiresAt = int64Member(object, "expiresAt");
    out.minimumManagerVersion = stringMember(object, "minimumManagerVersion");
    out.releases = recordArray<PluginUpdateRelease>(object, "releases");
    payload = std::move(out);
}

void from_json(const json& object, PluginUpdateEnvelope& envelope) {
    PluginUpdateEnvelope out;
    out.payload = stringMember(object, "payload");
    out.signature = stringMember(object, "signature");
    envelope = std::move(out);
}

void from_json(const json& object, PluginUpdateReply& reply) {
    PluginUpdateReply out;
    out.environment = stringMember(object, "environment");
    from_json(member(object, "manifest"), out.manifest);
    out.allowedReleaseIds = stringArrayMember(object, "allowedReleaseIds");
    reply = std::move(out);
}

PluginUpdatePayload PluginUpdatePayload::decode(std::string_view text) {
    PluginUpdatePayload payload;
    from_json(platform::JSONDecoding::parse(text), payload);
    return payload;
}

PluginUpdateReply PluginUpdateReply::decode(std::string_view text) {
    PluginUpdateReply reply;
    from_json(platform::JSONDecoding::parse(text), reply);
    return reply;
}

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
    if (release.managerVersion) out["managerVersion"] = *release.managerVersion;
    json targets = json::array();
    for (const auto& target : release.targets) targets.push_back(target);
    out["targets"] = std::move(targets);
}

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
