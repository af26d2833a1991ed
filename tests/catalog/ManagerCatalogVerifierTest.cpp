/*
 * Pins down which signed catalog tokens the verifier accepts and which error a refusal carries. A
 * token is the magic OVCAT1, a base64url payload and a base64url signature, joined by dots; verify
 * checks it against the policy given at construction, the current time and an optional checkpoint,
 * and returns the payload with a new checkpoint. The tables start from a good sample, change one
 * thing, sign the result and compare the error case. Malformed JSON and signatures that are not
 * DER stand apart: their own error types pass through.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/ManagerCatalogVerifier.h"
#include "platform/JSONDecoding.h"
#include "platform/P256.h"
#include "platform/P256Signer.h"
#include "platform/Sha256.h"
#include "service/ManagerBase64URL.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/OutOfRangeSignatures.h"

namespace {

using Case = ManagerCatalogError::Case;
using test_support::CatalogTokenSigner;
using test_support::sampleCatalogPayload;
using test_support::sampleCatalogProduct;

// Matches the issue time in the sample payload, so a verification at this time sits at the start
// of its validity.
constexpr std::int64_t issued = 1'800'000'000;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Changes the first match only. A pattern that is not found fails the test, since the unchanged
// text would otherwise stand in for the variant the row names.
std::string replaced(std::string value, const std::string& from, const std::string& to) {
    auto at = value.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) value.replace(at, from.size(), to);
    return value;
}

// Runs `body` and returns the catalog error it threw, or nothing.
std::optional<Case> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const ManagerCatalogError& error) {
        return error.kind;
    }
    return std::nullopt;
}

class CatalogVerifierTest : public ::testing::Test {
protected:
    CatalogTokenSigner signer;
    ManagerCatalogVerifier verifier{"production", "1.0.0", signer.trustedKeys()};

    std::optional<Case> verifyFailure(const std::string& token, std::int64_t now = issued,
                                      const std::optional<ManagerCatalogCheckpoint>& checkpoint = std::nullopt) {
        return failure([&] { verifier.verify(token, now, checkpoint); });
    }
    std::optional<Case> payloadFailure(const ManagerCatalogPayload& payload) {
        // Signed by hand so that the canonical writer does not refuse first.
        std::string token = signer.token(std::string_view(rawPayload(payload)));
        return verifyFailure(token);
    }
    // The payload's JSON without any of the writer's checks (raw field values).
    static std::string rawPayload(const ManagerCatalogPayload& p) {
        // dump() adds the quotes and escapes quotes, backslashes and control characters, but
        // leaves slashes and non-ASCII text as they are, like the canonical writer. It throws on
        // invalid UTF-8, so a payload with broken text has to be made another way, by editing the
        // finished JSON.
        auto q = [](const std::string& s) { return nlohmann::json(s).dump(); };
        auto a = [&](const std::vector<std::string>& v) {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + q(v[i]);
            return out + "]";
        };
        std::string products;
        for (std::size_t i = 0; i < p.products.size(); ++i) {
            const auto& x = p.products[i];
            products += std::string(i ? "," : "") + "{\"productId\":" + q(x.productId) + ",\"name\":" + q(x.name) +
                        ",\"version\":" + q(x.version) + ",\"platform\":" + q(x.platform) +
                        ",\"architectures\":" + a(x.architectures) + ",\"formats\":" + a(x.formats) +
                        ",\"minimumOSVersion\":" + q(x.minimumOSVersion) + ",\"pagePath\":" + q(x.pagePath) +
                        ",\"visibility\":" + q(x.visibility) + "}";
        }
        // Keys must stand in the canonical writer's order without white space. The verifier
        // refuses another byte form as an encoding error, so a field out of place would make the
        // rows that expect success fail.
        return "{\"schema\":" + std::to_string(p.schema) + ",\"issuer\":" + q(p.issuer) +
               ",\"audience\":" + q(p.audience) + ",\"environment\":" + q(p.environment) +
               ",\"keyId\":" + q(p.keyId) + ",\"revision\":" + std::to_string(p.revision) +
               ",\"issuedAt\":" + std::to_string(p.issuedAt) + ",\"expiresAt\":" + std::to_string(p.expiresAt) +
               ",\"minimumManagerVersion\":" + q(p.minimumManagerVersion) + ",\"products\":[" + products + "]}";
    }
};

TEST(CatalogWire, WritesTheOneCanonicalForm) {
    auto payload = sampleCatalogPayload("k1");
    // Covers the two escapes, for the quote and the backslash, beside accented letters that stay
    // raw UTF-8. The slashes in the page path stay unescaped as well, and the formats set below
    // keep their given order instead of being sorted.
    payload.products[0].name = "Orvanta \"Ünïcode\" \\ Échø";
    payload.products[0].formats = {"VST3", "AU"};
    EXPECT_EQ(text(ManagerCatalogVerifier::wire(payload)),
              "{\"schema\":1,\"issuer\":\"urn:orvanta:catalog\",\"audience\":\"orvanta.manager.catalog\","
              "\"environment\":\"production\",\"keyId\":\"k1\",\"revision\":5,\"issuedAt\":1800000000,"
              "\"expiresAt\":1800086400,\"minimumManagerVersion\":\"1.0.0\",\"products\":[{\"productId\":"
              "\"orvanta.aurora\",\"name\":\"Orvanta \\\"Ünïcode\\\" \\\\ Échø\",\"version\":\"2.4.1\","
              "\"platform\":\"macos\",\"architectures\":[\"arm64\",\"x86_64\"],\"formats\":[\"VST3\",\"AU\"],"
              "\"minimumOSVersion\":\"13.0.0\",\"pagePath\":\"/plugins/aurora-reverb/\",\"visibility\":"
              "\"available\"}]}");
}

TEST_F(CatalogVerifierTest, AcceptsAValidTokenAndReturnsItsCheckpoint) {
    auto payload = sampleCatalogPayload(signer.keyId());
    auto bytes = ManagerCatalogVerifier::wire(payload);
    auto verified = verifier.verify(signer.token(payload), issued, std::nullopt);
    EXPECT_EQ(verified.payload, payload);
    // The checkpoint is what a caller passes to the next verify. Its digest is taken over the
    // payload's bytes, so it does not depend on the signature.
    EXPECT_EQ(verified.checkpoint, (ManagerCatalogCheckpoint{"production", 5, platform::sha256Hex(bytes)}));
}

TEST(CatalogVerifierConstruction, RefusesABadPolicy) {
    // An uncompressed point has 65 bytes: 0x04, then 32 bytes each for X and Y.
    auto key = platform::P256Signer::generate().publicPoint();
    auto shortKey = key;
    shortKey.pop_back();
    auto compressed = key;
    compressed[0] = 0x02;
    auto offCurve = key;
    // Byte 64 is the last of Y. Flipping its lowest bit moves Y by one and leaves X alone, so
    // length and prefix still look right and the curve equation is what fails.
    offCurve[64] ^= 1;
    std::map<std::string, std::vector<std::uint8_t>> nine;
    // Gives k0 to k8. Removing k8 leaves eight, the largest number the verifier takes.
    for (int i = 0; i < 9; ++i) nine["k" + std::to_string(i)] = key;
    auto eight = nine;
    eight.erase("k8");
    struct Row {
        const char* label;
        std::string environment;
        std::string version;
        std::map<std::string, std::vector<std::uint8_t>> keys;
        std::optional<Case> expected;
    };
    // A wrong environment, version or number of keys is a policy error, while a fault in one key
    // or its id is untrustedKey. The pairs around a limit are eight and nine keys, and ids of 64
    // and 65 characters. The version with a line feed guards against a match that accepts a final
    // newline.
    const std::vector<Row> rows = {
        {"production", "production", "1.0.0", {{"k", key}}, std::nullopt},
        {"development", "development", "9999.9999.9999", {{"k", key}}, std::nullopt},
        {"eight keys", "production", "1.0.0", eight, std::nullopt},
        {"staging", "staging", "1.0.0", {{"k", key}}, Case::policy},
        {"two-part version", "production", "1.0", {{"k", key}}, Case::policy},
        {"leading zero", "production", "1.01.0", {{"k", key}}, Case::policy},
        {"version with line feed", "production", "1.0.0\n", {{"k", key}}, Case::policy},
        {"no keys", "production", "1.0.0", {}, Case::policy},
        {"nine keys", "production", "1.0.0", nine, Case::policy},
        {"64-byte key", "production", "1.0.0", {{"k", shortKey}}, Case::untrustedKey},
        {"compressed prefix", "production", "1.0.0", {{"k", compressed}}, Case::untrustedKey},
        {"point off the curve", "production", "1.0.0", {{"k", offCurve}}, Case::untrustedKey},
        {"65-character key id", "production", "1.0.0", {{std::string(65, 'a'), key}}, Case::untrustedKey},
        {"64-character key id", "production", "1.0.0", {{std::string(64, 'a'), key}}, std::nullopt},
        {"key id with a dot", "production", "1.0.0", {{"k.1", key}}, Case::untrustedKey},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failure([&] { ManagerCatalogVerifier(row.environment, row.version, row.keys); }), row.expected)
            << row.label;
}

// Each refusal reached by the cheapest input that reaches it.
TEST_F(CatalogVerifierTest, EveryRefusalHasItsOwnCase) {
    auto good = sampleCatalogPayload(signer.keyId());
    auto withPayload = [&](const std::function<void(ManagerCatalogPayload&)>& change) {
        auto payload = good;
        change(payload);
        return signer.token(std::string_view(rawPayload(payload)));
    };
    // Uses the trusted key id with another key, so the lookup succeeds and the signature check is
    // what refuses.
    CatalogTokenSigner stranger(signer.keyId());
    ManagerCatalogCheckpoint checkpoint{"production", 5, platform::sha256Hex(ManagerCatalogVerifier::wire(good))};
    struct Row {
        Case expected;
        std::string token;
        std::int64_t now;
        std::optional<ManagerCatalogCheckpoint> checkpoint;
    };
    // The clock of -1 is paired with the token x to show that policy is judged before the token is
    // read. The checkpoint holds revision 5: revision 4 is a rollback, and revision 5 with another
    // product version has a different digest and is an equivocation. In the last row the token is
    // good and the checkpoint belongs to another environment.
    const std::vector<Row> rows = {
        {Case::policy, "x", -1, std::nullopt},
        {Case::schema, withPayload([](auto& p) { p.schema = 2; }), issued, std::nullopt},
        {Case::product, withPayload([](auto& p) { p.products[0].platform = "linux"; }), issued, std::nullopt},
        {Case::encoding, "OVCAT1.x", issued, std::nullopt},
        {Case::signature, stranger.token(good), issued, std::nullopt},
        {Case::untrustedKey, withPayload([](auto& p) { p.keyId = "other"; }), issued, std::nullopt},
        {Case::environment, withPayload([](auto& p) { p.environment = "development"; }), issued, std::nullopt},
        {Case::expiredOrFuture, signer.token(good), good.expiresAt, std::nullopt},
        {Case::managerUpdateRequired, withPayload([](auto& p) { p.minimumManagerVersion = "1.0.1"; }), issued,
         std::nullopt},
        {Case::rollback, withPayload([](auto& p) { p.revision = 4; }), issued, checkpoint},
        {Case::equivocation, withPayload([](auto& p) { p.products[0].version = "2.4.2"; }), issued, checkpoint},
        {Case::checkpoint, signer.token(good), issued, ManagerCatalogCheckpoint{"development", 5, checkpoint.payloadSHA256}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(verifyFailure(row.token, row.now, row.checkpoint), row.expected)
            << ManagerCatalogError(row.expected).what();
}

TEST_F(CatalogVerifierTest, PolicyBoundsComeBeforeAnyWorkOnTheToken) {
    std::string valid = signer.token(sampleCatalogPayload(signer.keyId()));
    EXPECT_EQ(verifyFailure(valid, -1), Case::policy);
    // The bound is 253402300800, the first second of year 10000, less the same 300 seconds that
    // the time window allows a clock to lag behind the issue time.
    EXPECT_EQ(verifyFailure(valid, 253402300500), Case::policy);
    // The last second passes the bound and is then judged by the window.
    EXPECT_EQ(verifyFailure(valid, 253402300499), Case::expiredOrFuture);
    // The length limit is 393216 characters. One more is a policy error, while a text of exactly
    // that length is read and then refused for its form.
    EXPECT_EQ(verifyFailure(std::string(393217, '.')), Case::policy);
    EXPECT_EQ(verifyFailure(std::string(393216, '.')), Case::encoding);
}

TEST_F(CatalogVerifierTest, RefusesMalformedTokenText) {
    std::string valid = signer.token(sampleCatalogPayload(signer.keyId()));
    auto first = valid.find('.');
    auto second = valid.find('.', first + 1);
    std::string segment = valid.substr(first + 1, second - first - 1);
    std::string signature = valid.substr(second + 1);
    // 262145 bytes become 349527 characters, which is below the 393216 allowed for a whole token.
    // The row therefore reaches the payload's own limit and not the one on the token's length.
    std::string oversized = ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(262145, 'a'));
    // The rows alter the token's frame and end as encoding errors before the signature matters.
    // The 81 signature bytes are not valid DER either, but the limit of 80 is judged first, or the
    // DER error would escape instead.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"two segments", "OVCAT1." + segment},
        {"four segments", valid + ".x"},
        {"empty payload segment", "OVCAT1.." + signature},
        {"empty signature segment", "OVCAT1." + segment + "."},
        {"other magic", "OVCAT2." + segment + "." + signature},
        {"lower-case magic", "ovcat1." + segment + "." + signature},
        {"padded payload", "OVCAT1." + segment + "=." + signature},
        {"standard alphabet", "OVCAT1." + segment + "+." + signature},
        {"payload over its limit", "OVCAT1." + oversized + "." + signature},
        {"signature over 80 bytes", "OVCAT1." + segment + "." +
                                        ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(81, 0x30))},
    };
    for (const auto& [label, token] : rows) EXPECT_EQ(verifyFailure(token), Case::encoding) << label;
}

TEST_F(CatalogVerifierTest, RefusesANonCanonicalSegmentOfTheSameBytes) {
    // Unused low bits in the last character decode to the same bytes; only
    // the canonical text is accepted, though it is what the signature covers.
    auto bytes = ManagerCatalogVerifier::wire(sampleCatalogPayload(signer.keyId()));
    while (bytes.size() % 3 != 1) bytes.push_back(' ');
    // One byte is left over after the groups of three, and it takes two characters: 12 bits for 8,
    // so the last character has four unused low bits. Canonical text sets them to zero.
    std::string segment = ManagerBase64URL::encodeURL(bytes);
    std::string variant = segment;
    // Adds one to those unused bits. If the padding ended in a space (0x20) the last character is
    // A and becomes B; if the payload needed no padding its closing brace (0x7D) gives Q, which
    // becomes R.
    variant.back() = variant.back() == 'Q' ? 'R' : static_cast<char>(variant.back() + 1);
    // tokenForSegment signs the text it is given, so the signature is valid for the changed
    // segment.
    EXPECT_EQ(verifyFailure(signer.tokenForSegment(variant)), Case::encoding);
}

// Each variant decodes to exactly the canonical payload's values and carries
// a valid signature; only its byte form differs.
TEST_F(CatalogVerifierTest, RefusesAValidlySignedPayloadInAnyOtherByteForm) {
    auto payload = sampleCatalogPayload(signer.keyId());
    std::string canonical = text(ManagerCatalogVerifier::wire(payload));
    // The decoder lets these through: it ignores unknown keys and takes the last of two equal
    // ones, so schema 2 followed by schema 1 reads as 1. The refusal must therefore rest on the
    // received bytes and not on the decoded values.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"space after a colon", replaced(canonical, "\"schema\":1", "\"schema\": 1")},
        {"escaped slash", replaced(canonical, "/plugins/aurora-reverb/", "\\/plugins/aurora-reverb/")},
        {"keys in another order", replaced(canonical, "\"schema\":1,\"issuer\":\"urn:orvanta:catalog\"",
                                           "\"issuer\":\"urn:orvanta:catalog\",\"schema\":1")},
        {"extra key", replaced(canonical, "\"schema\":1,", "\"schema\":1,\"note\":\"x\",")},
        {"duplicate key", replaced(canonical, "\"schema\":1,", "\"schema\":2,\"schema\":1,")},
        {"unicode escape", replaced(canonical, "Orvanta Aurora", "Orvanta \\u0041urora")},
        {"leading white space", " " + canonical},
        {"trailing line feed", canonical + "\n"},
        {"product keys in another order",
         replaced(canonical, "\"version\":\"2.4.1\",\"platform\":\"macos\"", "\"platform\":\"macos\",\"version\":\"2.4.1\"")},
    };
    for (const auto& [label, variant] : rows) {
        // Makes sure that the row still tests what it claims: if the variant decoded to other
        // values, an encoding error could have another cause.
        ASSERT_EQ(ManagerCatalogPayload::fromJSON(std::span(reinterpret_cast<const std::uint8_t*>(variant.data()),
                                                            variant.size())),
                  payload)
            << label;
        EXPECT_EQ(verifyFailure(signer.token(std::string_view(variant))), Case::encoding) << label;
    }
    // The same way of signing with the unchanged text passes, so the refusals above are not caused
    // by signing raw text.
    EXPECT_EQ(verifyFailure(signer.token(std::string_view(canonical))), std::nullopt);
}

TEST_F(CatalogVerifierTest, APayloadThatDoesNotDecodePassesTheDecodersErrorThrough) {
    std::string canonical = text(ManagerCatalogVerifier::wire(sampleCatalogPayload(signer.keyId())));
    // 5.0 and 5e0 have the value five but are not written as integers. 9223372036854775808 is 2 to
    // the 63rd, one above the largest signed 64-bit value. In the invalid UTF-8 row 0xC3 opens a
    // two-byte sequence and 0x28 does not continue it.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"not JSON", "catalog"},
        {"an array", "[]"},
        {"missing key", replaced(canonical, "\"schema\":1,", "")},
        {"string for integer", replaced(canonical, "\"revision\":5", "\"revision\":\"5\"")},
        {"fraction", replaced(canonical, "\"revision\":5", "\"revision\":5.0")},
        {"exponent", replaced(canonical, "\"revision\":5", "\"revision\":5e0")},
        {"beyond 64 bits", replaced(canonical, "\"revision\":5", "\"revision\":99999999999999999999")},
        {"beyond signed 64 bits", replaced(canonical, "\"revision\":5", "\"revision\":9223372036854775808")},
        {"leading zero", replaced(canonical, "\"revision\":5", "\"revision\":05")},
        {"null name", replaced(canonical, "\"name\":\"Orvanta Aurora\"", "\"name\":null")},
        {"number in formats", replaced(canonical, "\"AAX\"]", "3]")},
        {"invalid UTF-8", replaced(canonical, "Aurora", "Aur\xC3\x28ra")},
    };
    for (const auto& [label, variant] : rows) {
        std::string token = signer.token(std::string_view(variant));
        // Decoding has to come before the signature check, because the key id that selects the key
        // is inside the payload. A caller of verify therefore has to expect the decoder's error
        // type beside ManagerCatalogError.
        EXPECT_THROW(verifier.verify(token, issued, std::nullopt), platform::JSONDecodingError) << label;
    }
}

TEST_F(CatalogVerifierTest, ASignatureThatIsNotDERPassesItsOwnErrorThrough) {
    std::string valid = signer.token(sampleCatalogPayload(signer.keyId()));
    std::string prefix = valid.substr(0, valid.rfind('.') + 1);
    // AAAA is valid base64url for three zero bytes, which is not a DER sequence. The caller has to
    // be ready for this error type as well.
    EXPECT_THROW(verifier.verify(prefix + "AAAA", issued, std::nullopt), platform::P256SignatureEncodingError);
    // A well-formed signature of other bytes is a plain refusal.
    auto other = platform::P256Signer::generate().sign(std::string("other"));
    EXPECT_EQ(verifyFailure(prefix + ManagerBase64URL::encodeURL(other)), Case::signature);
}

TEST_F(CatalogVerifierTest, AWellFormedSignatureOutOfRangeIsARefusedSignature) {
    std::string valid = signer.token(sampleCatalogPayload(signer.keyId()));
    const std::size_t dot = valid.rfind('.');
    const auto der = ManagerBase64URL::decodeURL(valid.substr(dot + 1), 80);
    // These are readable as DER, so they count as a refused signature and not as the encoding
    // error of the test above.
    for (const auto& [label, bytes] : test_support::outOfRangeSignatures(der))
        EXPECT_EQ(verifyFailure(valid.substr(0, dot + 1) + ManagerBase64URL::encodeURL(bytes)), Case::signature)
            << label;
}

TEST_F(CatalogVerifierTest, PayloadRules) {
    auto good = sampleCatalogPayload(signer.keyId());
    auto many = [&](std::size_t count) {
        auto payload = good;
        payload.products.clear();
        for (std::size_t i = 0; i < count; ++i) payload.products.push_back(sampleCatalogProduct("p" + std::to_string(i)));
        return payload;
    };
    struct Row {
        const char* label;
        std::function<void(ManagerCatalogPayload&)> change;
        std::optional<Case> expected;
    };
    // Limits are tested on both sides: 2147483647 is 2 to the 31st less one, and 2592000 is 30
    // times 86400. The year 10000 row has a lifetime of just 800 seconds, so it is the absolute
    // bound that refuses it. An environment outside the known two is a schema error here, while
    // the known one that is not the verifier's gets the environment case.
    const std::vector<Row> rows = {
        {"issuer", [](auto& p) { p.issuer = "urn:orvanta:other"; }, Case::schema},
        {"audience", [](auto& p) { p.audience = "orvanta.manager"; }, Case::schema},
        {"environment", [](auto& p) { p.environment = "staging"; }, Case::schema},
        {"key id", [](auto& p) { p.keyId = "key/1"; }, Case::schema},
        {"revision 0", [](auto& p) { p.revision = 0; }, Case::schema},
        {"revision 2147483647", [](auto& p) { p.revision = 2147483647; }, std::nullopt},
        {"revision 2147483648", [](auto& p) { p.revision = 2147483648; }, Case::schema},
        {"issuedAt -1", [](auto& p) { p.issuedAt = -1; }, Case::schema},
        {"lifetime of 30 days", [](auto& p) { p.expiresAt = p.issuedAt + 2592000; }, std::nullopt},
        {"lifetime one second longer", [](auto& p) { p.expiresAt = p.issuedAt + 2592001; }, Case::schema},
        {"expiry at issue", [](auto& p) { p.expiresAt = p.issuedAt; }, Case::schema},
        {"expiry in year 10000", [](auto& p) { p.issuedAt = 253402300000; p.expiresAt = 253402300800; }, Case::schema},
        {"extreme expiry", [](auto& p) { p.expiresAt = INT64_MAX; }, Case::schema},
        {"minimum manager version", [](auto& p) { p.minimumManagerVersion = "1.0"; }, Case::schema},
        {"no products", [&](auto& p) { p = many(0); }, Case::schema},
        {"256 products", [&](auto& p) { p = many(256); }, std::nullopt},
        {"257 products", [&](auto& p) { p = many(257); }, Case::schema},
        {"duplicate ids", [&](auto& p) { p = many(2); p.products[1].productId = p.products[0].productId; }, Case::schema},
        // The count and ids are judged before any product.
        {"bad product among duplicates",
         [&](auto& p) { p = many(2); p.products[1] = p.products[0]; p.products[1].platform = "x"; }, Case::schema},
    };
    for (const auto& row : rows) {
        auto payload = good;
        row.change(payload);
        EXPECT_EQ(payloadFailure(payload), row.expected) << row.label;
    }
}

TEST_F(CatalogVerifierTest, ProductRules) {
    struct Row {
        const char* label;
        std::function<void(ManagerCatalogProduct&)> change;
        std::optional<Case> expected;
    };
    const std::string rlo = "\u202E";
    // The name prefix has 8 bytes, so 172 more letters reach the limit of 180 and 173 pass it. For
    // the id the limit of 64 covers the part after its prefix. Spaces inside a name are allowed,
    // but a trailing one is not, whether plain, no-break or ideographic. Lists of formats may come
    // in another order but may not repeat an entry.
    const std::vector<Row> rows = {
        {"upper-case id", [](auto& p) { p.productId = "orvanta.Aurora"; }, Case::product},
        {"id of 65 characters", [](auto& p) { p.productId = "orvanta." + std::string(65, 'a'); }, Case::product},
        {"id of 64 characters", [](auto& p) { p.productId = "orvanta." + std::string(64, 'a'); }, std::nullopt},
        {"prefix alone", [](auto& p) { p.name = "Orvanta "; }, Case::product},
        {"prefix and a combining mark", [](auto& p) { p.name = "Orvanta \u0301"; }, Case::product},
        {"lower-case prefix", [](auto& p) { p.name = "orvanta Aurora"; }, Case::product},
        {"180 bytes", [](auto& p) { p.name = "Orvanta " + std::string(172, 'A'); }, std::nullopt},
        {"181 bytes", [](auto& p) { p.name = "Orvanta " + std::string(173, 'A'); }, Case::product},
        {"180 bytes of two-byte letters", [](auto& p) {
             // 86 letters of two bytes and the 8 bytes of the prefix make 180 bytes in 94
             // characters, which shows that the limit counts bytes.
             p.name = "Orvanta ";
             for (int i = 0; i < 86; ++i) p.name += "é";
         }, std::nullopt},
        {"trailing space", [](auto& p) { p.name = "Orvanta Aurora "; }, Case::product},
        {"trailing no-break space", [](auto& p) { p.name = "Orvanta Aurora\u00A0"; }, Case::product},
        {"trailing ideographic space", [](auto& p) { p.name = "Orvanta Aurora\u3000"; }, Case::product},
        {"inner spaces", [](auto& p) { p.name = "Orvanta  Aurora  Verb"; }, std::nullopt},
        {"non-ASCII letters", [](auto& p) { p.name = "Orvanta Ação Ñandú 雪"; }, std::nullopt},
        {"tab", [](auto& p) { p.name = "Orvanta Au\trora"; }, Case::product},
        {"NUL", [](auto& p) { p.name = std::string("Orvanta Au\0rora", 15); }, Case::product},
        {"DEL", [](auto& p) { p.name = "Orvanta Au\x7Frora"; }, Case::product},
        {"C1 control", [](auto& p) { p.name = "Orvanta Au\u0085rora"; }, Case::product},
        {"line separator", [](auto& p) { p.name = "Orvanta Au\u2028rora"; }, Case::product},
        {"right-to-left override", [&](auto& p) { p.name = "Orvanta " + rlo + "aroruA"; }, Case::product},
        {"left-to-right isolate", [](auto& p) { p.name = "Orvanta \u2066Aurora"; }, Case::product},
        {"byte-order mark", [](auto& p) { p.name = "Orvanta Aur\uFEFFora"; }, Case::product},
        {"version with leading zero", [](auto& p) { p.version = "02.4.1"; }, Case::product},
        {"version of five digits", [](auto& p) { p.version = "10000.0.0"; }, Case::product},
        {"version with line feed", [](auto& p) { p.version = "2.4.1\n"; }, Case::product},
        {"platform", [](auto& p) { p.platform = "macOS"; }, Case::product},
        {"minimum OS version", [](auto& p) { p.minimumOSVersion = "13"; }, Case::product},
        {"empty architectures", [](auto& p) { p.architectures = {}; }, Case::product},
        {"unknown architecture", [](auto& p) { p.architectures = {"ppc"}; }, Case::product},
        {"duplicate formats", [](auto& p) { p.formats = {"AU", "AU"}; }, Case::product},
        {"formats in another order", [](auto& p) { p.formats = {"AAX", "AU"}; }, std::nullopt},
        {"unknown format", [](auto& p) { p.formats = {"CLAP"}; }, Case::product},
        {"page path without trailing slash", [](auto& p) { p.pagePath = "/plugins/aurora"; }, Case::product},
        {"page path with double hyphen", [](auto& p) { p.pagePath = "/plugins/aurora--reverb/"; }, Case::product},
        {"page path climbing", [](auto& p) { p.pagePath = "/plugins/../admin/"; }, Case::product},
        {"page path with line feed", [](auto& p) { p.pagePath = "/plugins/aurora/\n"; }, Case::product},
        {"visibility", [](auto& p) { p.visibility = "hidden"; }, Case::product},
        {"retired", [](auto& p) { p.visibility = "retired"; }, std::nullopt},
    };
    for (const auto& row : rows) {
        auto payload = sampleCatalogPayload(signer.keyId());
        row.change(payload.products[0]);
        EXPECT_EQ(payloadFailure(payload), row.expected) << row.label;
    }
}

TEST_F(CatalogVerifierTest, TimeWindow) {
    auto payload = sampleCatalogPayload(signer.keyId());
    std::string token = signer.token(payload);
    // The window opens 300 seconds before the issue time and closes at the expiry, which is itself
    // outside. With the sample's times 1799999700 and 1800086399 pass, while 1799999699 and
    // 1800086400 do not.
    const std::vector<std::pair<std::int64_t, std::optional<Case>>> rows = {
        {issued - 301, Case::expiredOrFuture},
        {issued - 300, std::nullopt},
        {issued, std::nullopt},
        {payload.expiresAt - 1, std::nullopt},
        {payload.expiresAt, Case::expiredOrFuture},
        {0, Case::expiredOrFuture},
    };
    for (const auto& [now, expected] : rows) EXPECT_EQ(verifyFailure(token, now), expected) << now;
}

TEST_F(CatalogVerifierTest, ManagerVersionsCompareAsNumbers) {
    struct Row {
        std::string minimum;
        std::string manager;
        std::optional<Case> expected;
    };
    // Compared as text 1.9.9 would beat 1.10.0, so the first two rows fail if the parts are not
    // read as numbers. In the last row 9999 against 999 decides, whatever the later parts hold. An
    // equal version is enough to run the catalog.
    const std::vector<Row> rows = {
        {"1.10.0", "1.9.9", Case::managerUpdateRequired},
        {"1.9.9", "1.10.0", std::nullopt},
        {"2.0.0", "2.0.0", std::nullopt},
        {"2.0.1", "2.0.0", Case::managerUpdateRequired},
        {"0.0.0", "0.0.0", std::nullopt},
        {"9999.0.0", "999.9999.9999", Case::managerUpdateRequired},
    };
    for (const auto& row : rows) {
        auto payload = sampleCatalogPayload(signer.keyId());
        payload.minimumManagerVersion = row.minimum;
        ManagerCatalogVerifier running("production", row.manager, signer.trustedKeys());
        EXPECT_EQ(failure([&] { running.verify(signer.token(payload), issued, std::nullopt); }), row.expected)
            << row.minimum << " on " << row.manager;
    }
}

TEST_F(CatalogVerifierTest, CheckpointRefusesRollbackAndEquivocation) {
    auto accepted = sampleCatalogPayload(signer.keyId(), 5);
    std::string digest = platform::sha256Hex(ManagerCatalogVerifier::wire(accepted));
    ManagerCatalogCheckpoint checkpoint{"production", 5, digest};
    auto other = accepted;
    other.products[0].name = "Orvanta Aurora II";
    struct Row {
        const char* label;
        ManagerCatalogPayload payload;
        ManagerCatalogCheckpoint checkpoint;
        std::optional<Case> expected;
    };
    auto revised = [&](ManagerCatalogPayload payload, std::int64_t revision) {
        payload.revision = revision;
        return payload;
    };
    auto upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    // The digest matters at an equal revision: other content at 5 is an equivocation but at 6 an
    // ordinary update. A malformed checkpoint is refused even with a good token. The digest with a
    // line feed has 63 hex digits plus the newline, so its length of 64 is right and the
    // characters have to be checked.
    const std::vector<Row> rows = {
        {"older revision", revised(accepted, 4), checkpoint, Case::rollback},
        {"same catalog again", accepted, checkpoint, std::nullopt},
        {"same revision, other content", other, checkpoint, Case::equivocation},
        {"newer revision, any content", revised(other, 6), checkpoint, std::nullopt},
        {"checkpoint of another environment", accepted, {"development", 5, digest}, Case::checkpoint},
        {"checkpoint revision 0", accepted, {"production", 0, digest}, Case::checkpoint},
        {"checkpoint revision too high", accepted, {"production", 2147483648, digest}, Case::checkpoint},
        {"upper-case digest", accepted, {"production", 5, upper}, Case::checkpoint},
        {"short digest", accepted, {"production", 5, digest.substr(1)}, Case::checkpoint},
        {"digest with line feed", accepted, {"production", 5, digest.substr(1) + "\n"}, Case::checkpoint},
    };
    for (const auto& row : rows)
        EXPECT_EQ(verifyFailure(signer.token(row.payload), issued, row.checkpoint), row.expected) << row.label;

    // After an update the returned checkpoint carries the new revision and digest. A caller that
    // kept the old one would go on admitting other catalogs of revision 6.
    auto result = verifier.verify(signer.token(revised(other, 6)), issued, checkpoint);
    EXPECT_EQ(result.checkpoint.revision, 6);
    EXPECT_EQ(result.checkpoint.payloadSHA256, platform::sha256Hex(ManagerCatalogVerifier::wire(revised(other, 6))));
}

TEST_F(CatalogVerifierTest, ADevelopmentVerifierRefusesProductionCatalogs) {
    // Trusts the same keys as the production verifier, so the environment is the one thing that
    // separates the two.
    ManagerCatalogVerifier development("development", "1.0.0", signer.trustedKeys());
    auto payload = sampleCatalogPayload(signer.keyId());
    EXPECT_EQ(failure([&] { development.verify(signer.token(payload), issued, std::nullopt); }), Case::environment);
    payload.environment = "development";
    EXPECT_NO_THROW(development.verify(signer.token(payload), issued, std::nullopt));
}

}  // namespace
