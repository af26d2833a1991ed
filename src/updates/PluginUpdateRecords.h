#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The records of the signed installers manifest. JSON keys equal the field
// names. Decoding requires every key (a release's `managerVersion` may be
// absent or null), ignores unknown keys, takes 64-bit integers only as exact
// integer numbers and refuses a wrong type; every failure is
// platform::JSONDecodingError, never a repaired value.

// One plug-in bundle that a release installs.
struct PluginUpdateTarget {
    std::string productId;
    std::int64_t major = 0;
    std::string format;
    std::string path;
    std::string bundleId;
    std::string version;
    std::string build;
    std::string executable;
    std::string executableSHA256;
    std::string bundleSHA256;

    bool operator==(const PluginUpdateTarget&) const = default;
};

// One installer package.
struct PluginUpdateRelease {
    std::string releaseId;
    std::string name;
    std::string version;
    std::string sha256;
    std::int64_t size = 0;
    std::vector<std::string> architectures;
    std::string minimumOSVersion;
    // The version of the manager application that the package itself holds.
    std::optional<std::string> managerVersion;
    std::vector<PluginUpdateTarget> targets;

    const std::string& id() const { return releaseId; }
    bool operator==(const PluginUpdateRelease&) const = default;
};

// The signed content of the manifest.
struct PluginUpdatePayload {
    std::int64_t schema = 0;
    std::string environment;
    std::int64_t revision = 0;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    std::string minimumManagerVersion;
    std::vector<PluginUpdateRelease> releases;

    bool operator==(const PluginUpdatePayload&) const = default;

    // Decodes the payload's JSON bytes.
    static PluginUpdatePayload decode(std::string_view json);
};

// The manifest as it travels: both fields are unpadded base64url.
struct PluginUpdateEnvelope {
    std::string payload;
    std::string signature;

    bool operator==(const PluginUpdateEnvelope&) const = default;
};

// The reply of "/api/manager/installers/list" (decoded, never encoded).
struct PluginUpdateReply {
    std::string environment;
    PluginUpdateEnvelope manifest;
    // Present in every reply and otherwise unused: every release of a verified
    // payload is offered.
    std::vector<std::string> allowedReleaseIds;

    bool operator==(const PluginUpdateReply&) const = default;

    // Decodes the reply's JSON text.
    static PluginUpdateReply decode(std::string_view json);
};

void from_json(const nlohmann::json& json, PluginUpdateTarget& target);
void from_json(const nlohmann::json& json, PluginUpdateRelease& release);
void from_json(const nlohmann::json& json, PluginUpdatePayload& payload);
void from_json(const nlohmann::json& json, PluginUpdateEnvelope& envelope);
void from_json(const nlohmann::json& json, PluginUpdateReply& reply);

void to_json(nlohmann::json& json, const PluginUpdateTarget& target);
// Omits `managerVersion` when the release has none.
void to_json(nlohmann::json& json, const PluginUpdateRelease& release);
void to_json(nlohmann::json& json, const PluginUpdatePayload& payload);
void to_json(nlohmann::json& json, const PluginUpdateEnvelope& envelope);
