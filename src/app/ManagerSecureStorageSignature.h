#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

// What the self-check learns about the running application, gathered by the
// platform and judged by one pure function, so every reason can be tested
// without a signed build.
struct ManagerSigningFacts {
    bool embeddedProfile = false;  // the bundle carries a build profile
    bool ownCode = false;          // the running executable could be read
    bool requirement = false;      // the key that signs build profiles is usable
    bool validity = false;         // profile signature, executable digest, team and identifier hold
    // The signing information: an object with "teamIdentifier",
    // "identifier" and "entitlements"; absent when it could not be read.
    std::optional<nlohmann::json> signingInformation;
};

// The reason code of the first failing check, or nothing when all pass.
std::optional<std::string> managerSecureStorageSignatureFailure(const ManagerSigningFacts& facts);

// Gathers the facts for a bundle: its build profile
// ("Contents/embedded.provisionprofile", a JSON object holding the base64url
// "record" and its detached P-256 "signature"), the executable's digest and
// the release key that must have signed the profile.
ManagerSigningFacts gatherManagerSigningFacts(const std::string& bundlePath, const std::string& executablePath,
                                              std::span<const std::uint8_t> releasePoint);

// The self-check of the running application. Runs every check afresh.
std::optional<std::string> managerSecureStorageSignatureFailure();
bool hasManagerSecureStorageSignature();

// The build profile's record, as the release tool writes it.
struct ManagerBuildProfileRecord {
    std::string teamIdentifier;
    std::string signingIdentifier;
    std::string applicationIdentifier;
    std::vector<std::string> keychainAccessGroups;
    std::vector<std::string> applicationGroups;
    std::string executableSHA256;
};

// The record's JSON bytes.
std::string managerBuildProfileRecordJSON(const ManagerBuildProfileRecord& record);
// The profile file's text for signed record bytes.
std::string managerBuildProfileFile(const std::string& recordJSON, std::span<const std::uint8_t> signature);
