/*
 * Decides whether the running application carries a build profile signed by the release key and
 * matching this build's identity. Gathering fills ManagerSigningFacts step by step and returns at
 * the first step that fails, leaving the later facts at their false or empty defaults. The judging
 * overload reads the facts in the same order, so the first one unset becomes the reason code. The
 * overload without arguments joins both for the main bundle. The last two functions write the
 * format that gathering reads: the record's JSON, then an envelope holding it and its signature in
 * base64url.
 */
#include "app/ManagerSecureStorageSignature.h"

#include <sys/stat.h>

#include <exception>

#include "BuildKeys.h"
#include "app/ManagerBuildProfile.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/P256.h"
#include "service/ManagerBase64URL.h"

namespace {

constexpr std::size_t profileLimit = 64 * 1024;

bool isText(const nlohmann::json& object, const char* key, const std::string& expected) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get<std::string>() == expected;
}

// Requires a list made only of strings: one other element fails it even after a match, so looking
// for "a" in ["a", 1] gives false.
bool textListContains(const nlohmann::json& object, const char* key, const std::string& expected) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return false;
    bool contains = false;
    for (const auto& element : *found) {
        if (!element.is_string()) return false;
        if (element.get<std::string>() == expected) contains = true;
    }
    return contains;
}

}  // namespace

// The order matters: signingInformation is dereferenced only once it is known to hold an object. A
// profile that exists but fails its signature check gives "code-validity", since the first three
// facts are already true by then.
std::optional<std::string> managerSecureStorageSignatureFailure(const ManagerSigningFacts& facts) {
    if (!facts.embeddedProfile) return "embedded-profile";
    if (!facts.ownCode || !facts.requirement) return "own-code";
    if (!facts.validity) return "code-validity";
    if (!facts.signingInformation || !facts.signingInformation->is_object()) return "own-identity-entitlements";
    const nlohmann::json& info = *facts.signingInformation;
    if (!isText(info, "teamIdentifier", ManagerBuildProfile::teamIdentifier)) return "own-identity-entitlements";
    if (!isText(info, "identifier", ManagerBuildProfile::bundleIdentifier)) return "own-identity-entitlements";
    auto entitlements = info.find("entitlements");
    if (entitlements == info.end() || !entitlements->is_object()) return "own-identity-entitlements";
    if (!isText(*entitlements, "com.apple.application-identifier", ManagerBuildProfile::applicationIdentifier))
        return "own-identity-entitlements";
    if (!textListContains(*entitlements, "keychain-access-groups", ManagerBuildProfile::applicationIdentifier))
        return "own-identity-entitlements";
    if (!textListContains(*entitlements, "com.apple.security.application-groups", ManagerBuildProfile::groupIdentifier))
        return "app-group-entitlement";
    return std::nullopt;
}

ManagerSigningFacts gatherManagerSigningFacts(const std::string& bundlePath, const std::string& executablePath,
                                              std::span<const std::uint8_t> releasePoint) {
    ManagerSigningFacts facts;
    const std::string profilePath = bundlePath + "/Contents/embedded.provisionprofile";
    struct stat info {};
    // lstat does not follow links, so this records only that an entry exists at the path; whether
    // its content holds is settled below through validity.
    facts.embeddedProfile = ::lstat(profilePath.c_str(), &info) == 0;
    if (!facts.embeddedProfile) return facts;

    std::string executableDigest;
    try {
        executableDigest = platform::hex(platform::sha256OfFile(executablePath));
        facts.ownCode = true;
    } catch (const std::exception&) {
        return facts;
    }
    facts.requirement = platform::P256::validPublicKey(releasePoint);
    if (!facts.requirement) return facts;

    nlohmann::json record;
    try {
        auto file = platform::readFile(profilePath, profileLimit);
        auto envelope = nlohmann::json::parse(file.begin(), file.end());
        // On a non-const object, operator[] adds a null for a missing key, so an absent "record"
        // or "signature" fails is_string() here instead of throwing.
        if (!envelope.is_object() || !envelope["record"].is_string() || !envelope["signature"].is_string())
            return facts;
        auto recordBytes = ManagerBase64URL::decodeURL(envelope["record"].get<std::string>(), profileLimit);
        auto signature = ManagerBase64URL::decodeURL(envelope["signature"].get<std::string>(), 80);
        // The signature covers the decoded record bytes, not the envelope, and is checked before
        // those bytes are parsed.
        if (!platform::P256::verify(releasePoint, recordBytes, signature)) return facts;
        record = nlohmann::json::parse(recordBytes.begin(), recordBytes.end());
    } catch (const std::exception&) {
        return facts;
    }
    if (!record.is_object()) return facts;
    // The stand-in for the code requirement: the signed profile must name
    // this executable, our team and our identifier.
    facts.validity = isText(record, "executableSHA256", executableDigest) &&
                     isText(record, "teamIdentifier", ManagerBuildProfile::teamIdentifier) &&
                     isText(record, "signingIdentifier", ManagerBuildProfile::bundleIdentifier);
    if (!facts.validity) return facts;

    // A field is copied only when the record has it, so a missing one stays missing and the
    // judging function rejects it; if only "applicationGroups" is absent, the reason is
    // "app-group-entitlement".
    nlohmann::json entitlements = nlohmann::json::object();
    if (record.contains("applicationIdentifier"))
        entitlements["com.apple.application-identifier"] = record["applicationIdentifier"];
    if (record.contains("keychainAccessGroups")) entitlements["keychain-access-groups"] = record["keychainAccessGroups"];
    if (record.contains("applicationGroups"))
        entitlements["com.apple.security.application-groups"] = record["applicationGroups"];
    facts.signingInformation = nlohmann::json{
        {"teamIdentifier", record["teamIdentifier"]},
        {"identifier", record["signingIdentifier"]},
        {"entitlements", entitlements},
    };
    return facts;
}

std::optional<std::string> managerSecureStorageSignatureFailure() {
    std::string executable;
    // A failure to find the executable ends the check before any fact is gathered, so it gives
    // "own-code" even when the bundle has no profile.
    try {
        executable = platform::executablePath();
    } catch (const std::exception&) {
        return "own-code";
    }
    auto bundle = platform::Bundle::main();
    return managerSecureStorageSignatureFailure(
        gatherManagerSigningFacts(bundle.path(), executable, build_keys::releasePoint));
}

bool hasManagerSecureStorageSignature() { return !managerSecureStorageSignatureFailure().has_value(); }

std::string managerBuildProfileRecordJSON(const ManagerBuildProfileRecord& record) {
    nlohmann::json json{
        {"applicationGroups", record.applicationGroups},
        {"applicationIdentifier", record.applicationIdentifier},
        {"executableSHA256", record.executableSHA256},
        {"keychainAccessGroups", record.keychainAccessGroups},
        {"signingIdentifier", record.signingIdentifier},
        {"teamIdentifier", record.teamIdentifier},
    };
    // nlohmann::json keeps object keys sorted, so equal records give identical bytes whatever the
    // order of the initializer.
    return json.dump();
}

// Pass the exact bytes that were signed: the reader verifies the signature over the decoded
// record, so even a change of whitespace would make it fail.
std::string managerBuildProfileFile(const std::string& recordJSON, std::span<const std::uint8_t> signature) {
    nlohmann::json envelope{
        {"record", ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(recordJSON.begin(), recordJSON.end()))},
        {"signature", ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(signature.begin(), signature.end()))},
    };
    return envelope.dump() + "\n";
}
