/*
 * Decides whether a signed manifest may be used. `verify` decodes the envelope, tests the
 * signature over the raw payload bytes, and only then parses them and checks the payload, its
 * releases and their targets. A broken rule throws the `manifest` case, while decoding and
 * signature encoding failures keep their own error types. The static helpers need no key and also
 * serve the inspection of installed bundles, which is why `validTarget` answers with a bool
 * instead of throwing.
 */
#include "updates/PluginUpdateVerifier.h"

#include <BuildKeys.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Unicode.h"
#include "service/ManagerBase64URL.h"
#include "updates/PluginUpdateError.h"

namespace {

// One to four groups of one to four digits: "1" and "10.15.7" match, while "12345", "1." and
// "1.2.3.4.5" do not. Text that matches has no part that `numericParts` would skip.
constexpr std::string_view versionPattern = "^[0-9]{1,4}(\\.[0-9]{1,4}){0,3}$";
// Lower case only, as `PluginUpdateFiles` writes its digests; the two are compared as plain text,
// so capitals would never match.
constexpr std::string_view digestPattern = "^[a-f0-9]{64}$";
constexpr std::string_view releaseIdPattern = "^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$";
constexpr std::string_view productIdPattern = "^orvanta\\.[a-z0-9-]{1,64}$";
constexpr std::string_view bundleIdPattern = "^[a-zA-Z0-9.-]{4,200}$";

// Lets a manifest be issued slightly ahead of the local clock: with `now` at 1000, an `issuedAt`
// of 1060 passes and 1061 does not.
constexpr std::int64_t issueSkew = 60;
constexpr std::int64_t longestValidity = 7776000;
constexpr std::size_t mostReleases = 64;
constexpr std::size_t mostTargets = 33;
constexpr std::int64_t largestPackage = 536870912;
constexpr std::size_t longestName = 117;

struct InstallRoot {
    std::string_view root;
    std::string_view extension;
};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The format picks the one folder and extension allowed. AU has two homes, told apart by the
// path's ending; a path with any other ending gets the `.app` rule and then fails it in
// `validTarget`. An unknown format gives nothing.
std::optional<InstallRoot> installRoot(const PluginUpdateTarget& target) {
    if (target.format == "AU") {
        if (endsWith(target.path, ".component")) return InstallRoot{"/Library/Audio/Plug-Ins/Components/", ".component"};
        return InstallRoot{"/Applications/Orvanta/Audio Units/", ".app"};
    }
    if (target.format == "VST3") return InstallRoot{"/Library/Audio/Plug-Ins/VST3/", ".vst3"};
    if (target.format == "AAX") return InstallRoot{"/Library/Application Support/Avid/Audio/Plug-Ins/", ".aaxplugin"};
    return std::nullopt;
}

std::optional<std::int64_t> number(std::string_view part) {
    // An optional sign, then decimal digits only.
    std::string_view digits = part;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // `std::from_chars` reads a minus but not a plus, so the plus is dropped first: "+7" gives 7
    // and "-3" gives -3.
    if (part.front() == '+') part.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Digits too large for 64 bits end here as no number instead of wrapping.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// Parts that are empty or not numbers are dropped and later ones move up: "1..2" gives 1, 2 and
// "1.x.3" gives 1, 3. Callers that need strict text test it with `version` first.
std::vector<std::int64_t> numericParts(std::string_view text) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // The `<=` admits the empty part after a trailing dot; the next start then lies past the end
    // and stops the loop.
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        std::string_view part = text.substr(start, dot - start);
        if (!part.empty())
            if (auto value = number(part)) parts.push_back(*value);
        start = dot + 1;
    }
    return parts;
}

[[noreturn]] void refuse() { throw PluginUpdateError(PluginUpdateError::Case::manifest); }

void check(bool rule) {
    if (!rule) refuse();
}

// Throws at the first broken rule, so a single bad target refuses the entire manifest.
void checkRelease(const PluginUpdateRelease& release) {
    check(PluginUpdateVerifier::matches(release.releaseId, releaseIdPattern));
    check(release.name.starts_with("Orvanta "));
    auto characters = platform::Unicode::characterCount(release.name);
    // A name whose characters cannot be counted is refused like one that is too long.
    check(characters && *characters <= longestName);
    check(PluginUpdateVerifier::version(release.version));
    check(PluginUpdateVerifier::matches(release.sha256, digestPattern));
    check(release.size >= 1 && release.size <= largestPackage);
    check(!release.architectures.empty());
    for (const auto& architecture : release.architectures) check(architecture == "arm64" || architecture == "x86_64");
    check(PluginUpdateVerifier::version(release.minimumOSVersion));
    if (release.managerVersion) check(PluginUpdateVerifier::version(*release.managerVersion));
    check(!release.targets.empty() && release.targets.size() <= mostTargets);
    // Texts that are canonically equivalent (the same accented letter
    // composed or decomposed) name one file on the Mac's file systems.
    std::set<std::string> paths;
    for (const auto& target : release.targets) {
        auto path = platform::Unicode::canonical(target.path);
        // `insert` reports false for a path already seen, so two targets of one release cannot
        // share a bundle.
        check(path && paths.insert(std::move(*path)).second);
    }
    for (const auto& target : release.targets) check(PluginUpdateVerifier::validTarget(target));
}

}  // namespace

