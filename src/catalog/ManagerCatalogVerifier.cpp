#include "catalog/ManagerCatalogVerifier.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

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

// The quoted string, appended to `out`.
void quote(std::string& out, std::string_view value) {
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '"' && value[at] != '\\') continue;
        out.append(value.substr(start, at - start));
        out.push_back('\\');
        start = at;
    }
    out.append(value.substr(start));
    out.push_back('"');
}

// The text before a member's value, then the value quoted, appended to `out`.
void quotedMember(std::string& out, std::string_view before, std::string_view value) {
    out += before;
    quote(out, value);
}

// The string array, appended to `out`.
void array(std::string& out, const std::vector<std::string>& values) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        quote(out, values[i]);
    }
    out.push_back(']');
}

template <std::size_t count>
bool list(const std::vector<std::string>& values, const std::array<std::string_view, count>& allowed) {
    if (values.empty() || values.size() > allowed.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::find(allowed.begin(), allowed.end(), values[i]) == allowed.end()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (values[j] == values[i]) return false;
    }
    return true;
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
    // Code points of valid UTF-8 (characterCount has checked validity).
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    int32_t offset = 0;
    UChar32 c = 0;
    bool first = true;
    while (offset < length) {
        U8_NEXT(bytes, offset, length, c);
        if (first && whiteSpaceOrNewline(c)) return false;
        first = false;
        if (forbiddenInName(c)) return false;
    }
    return !whiteSpaceOrNewline(c);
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
        try {
            publicKeys_.emplace(id, platform::P256::PublicKey(key));
        } catch (const platform::P256::InvalidKey&) {
            throw Error(Error::Case::untrustedKey);
        }
    }
    environment_ = std::move(environment);
    managerVersion_ = std::move(managerVersion);
    trustedKeys_ = std::move(trustedKeys);
}

namespace {

// productWire's checks and text, appended to `out`.
void appendProduct(std::string& out, const ManagerCatalogProduct& product) {
    static constexpr std::array<std::string_view, 2> architectures = {"arm64", "x86_64"};
    static constexpr std::array<std::string_view, 3> formats = {"AU", "VST3", "AAX"};
    auto fail = [] { return Error(Error::Case::product); };
    if (!matches(product.productId, productIdPattern)) throw fail();
    if (!validName(product.name)) throw fail();
    if (!version(product.version)) throw fail();
    if (product.platform != "macos") throw fail();
    if (!version(product.minimumOSVersion)) throw fail();
    if (!list(product.architectures, architectures)) throw fail();
    if (!list(product.formats, formats)) throw fail();
    if (!matches(product.pagePath, pagePathPattern)) throw fail();
    if (product.visibility != "coming-soon" && product.visibility != "available" && product.visibility != "retired")
        throw fail();
    quotedMember(out, "{\"productId\":", product.productId);
    quotedMember(out, ",\"name\":", product.name);
    quotedMember(out, ",\"version\":", product.version);
    quotedMember(out, ",\"platform\":", product.platform);
    out += ",\"architectures\":";
    array(out, product.architectures);
    out += ",\"formats\":";
    array(out, product.formats);
    quotedMember(out, ",\"minimumOSVersion\":", product.minimumOSVersion);
    quotedMember(out, ",\"pagePath\":", product.pagePath);
    quotedMember(out, ",\"visibility\":", product.visibility);
    out.push_back('}');
}

}  // namespace

std::string ManagerCatalogVerifier::productWire(const ManagerCatalogProduct& product) {
    std::string out;
    appendProduct(out, product);
    return out;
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
    std::vector<std::string_view> ids;
    ids.reserve(payload.products.size());
    for (const auto& product : payload.products) ids.push_back(product.productId);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) throw fail();

    std::string text;
    text.reserve(512 + payload.products.size() * 384);
    quotedMember(text, "{\"schema\":1,\"issuer\":", payload.issuer);
    quotedMember(text, ",\"audience\":", payload.audience);
    quotedMember(text, ",\"environment\":", payload.environment);
    quotedMember(text, ",\"keyId\":", payload.keyId);
    text += ",\"revision\":" + std::to_string(payload.revision);
    text += ",\"issuedAt\":" + std::to_string(payload.issuedAt);
    text += ",\"expiresAt\":" + std::to_string(payload.expiresAt);
    quotedMember(text, ",\"minimumManagerVersion\":", payload.minimumManagerVersion);
    text += ",\"products\":[";
    for (std::size_t i = 0; i < payload.products.size(); ++i) {
        if (i > 0) text.push_back(',');
        appendProduct(text, payload.products[i]);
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

    // 9. The key was built and proven at construction.
    const platform::P256::PublicKey& publicKey = publicKeys_.find(key->first)->second;

    // 10. Signature bytes; a non-DER value passes through as its own error.
    Bytes signature = decode(pieces[2], maximumSignatureBytes);
    if (!platform::P256::validSignatureEncoding(signature)) throw platform::P256SignatureEncodingError();

    // 11. The signed message is the text as carried, not the decoded bytes.
    auto bytesOf = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    if (!publicKey.verify({bytesOf(magic), bytesOf("."), bytesOf(pieces[1])}, signature))
        throw Error(Error::Case::signature);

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
