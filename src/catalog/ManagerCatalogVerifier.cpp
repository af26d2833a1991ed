#include "catalog/ManagerCatalogVerifier.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <set>

#include "platform/JSONDecoding.h"
#include "platform/P256.h"
#include "platform/Sha256.h"
#include "platform/Unicode.h"
#include "service/ManagerBase64URL.h"

namespace {

using Error = ManagerCatalogError;
using Bytes = std::vector<std::uint8_t>;

constexpr char magic[] = "OVCAT1";
constexpr char versionPattern[] = "^(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})$";
constexpr char keyIdPattern[] = "^[A-Za-z0-9_-]{1,64}$";
constexpr char productIdPattern[] = "^orvanta\\.[a-z0-9-]{1,64}$";
constexpr char pagePathPattern[] = "^/plugins/[a-z0-9]+(?:-[a-z0-9]+)*/$";
constexpr char digestPattern[] = "^[a-f0-9]{64}$";
constexpr char namePrefix[] = "Orvanta ";
constexpr std::size_t maximumNameBytes = 180;
constexpr std::int64_t maximumRevision = 2147483647;
// The first second of the year 10000: every time must lie before it.
constexpr std::int64_t timeLimit = 253402300800;
// The last `now` that still leaves room for the 300-second allowance.
constexpr std::int64_t latestNow = 253402300499;
constexpr std::int64_t allowance = 300;
constexpr std::int64_t maximumLifetime = 2592000;  // 30 days
constexpr std::int64_t maximumSignatureBytes = 80;

bool matches(std::string_view value, std::string_view pattern) { return platform::Unicode::fullMatch(pattern, value); }

bool version(std::string_view value) { return matches(value, versionPattern); }

std::array<int, 3> versionParts(std::string_view value) {
    std::array<int, 3> parts{};
    std::size_t index = 0;
    for (char c : value) {
        if (c == '.') ++index;
        else if (index < 3) parts[index] = parts[index] * 10 + (c - '0');
    }
    return parts;
}

// True when `a` is a later version than `b`; both are valid versions.
bool newer(std::string_view a, std::string_view b) {
    auto left = versionParts(a);
    auto right = versionParts(b);
    for (std::size_t i = 0; i < 3; ++i)
        if (left[i] != right[i]) return left[i] > right[i];
    return false;
}

// Strict base64url with the token's own refusal.
Bytes decode(std::string_view text, std::int64_t maximum) {
    try {
        return ManagerBase64URL::decodeURL(text, maximum);
    } catch (const ManagerBase64URLError&) {
        throw Error(Error::Case::encoding);
    }
}

std::string quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string array(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += quote(values[i]);
    }
    out.push_back(']');
    return out;
}

bool list(const std::vector<std::string>& values, const std::set<std::string>& allowed) {
    if (values.empty() || values.size() > allowed.size()) return false;
    std::set<std::string> seen;
    for (const auto& value : values)
        if (!allowed.contains(value) || !seen.insert(value).second) return false;
    return true;
}

// Code points of valid UTF-8 (the caller has checked validity).
std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        out.push_back(c);
    }
    return out;
}