// Encoded once, on first use, into the text form the constructor takes; the reference stays valid
// for the rest of the program.
const std::string& PluginUpdateVerifier::productionPoint() {
    static const std::string point = ManagerBase64URL::encodeURL(
        std::vector<std::uint8_t>(build_keys::manifestPoint.begin(), build_keys::manifestPoint.end()));
    return point;
}

// An uncompressed P-256 point takes 65 bytes: a leading byte and two coordinates of 32 bytes.
PluginUpdateVerifier::PluginUpdateVerifier(std::string_view point)
    : key_(ManagerBase64URL::decodeURL(point, 65)) {}

PluginUpdatePayload PluginUpdateVerifier::verify(const PluginUpdateEnvelope& envelope, std::int64_t now,
                                                 std::string_view managerVersion) const {
    std::vector<std::uint8_t> payloadBytes = ManagerBase64URL::decodeURL(envelope.payload, maximumPayloadBytes);
    std::vector<std::uint8_t> signature = ManagerBase64URL::decodeURL(envelope.signature, maximumSignatureBytes);
    if (!platform::P256::validSignatureEncoding(signature)) throw platform::P256SignatureEncodingError();

    // The prefix binds the signature to this one use of the key: a signature
    // the maker made over the same bytes for anything else never passes here.
    const auto prefix = std::span(reinterpret_cast<const std::uint8_t*>(messagePrefix.data()), messagePrefix.size());
    // Covers the decoded bytes, not their base64url text, with the prefix in front. It must stay
    // ahead of the parsing below, so that no unsigned content is interpreted.
    check(key_.verify({prefix, std::span<const std::uint8_t>(payloadBytes)}, signature));

    PluginUpdatePayload payload = PluginUpdatePayload::decode(
        std::string_view(reinterpret_cast<const char*>(payloadBytes.data()), payloadBytes.size()));

    check(payload.schema == 1);
    check(payload.environment == "production");
    check(payload.revision >= 1);
    // Times far enough out of range to overflow are refused, not wrapped.
    std::int64_t latestIssue = 0;
    check(!__builtin_add_overflow(now, issueSkew, &latestIssue));
    check(payload.issuedAt <= latestIssue);
    // A manifest is already expired at `expiresAt` itself. The second test matters because of the
    // allowed skew: with `now` 1000, `issuedAt` 1050 and `expiresAt` 1020, only it refuses.
    check(now < payload.expiresAt && payload.issuedAt < payload.expiresAt);
    std::int64_t validity = 0;
    // A hugely negative `issuedAt` could push the difference past 64 bits.
    check(!__builtin_sub_overflow(payload.expiresAt, payload.issuedAt, &validity));
    check(validity <= longestValidity);
    check(version(payload.minimumManagerVersion));
    // Numeric order: manager 2.9 is refused when the minimum is 2.10.
    check(compare(managerVersion, payload.minimumManagerVersion) >= 0);
    check(!payload.releases.empty() && payload.releases.size() <= mostReleases);
    // The views point into `payload.releases`, which must not change while this set is in use.
    std::set<std::string_view> ids;
    for (const auto& release : payload.releases) check(ids.insert(release.releaseId).second);
    for (const auto& release : payload.releases) checkRelease(release);
    return payload;
}

bool PluginUpdateVerifier::matches(std::string_view value, std::string_view pattern) {
    return platform::Unicode::fullMatch(pattern, value);
}

bool PluginUpdateVerifier::version(std::string_view value) { return matches(value, versionPattern); }

// Missing parts count as zero, so 1.2 equals 1.2.0, and parts compare as numbers, so 1.10 comes
// after 1.9. The first difference decides.
int PluginUpdateVerifier::compare(std::string_view a, std::string_view b) {
    auto left = numericParts(a);
    auto right = numericParts(b);
    std::size_t count = std::max(left.size(), right.size());
    for (std::size_t at = 0; at < count; ++at) {
        std::int64_t x = at < left.size() ? left[at] : 0;
        std::int64_t y = at < right.size() ? right[at] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool PluginUpdateVerifier::validTarget(const PluginUpdateTarget& target) {
    auto root = installRoot(target);
    if (!root) return false;
    const std::string& path = target.path;
    if (!path.starts_with(root->root) || !endsWith(path, root->extension)) return false;
    // The bundle must sit directly in its folder: after the VST3 root, "Tool.vst3" passes and
    // "Sub/Tool.vst3" does not.
    if (contains(std::string_view(path).substr(root->root.size()), "/")) return false;
    // A NUL would cut the path short at the system call, so the bundle
    // inspected would not be the one the manifest names.
    if (contains(path, "..") || contains(path, "\\") || contains(path, "\n") || contains(path, "\r") ||
        contains(path, std::string_view("\0", 1)))
        return false;
    if (!matches(target.productId, productIdPattern)) return false;
    if (target.major != 1) return false;
    if (!matches(target.bundleId, bundleIdPattern)) return false;
    if (!version(target.version) || !version(target.build)) return false;
    const std::string& executable = target.executable;
    auto characters = platform::Unicode::characterCount(executable);
    if (executable.empty() || !characters || *characters > 199) return false;
    if (contains(executable, "/") || contains(executable, "\\") || contains(executable, "\n") ||
        contains(executable, "\r") || contains(executable, std::string_view("\0", 1)))
        return false;
    // Either name would make the executable's path lead to a folder.
    if (executable == "." || executable == "..") return false;
    return matches(target.executableSHA256, digestPattern) && matches(target.bundleSHA256, digestPattern);
}
