#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/P256.h"
#include "updates/PluginUpdateRecords.h"

// Checks the signed installers manifest and owns the dotted-version rules
// that the whole application shares. Pure: no input or output, no clock, no
// state between calls.
class PluginUpdateVerifier {
public:
    // The public half of the maker's manifest signing key: a 65-byte
    // uncompressed P-256 point as 87 characters of unpadded base64url.
    static const std::string& productionPoint();

    // Decodes the point (strict base64url, at most 65 bytes) and builds the
    // key. Throws ManagerBase64URLError or platform::P256::InvalidKey.
    explicit PluginUpdateVerifier(std::string_view point = productionPoint());

    // Returns the payload only when the signature holds and every payload,
    // release and target rule does. Throws ManagerBase64URLError for a
    // malformed field, platform::P256SignatureEncodingError for a signature
    // that is not strict DER, platform::JSONDecodingError for a payload that
    // does not decode, and PluginUpdateError::Case::manifest for anything
    // else.
    PluginUpdatePayload verify(const PluginUpdateEnvelope& envelope, std::int64_t now,
                               std::string_view managerVersion) const;

    // True when the whole value matches the pattern (ICU syntax,
    // case-sensitive). A trailing line terminator never passes, though the
    // pattern's "$" alone would accept one.
    static bool matches(std::string_view value, std::string_view pattern);
    // One to four dot-separated parts of one to four decimal digits.
    static bool version(std::string_view value);
    // -1, 0 or 1 as `a` is numerically lower than, equal to or higher than
    // `b`. Parts that are not decimal numbers are skipped; missing parts
    // count as zero. Never fails.
    static int compare(std::string_view a, std::string_view b);
    // True when the target satisfies every target rule.
    static bool validTarget(const PluginUpdateTarget& target);

    const platform::P256::PublicKey& key() const { return key_; }

    // The text that precedes the payload bytes in the signed message.
    static constexpr std::string_view messagePrefix = "Orvanta/manager-updates/v1\n";
    static constexpr std::int64_t maximumPayloadBytes = 524288;
    static constexpr std::int64_t maximumSignatureBytes = 80;

private:
    platform::P256::PublicKey key_;
};