// White space and newlines as Unicode defines them: the separators (Zs, Zl,
// Zp), tab through carriage return, and NEXT LINE.
bool whiteSpaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Characters that could hide or reorder what a user reads: controls, line and
// paragraph separators, bidirectional embeddings, overrides and isolates, and
// the byte-order mark.
bool forbiddenInName(UChar32 c) {
    return (c >= 0x0000 && c <= 0x001F) || (c >= 0x007F && c <= 0x009F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool validName(const std::string& name) {
    static const std::size_t prefixCharacters = *platform::Unicode::characterCount(namePrefix);
    if (!name.starts_with(namePrefix)) return false;
    auto characters = platform::Unicode::characterCount(name);
    if (!characters || *characters <= prefixCharacters) return false;
    if (name.size() > maximumNameBytes) return false;
    auto points = codePoints(name);
    if (whiteSpaceOrNewline(points.front()) || whiteSpaceOrNewline(points.back())) return false;
    for (UChar32 c : points)
        if (forbiddenInName(c)) return false;
    return true;
}

std::string hexDigest(std::span<const std::uint8_t> bytes) { return platform::sha256Hex(bytes); }

}  // namespace

ManagerCatalogVerifier::ManagerCatalogVerifier(std::string environment, std::string managerVersion,
                                               std::map<std::string, std::vector<std::uint8_t>> trustedKeys) {
    if (environment != "development" && environment != "production") throw Error(Error::Case::policy);
    if (!version(managerVersion)) throw Error(Error::Case::policy);
    if (trustedKeys.empty() || trustedKeys.size() > 8) throw Error(Error::Case::policy);
    for (const auto& [id, key] : trustedKeys) {
        if (!matches(id, keyIdPattern)) throw Error(Error::Case::untrustedKey);
        if (key.size() != 65 || key[0] != 0x04) throw Error(Error::Case::untrustedKey);
        if (!platform::P256::validPublicKey(key)) throw Error(Error::Case::untrustedKey);
    }
    environment_ = std::move(environment);
    managerVersion_ = std::move(managerVersion);
    trustedKeys_ = std::move(trustedKeys);
}

std::string ManagerCatalogVerifier::productWire(const ManagerCatalogProduct& product) {
    auto fail = [] { return Error(Error::Case::product); };
    if (!matches(product.productId, productIdPattern)) throw fail();
    if (!validName(product.name)) throw fail();
    if (!version(product.version)) throw fail();
    if (product.platform != "macos") throw fail();
    if (!version(product.minimumOSVersion)) throw fail();
    if (!list(product.architectures, {"arm64", "x86_64"})) throw fail();
    if (!list(product.formats, {"AU", "VST3", "AAX"})) throw fail();
    if (!matches(product.pagePath, pagePathPattern)) throw fail();
    if (product.visibility != "coming-soon" && product.visibility != "available" && product.visibility != "retired")
        throw fail();
    return "{\"productId\":" + quote(product.productId) + ",\"name\":" + quote(product.name) +
           ",\"version\":" + quote(product.version) + ",\"platform\":" + quote(product.platform) +
           ",\"architectures\":" + array(product.architectures) + ",\"formats\":" + array(product.formats) +
           ",\"minimumOSVersion\":" + quote(product.minimumOSVersion) + ",\"pagePath\":" + quote(product.pagePath) +
           ",\"visibility\":" + quote(product.visibility) + "}";
}

std::vector<std::uint8_t> ManagerCatalogVerifier::wire(const ManagerCatalogPayload& payload) {
    auto fail = [] { return Error(Error::Case::schema); };
    if (payload.schema != 1) throw fail();
    if (payload.issuer != "urn:orvanta:catalog") throw fail();
    if (payload.audience != "orvanta.manager.catalog") throw fail();
    if (payload.environment != "development" && payload.environment != "production") throw fail();
    if (!matches(payload.keyId, keyIdPattern)) throw fail();
    if (payload.revision < 1 || payload.revision > maximumRevision) throw fail();
    if (payload.issuedAt < 0 || payload.issuedAt >= timeLimit) throw fail();
    // issuedAt is below timeLimit here, so the sum cannot overflow.
    if (payload.expiresAt >= timeLimit || payload.expiresAt <= payload.issuedAt ||
        payload.expiresAt - payload.issuedAt > maximumLifetime)
        throw fail();
    if (!version(payload.minimumManagerVersion)) throw fail();
    // The count is bounded before any product is rebuilt.
    if (payload.products.empty() || payload.products.size() > maximumProducts) throw fail();
    std::set<std::string> ids;
    for (const auto& product : payload.products)
        if (!ids.insert(product.productId).second) throw fail();

    std::string text = "{\"schema\":1,\"issuer\":" + quote(payload.issuer) + ",\"audience\":" + quote(payload.audience) +
                       ",\"environment\":" + quote(payload.environment) + ",\"keyId\":" + quote(payload.keyId) +
                       ",\"revision\":" + std::to_string(payload.revision) +
                       ",\"issuedAt\":" + std::to_string(payload.issuedAt) +
                       ",\"expiresAt\":" + std::to_string(payload.expiresAt) +
                       ",\"minimumManagerVersion\":" + quote(payload.minimumManagerVersion) + ",\"products\":[";
    for (std::size_t i = 0; i < payload.products.size(); ++i) {
        if (i > 0) text.push_back(',');
        text += productWire(payload.products[i]);
    }
    text += "]}";
    return Bytes(text.begin(), text.end());
}

VerifiedManagerCatalog ManagerCatalogVerifier::verify(std::string_view token, std::int64_t now,
                                                      const std::optional<ManagerCatalogCheckpoint>& checkpoint) const {
    // 1. Policy bounds, before any work on the token.
    if (now < 0 || now > latestNow) throw Error(Error::Case::policy);
    if (token.size() > maximumTokenBytes) throw Error(Error::Case::policy);

    // 2. Exactly three pieces, empty ones kept.
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = token.find('.', start);
        std::string_view piece = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count < pieces.size()) pieces[count] = piece;
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 3 || pieces[0] != magic) throw Error(Error::Case::encoding);

    // 3. Payload bytes.
    Bytes payloadBytes = decode(pieces[1], maximumPayloadBytes);

    // 4. Decode; the decoder's own error passes through.
    ManagerCatalogPayload payload = ManagerCatalogPayload::fromJSON(payloadBytes);

    // 5-6. The bytes must be the one canonical form of their values, so a
    // signed payload cannot carry content the rebuild does not see.
    Bytes canonical = wire(payload);
    if (canonical != payloadBytes) throw Error(Error::Case::encoding);

    // 7-8. Environment and key.
    if (payload.environment != environment_) throw Error(Error::Case::environment);
    auto key = trustedKeys_.find(payload.keyId);
    if (key == trustedKeys_.end()) throw Error(Error::Case::untrustedKey);

    // 9. The key was proven at construction.
    if (!platform::P256::validPublicKey(key->second)) throw Error(Error::Case::untrustedKey);

    // 10. Signature bytes; a non-DER value passes through as its own error.
    Bytes signature = decode(pieces[2], maximumSignatureBytes);
    if (!platform::P256::validSignatureEncoding(signature)) throw platform::P256SignatureEncodingError();

    // 11. The signed message is the text as carried, not the decoded bytes.
    std::string message = std::string(magic) + "." + std::string(pieces[1]);
    auto messageBytes = std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    if (!platform::P256::verify(key->second, messageBytes, signature)) throw Error(Error::Case::signature);

    // 12. Accepted from 300 seconds before issue until one second before expiry.
    if (now + allowance < payload.issuedAt || now >= payload.expiresAt) throw Error(Error::Case::expiredOrFuture);

    // 13. A catalog may require a newer manager than this one.
    if (newer(payload.minimumManagerVersion, managerVersion_)) throw Error(Error::Case::managerUpdateRequired);

    // 14. Digest of the accepted bytes.
    std::string digest = hexDigest(payloadBytes);

    // 15. Rollback and equivocation against the last accepted catalog.
    if (checkpoint) {
        if (checkpoint->environment != environment_ || checkpoint->revision < 1 ||
            checkpoint->revision > maximumRevision || !matches(checkpoint->payloadSHA256, digestPattern))
            throw Error(Error::Case::checkpoint);
        if (payload.revision < checkpoint->revision) throw Error(Error::Case::rollback);
        if (payload.revision == checkpoint->revision && digest != checkpoint->payloadSHA256)
            throw Error(Error::Case::equivocation);
    }

    ManagerCatalogCheckpoint next{environment_, payload.revision, digest};
    return VerifiedManagerCatalog{std::move(payload), std::move(next)};
}
