/*
 * Signs sample update manifests and checks which ones the verifier accepts, which it refuses, and
 * with which error. A typical case builds a JSON payload around a fixed time, changes it, signs it
 * and passes the envelope to `verify` with a time and a manager version. Broken rules and
 * signatures that do not hold give one `manifest` error, while unreadable text gives the decoders'
 * own errors. Target rules skip the envelope and go straight to `validTarget`. The last test
 * covers how a verifier obtains its key.
 */
#include <gtest/gtest.h>

#include <BuildKeys.h>

#include <functional>
#include <limits>

#include "platform/JSONDecoding.h"
#include "platform/P256.h"
#include "service/ManagerBase64URL.h"
#include "support/ManifestSigner.h"
#include "support/OutOfRangeSignatures.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

using nlohmann::json;
using test_support::ManifestSigner;
using test_support::outOfRangeSignatures;
using test_support::samplePayload;
using test_support::sampleRelease;
using test_support::sampleTarget;

// Passed to `verify` in place of the system clock, so the time limits can be tested to the second.
constexpr std::int64_t now = 1765000000;
// 90 days in seconds: 90 * 86400 = 7776000.
constexpr std::int64_t longest = 7776000;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
// Compared by value, because catching a `PluginUpdateError` alone would not show that its case is
// `manifest`.
const PluginUpdateError manifestError{PluginUpdateError::Case::manifest};

// One row of a rule table. The two trailing members have defaults, so a row spells them out just
// when it tests the manager version or the time of the check.
struct Rule {
    std::string name;
    // Edits the payload in place before it is signed. It must leave every field decodable, since a
    // decoding error counts as a failure in `check`.
    std::function<void(json&)> change;
    bool passes;
    std::string managerVersion = "1.0.0";
    std::int64_t at = now;
};

// "é" written as "e" and a combining acute accent: one character, three bytes.
std::string accented(std::size_t count) {
    // Separates a count of characters from a count of bytes or code points: accented(109) is 109
    // characters, 218 code points and 327 bytes.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "e\xcc\x81";
    return out;
}

// Both helpers return references into `payload`, so assigning through them edits the document
// itself. A reference is not to be kept across a `push_back` on the array that holds it, which may
// move the elements.
json& release0(json& payload) { return payload["releases"][0]; }
json& target0(json& payload) { return payload["releases"][0]["targets"][0]; }

// The first release with two VST3 targets named `first` and `second`.
void twoTargets(json& payload, const std::string& first, const std::string& second) {
    // Copied before the path is changed, so the two targets differ in `path` alone and a refusal
    // comes from comparing the paths.
    json other = target0(payload);
    target0(payload)["path"] = "/Library/Audio/Plug-Ins/VST3/" + first + ".vst3";
    other["path"] = "/Library/Audio/Plug-Ins/VST3/" + second + ".vst3";
    release0(payload)["targets"].push_back(other);
}

// The framework builds a new fixture for each test, so no test depends on a signer or verifier
// that another one used.
class PluginUpdateVerifierTest : public ::testing::Test {
protected:
    // Must stay declared before `verifier`: members are initialised in declaration order, and the
    // verifier's key is read from this signer.
    ManifestSigner signer;
    PluginUpdateVerifier verifier{signer.point()};

    // Runs each row against its own signed payload. Failures are recorded without stopping, so one
    // run reports all the rows that go wrong, each by its name.
    void check(const std::vector<Rule>& rules) {
        for (const auto& rule : rules) {
            // Built anew for each row, so a change made by one row cannot leak into the next.
            json payload = samplePayload(now);
            rule.change(payload);
            // Signed after the change. With the order reversed, each changed payload would fail on
            // its signature and the rules would not be reached.
            auto envelope = signer.envelopeFor(payload);
            if (rule.passes) {
                EXPECT_NO_THROW(verifier.verify(envelope, rule.at, rule.managerVersion)) << rule.name;
                continue;
            }
            // Written out by hand because `EXPECT_THROW` checks the type of an exception but not
            // its value.
            try {
                verifier.verify(envelope, rule.at, rule.managerVersion);
                ADD_FAILURE() << rule.name << ": accepted";
            } catch (const PluginUpdateError& error) {
                EXPECT_EQ(error, manifestError) << rule.name;
            } catch (const std::exception& error) {
                // Catches other exceptions, such as a JSON decoding error, so that a row refused
                // for the wrong reason fails under its own name and the remaining rows still run.
                ADD_FAILURE() << rule.name << ": " << error.what();
            }
        }
    }
};

TEST_F(PluginUpdateVerifierTest, ReturnsTheSignedPayloadUnchanged) {
    // Two releases of three targets, so that the counts below would show a release or target lost
    // on the way.
    json payload = samplePayload(now, 2, 3);
    auto verified = verifier.verify(signer.envelopeFor(payload), now, "1.0.0");
    // Decoding the same text directly gives the expected value: verification must hand back what
    // was signed, with nothing added, dropped or normalised.
    EXPECT_EQ(verified, PluginUpdatePayload::decode(payload.dump()));
    EXPECT_EQ(verified.releases.size(), 2u);
    EXPECT_EQ(verified.releases[1].targets.size(), 3u);

    // Any JSON form of the payload is verified as received: spacing and key
    // order are not re-encoded.
    std::string spaced = "  " + payload.dump(4) + "\n";
    // The signature here covers the spaced text. A verifier that parsed the payload and dumped it
    // again before checking would see different bytes and refuse it.
    EXPECT_EQ(verifier.verify(signer.envelope(std::string_view(spaced)), now, "1.0.0"), verified);
    // Every release of the reply is offered, whatever allowedReleaseIds says.
    auto reply = PluginUpdateReply::decode(signer.reply(payload));
    EXPECT_EQ(verifier.verify(reply.manifest, now, "1.0.0").releases.size(), 2u);
}

TEST_F(PluginUpdateVerifierTest, RefusesSignaturesThatDoNotHold) {
    // Kept as text, not as JSON, so that the exact bytes that were signed can be signed in another
    // way or altered below.
    std::string payload = samplePayload(now).dump();
    auto good = signer.envelope(std::string_view(payload));

    // Handles `PluginUpdateError` alone. An encoding error from a case below leaves the lambda and
    // fails the test, which keeps "does not hold" apart from "cannot be read".
    auto expectManifest = [&](const PluginUpdateEnvelope& envelope, const PluginUpdateVerifier& by, const char* name) {
        try {
            by.verify(envelope, now, "1.0.0");
            ADD_FAILURE() << name << ": accepted";
        } catch (const PluginUpdateError& error) {
            EXPECT_EQ(error, manifestError) << name;
        }
    };
    // Signed over the bare payload: the same key's signature for another use.
    expectManifest(signer.bareEnvelope(payload), verifier, "bare payload");
    // A second `ManifestSigner` has its own key, so the envelope is intact and just the key it is
    // checked against is wrong.
    expectManifest(good, PluginUpdateVerifier(ManifestSigner().point()), "another key");
    auto swapped = good;
    // A genuine signature by the right key, but over a payload issued one second later. It shows
    // that the signature is tied to the payload's bytes and not just to the signer.
    swapped.signature = signer.envelopeFor(samplePayload(now + 1)).signature;
    expectManifest(swapped, verifier, "signature of another payload");
    std::string altered = payload;
    // Replaces one byte and keeps the length and the JSON syntax, so the altered payload still
    // decodes. The word must be present in the sample, as the result of `find` is used as an index
    // without a check.
    altered[altered.find("production")] = 'P';
    auto tampered = good;
    tampered.payload = ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(altered.begin(), altered.end()));
    expectManifest(tampered, verifier, "payload changed after signing");
    // The production key did not sign the test's payload.
    expectManifest(good, PluginUpdateVerifier(), "production key");
    // Well-formed DER, values out of range: refused as a signature that does
    // not hold, not as a malformed one.
    for (const auto& [label, der] : outOfRangeSignatures(ManagerBase64URL::decodeURL(good.signature, 80))) {
        // Starts again from the good envelope, so each variant differs in its signature alone.
        auto outOfRange = good;
        outOfRange.signature = ManagerBase64URL::encodeURL(der);
        expectManifest(outOfRange, verifier, label.c_str());
    }
}

// Follows the order in which an envelope is read: base64url text and its size limits, then the DER
// form of the signature, then the JSON. Each layer must report its own error type, so a caller can
// tell an unreadable manifest from a refused one.
TEST_F(PluginUpdateVerifierTest, PassesEncodingErrorsThroughUnchanged) {
    std::string payload = samplePayload(now).dump();
    auto good = signer.envelope(std::string_view(payload));

    auto padded = good;
    // The text form is unpadded, so even a single "=" after otherwise good text is an error.
    padded.payload += "=";
    EXPECT_THROW(verifier.verify(padded, now, "1.0.0"), ManagerBase64URLError);
    auto badSignature = good;
    badSignature.signature = "not base64url!";
    EXPECT_THROW(verifier.verify(badSignature, now, "1.0.0"), ManagerBase64URLError);
    auto longSignature = good;
    // 81 bytes is one over the limit of 80, so the size is refused while decoding the text and the
    // DER reader does not get to judge the contents.
    longSignature.signature = ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(81, 0x30));
    EXPECT_THROW(verifier.verify(longSignature, now, "1.0.0"), ManagerBase64URLError);
    // 524289 is 512 * 1024 + 1, one byte over 512 KiB. The text is blank and no JSON either, so
    // the expected error type also shows that the size is checked before the payload is decoded.
    auto huge = signer.envelope(std::string(524289, ' '));
    EXPECT_THROW(verifier.verify(huge, now, "1.0.0"), ManagerBase64URLError);

    // 64 raw bytes are a signature in another encoding, not DER.
    auto raw = good;
    raw.signature = ManagerBase64URL::encodeURL(std::vector<std::uint8_t>(64, 0x11));
    EXPECT_THROW(verifier.verify(raw, now, "1.0.0"), platform::P256SignatureEncodingError);
    // A DER signature for P-256 takes at most 72 bytes. With one byte more it still fits the limit
    // of 80, so it passes the size check and fails as DER with trailing data.
    auto der = ManagerBase64URL::decodeURL(good.signature, 80);
    der.push_back(0);
    auto trailing = good;
    trailing.signature = ManagerBase64URL::encodeURL(der);
    EXPECT_THROW(verifier.verify(trailing, now, "1.0.0"), platform::P256SignatureEncodingError);

    // Signed, but not a payload: the decoder's error, not `manifest`.
    EXPECT_THROW(verifier.verify(signer.envelope(std::string_view("{\"schema\":1")), now, "1.0.0"),
                 platform::JSONDecodingError);
    // Properly signed, so the missing field is what gets reported, and as a decoding error, unlike
    // a field that is present with a forbidden value.
    json missing = samplePayload(now);
    missing.erase("revision");
    EXPECT_THROW(verifier.verify(signer.envelopeFor(missing), now, "1.0.0"), platform::JSONDecodingError);
    json wrongType = samplePayload(now);
    // A number written as a string is not converted, even though its value would be right.
    target0(wrongType)["major"] = "1";
    EXPECT_THROW(verifier.verify(signer.envelopeFor(wrongType), now, "1.0.0"), platform::JSONDecodingError);
}

// Limits are tested on both sides. The issue time may lie up to 60 seconds ahead, while the expiry
// must be later than `now`. In "expires at issue" both times are now + 30, so each is acceptable
// alone and just their order is wrong. In "valid for 90 days and 1 s" the span is (now - 9 +
// longest) - (now - 10) = 7776001.
TEST_F(PluginUpdateVerifierTest, AppliesThePayloadRules) {
    // The overflow rows aim at single sums. With the time at largest - 59, adding the 60 seconds
    // of tolerance would give largest + 1. With `issuedAt` at -largest and `expiresAt` at largest,
    // their difference does not fit in 64 bits. These must end as refusals, not as wrapped values
    // that pass.
    check({
        {"schema 2", [](json& p) { p["schema"] = 2; }, false},
        {"schema 0", [](json& p) { p["schema"] = 0; }, false},
        {"development", [](json& p) { p["environment"] = "development"; }, false},
        {"Production", [](json& p) { p["environment"] = "Production"; }, false},
        {"revision 0", [](json& p) { p["revision"] = 0; }, false},
        {"revision -1", [](json& p) { p["revision"] = -1; }, false},
        {"revision at the 64-bit top", [](json& p) { p["revision"] = largest; }, true},
        {"issued now + 60", [](json& p) { p["issuedAt"] = now + 60; }, true},
        {"issued now + 61", [](json& p) { p["issuedAt"] = now + 61; }, false},
        {"expires now", [](json& p) { p["expiresAt"] = now; }, false},
        {"expires now + 1", [](json& p) { p["expiresAt"] = now + 1; }, true},
        {"expires at issue", [](json& p) { p["issuedAt"] = now + 30; p["expiresAt"] = now + 30; }, false},
        {"valid for exactly 90 days", [](json& p) { p["issuedAt"] = now - 10; p["expiresAt"] = now - 10 + longest; }, true},
        {"valid for 90 days and 1 s", [](json& p) { p["issuedAt"] = now - 10; p["expiresAt"] = now - 9 + longest; }, false},
        {"manager 1.2 against 1.2.0", [](json& p) { p["minimumManagerVersion"] = "1.2.0"; }, true, "1.2"},
        {"manager 1.1.9 against 1.2.0", [](json& p) { p["minimumManagerVersion"] = "1.2.0"; }, false, "1.1.9"},
        {"manager newer", [](json& p) { p["minimumManagerVersion"] = "1.2.0"; }, true, "2"},
        {"manager unknown", [](json& p) { p["minimumManagerVersion"] = "0.0.1"; }, false, "0.0.0"},
        {"minimum not a version", [](json& p) { p["minimumManagerVersion"] = "1.0\n"; }, false},
        {"minimum empty", [](json& p) { p["minimumManagerVersion"] = ""; }, false},
        {"no releases", [](json& p) { p["releases"] = json::array(); }, false},
        {"64 releases", [](json& p) { p = samplePayload(now, 64); }, true},
        {"65 releases", [](json& p) { p = samplePayload(now, 65); }, false},
        {"duplicate release ids", [](json& p) { p["releases"].push_back(p["releases"][0]); p["releases"][1]["targets"][0] = sampleTarget(7); }, false},
        // Times so far out that the arithmetic would overflow are refused.
        {"now at the 64-bit top", [](json& p) { p["expiresAt"] = largest; }, false, "1.0.0", largest},
        {"now near the top", [](json& p) { p["issuedAt"] = largest - 70; p["expiresAt"] = largest; }, false, "1.0.0", largest - 59},
        {"issued at the 64-bit bottom", [](json& p) { p["issuedAt"] = smallest; }, false},
        {"issued far back, expires far ahead", [](json& p) { p["issuedAt"] = -largest; p["expiresAt"] = largest; }, false},
    });
}

// Lengths count the whole value: a release id of "a" plus 127 dots is 128 long, and a name is its
// prefix of 8 characters plus 109 more, 117 in all. The upper size limit is 512 * 1048576 =
// 536870912, and that value itself still passes.
TEST_F(PluginUpdateVerifierTest, AppliesTheReleaseRules) {
    // Paths are compared within one release, and the composed and decomposed spellings of an
    // accented letter count as the same path; the same path in two releases is allowed. The last
    // row puts the fault in the last target of the last release, so a check that stopped early
    // would miss it.
    check({
        {"release id of 128", [](json& p) { release0(p)["releaseId"] = "a" + std::string(127, '.'); }, true},
        {"release id of 129", [](json& p) { release0(p)["releaseId"] = std::string(129, 'a'); }, false},
        {"release id starting with a dot", [](json& p) { release0(p)["releaseId"] = ".echo"; }, false},
        {"release id with a slash", [](json& p) { release0(p)["releaseId"] = "echo/1"; }, false},
        {"release id with a line feed", [](json& p) { release0(p)["releaseId"] = "echo\n"; }, false},
        {"name of 117", [](json& p) { release0(p)["name"] = "Orvanta " + std::string(109, 'x'); }, true},
        {"name of 118", [](json& p) { release0(p)["name"] = "Orvanta " + std::string(110, 'x'); }, false},
        {"name of 117 combined characters", [](json& p) { release0(p)["name"] = "Orvanta " + accented(109); }, true},
        {"name of 118 combined characters", [](json& p) { release0(p)["name"] = "Orvanta " + accented(110); }, false},
        {"name of 117 accented letters", [](json& p) {
             // Uses the composed letter, one code point of two bytes: 8 + 109 = 117 characters but
             // 8 + 218 = 226 bytes, so a limit on bytes would refuse this name.
             std::string name = "Orvanta ";
             for (int i = 0; i < 109; ++i) name += "\xc3\xa9";
             release0(p)["name"] = name;
         }, true},
        {"name in lower case", [](json& p) { release0(p)["name"] = "orvanta Echo"; }, false},
        {"name without the space", [](json& p) { release0(p)["name"] = "OrvantaEcho"; }, false},
        {"name exactly the brand", [](json& p) { release0(p)["name"] = "Orvanta "; }, true},
        {"version with a line feed", [](json& p) { release0(p)["version"] = "1.0\n"; }, false},
        {"digest in upper case", [](json& p) { release0(p)["sha256"] = std::string(64, 'C'); }, false},
        {"digest of 63", [](json& p) { release0(p)["sha256"] = std::string(63, 'c'); }, false},
        {"size 0", [](json& p) { release0(p)["size"] = 0; }, false},
        {"size 1", [](json& p) { release0(p)["size"] = 1; }, true},
        {"size 512 MiB", [](json& p) { release0(p)["size"] = 536870912; }, true},
        {"size 512 MiB + 1", [](json& p) { release0(p)["size"] = 536870913; }, false},
        {"size negative", [](json& p) { release0(p)["size"] = -5; }, false},
        {"no architectures", [](json& p) { release0(p)["architectures"] = json::array(); }, false},
        {"duplicate architectures", [](json& p) { release0(p)["architectures"] = {"arm64", "arm64"}; }, true},
        {"unknown architecture", [](json& p) { release0(p)["architectures"] = {"arm64", "ppc"}; }, false},
        {"minimum OS not a version", [](json& p) { release0(p)["minimumOSVersion"] = "13"; }, true},
        {"minimum OS with letters", [](json& p) { release0(p)["minimumOSVersion"] = "13.0b"; }, false},
        {"manager version absent", [](json& p) { release0(p).erase("managerVersion"); }, true},
        {"manager version null", [](json& p) { release0(p)["managerVersion"] = nullptr; }, true},
        {"manager version not a version", [](json& p) { release0(p)["managerVersion"] = "1.0a"; }, false},
        {"no targets", [](json& p) { release0(p)["targets"] = json::array(); }, false},
        {"33 targets", [](json& p) { release0(p) = sampleRelease(0, 33); }, true},
        {"34 targets", [](json& p) { release0(p) = sampleRelease(0, 34); }, false},
        {"two targets at one path", [](json& p) { release0(p)["targets"].push_back(target0(p)); }, false},
        {"one path composed and decomposed", [](json& p) { twoTargets(p, "Caf\xc3\xa9", "Cafe\xcc\x81"); }, false},
        {"one path decomposed twice", [](json& p) { twoTargets(p, "Cafe\xcc\x81", "Cafe\xcc\x81"); }, false},
        {"paths with and without the accent", [](json& p) { twoTargets(p, "Caf\xc3\xa9", "Cafe"); }, true},
        {"same path in another format", [](json& p) {
             json other = target0(p);
             other["format"] = "AAX";
             release0(p)["targets"].push_back(other);
         }, false},
        {"same path in two releases", [](json& p) { p["releases"].push_back(sampleRelease(1)); p["releases"][1]["targets"][0] = target0(p); }, true},
        {"an invalid target", [](json& p) { target0(p)["major"] = 2; }, false},
        {"a later invalid target", [](json& p) { p = samplePayload(now, 3, 5); p["releases"][2]["targets"][4]["executable"] = "."; }, false},
    });
}

// Takes a target through the same JSON decoding as a manifest but without signing, so
// `validTarget` can be tested alone. A change must keep the field types, or decoding may throw
// before there is a target to judge.
PluginUpdateTarget decodedTarget(const std::function<void(json&)>& change) {
    json target = sampleTarget();
    change(target);
    PluginUpdateTarget out;
    from_json(target, out);
    return out;
}

// The expected result is a plain yes or no, because `validTarget` returns a bool where `verify`
// throws.
TEST(PluginUpdateVerifierTarget, AppliesTheTargetRules) {
    struct Row {
        const char* name;
        std::function<void(json&)> change;
        bool valid;
    };
    // Makes a change that sets format and path together, as a path is valid just for its own
    // format. The path is captured by value because the returned lambda outlives this call; the
    // format is a pointer to a string literal, which lives as long as the program.
    auto at = [](const char* format, std::string path) {
        return [format, path](json& t) {
            t["format"] = format;
            t["path"] = path;
        };
    };
    // Each root goes with its own extension, and the bundle must lie directly in it: AU has two
    // such pairs, which cannot be mixed. The NUL rows give an explicit length because a plain
    // literal would end at the NUL. In "path with a NUL before the name" the root is 29 bytes and
    // the rest 6 + 1 + 5 = 12, so 41 keeps the second extension, which a check of the ending alone
    // would accept.
    const std::vector<Row> rows = {
        {"VST3 bundle", [](json&) {}, true},
        {"AU component", at("AU", "/Library/Audio/Plug-Ins/Components/Orvanta Echo.component"), true},
        {"AU container application", at("AU", "/Applications/Orvanta/Audio Units/Orvanta Echo.app"), true},
        {"AAX bundle", at("AAX", "/Library/Application Support/Avid/Audio/Plug-Ins/Orvanta Echo.aaxplugin"), true},
        {"AU component in a subfolder", at("AU", "/Library/Audio/Plug-Ins/Components/Orvanta/Echo.component"), false},
        {"AU application in a subfolder", at("AU", "/Applications/Orvanta/Audio Units/x/Echo.app"), false},
        {"AU application elsewhere", at("AU", "/Applications/Orvanta Echo.app"), false},
        {"AU in the VST3 root", at("AU", "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3"), false},
        {"AU component in the application root", at("AU", "/Applications/Orvanta/Audio Units/Echo.component"), false},
        {"VST3 with another extension", at("VST3", "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.component"), false},
        {"format in lower case", at("vst3", "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3"), false},
        {"unknown format", at("CLAP", "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3"), false},
        {"only the root and extension", at("VST3", "/Library/Audio/Plug-Ins/VST3/.vst3"), true},
        {"path with ..", at("VST3", "/Library/Audio/Plug-Ins/VST3/..vst3"), false},
        {"path with a backslash", at("VST3", "/Library/Audio/Plug-Ins/VST3/a\\b.vst3"), false},
        {"path with a line feed", at("VST3", "/Library/Audio/Plug-Ins/VST3/a\nb.vst3"), false},
        {"path with a carriage return", at("VST3", "/Library/Audio/Plug-Ins/VST3/a\rb.vst3"), false},
        {"path with a NUL", at("VST3", std::string("/Library/Audio/Plug-Ins/VST3/a\0/b.vst3", 39)), false},
        {"path with a NUL before the name", at("VST3", std::string("/Library/Audio/Plug-Ins/VST3/a.vst3\0.vst3", 41)), false},
        {"product id", [](json& t) { t["productId"] = "orvanta.echo-2"; }, true},
        {"product id in upper case", [](json& t) { t["productId"] = "orvanta.Echo"; }, false},
        {"product id of 65", [](json& t) { t["productId"] = "orvanta." + std::string(65, 'e'); }, false},
        {"product id of 64", [](json& t) { t["productId"] = "orvanta." + std::string(64, 'e'); }, true},
        {"product id with a line feed", [](json& t) { t["productId"] = "orvanta.echo\n"; }, false},
        {"major 2", [](json& t) { t["major"] = 2; }, false},
        {"major 0", [](json& t) { t["major"] = 0; }, false},
        {"bundle id of 4", [](json& t) { t["bundleId"] = "a.bc"; }, true},
        {"bundle id of 3", [](json& t) { t["bundleId"] = "a.b"; }, false},
        {"bundle id of 201", [](json& t) { t["bundleId"] = std::string(201, 'a'); }, false},
        {"bundle id with a space", [](json& t) { t["bundleId"] = "com.orvanta echo"; }, false},
        {"build 1234", [](json& t) { t["build"] = "1234"; }, true},
        {"build 1234a", [](json& t) { t["build"] = "1234a"; }, false},
        {"build 12345", [](json& t) { t["build"] = "12345"; }, false},
        {"version with a line feed", [](json& t) { t["version"] = "1.2.0\n"; }, false},
        {"executable .", [](json& t) { t["executable"] = "."; }, false},
        {"executable ..", [](json& t) { t["executable"] = ".."; }, false},
        {"executable ...", [](json& t) { t["executable"] = "..."; }, true},
        {"executable empty", [](json& t) { t["executable"] = ""; }, false},
        {"executable with a slash", [](json& t) { t["executable"] = "a/b"; }, false},
        {"executable with a backslash", [](json& t) { t["executable"] = "a\\b"; }, false},
        {"executable with a line feed", [](json& t) { t["executable"] = "a\n"; }, false},
        {"executable with a NUL", [](json& t) { t["executable"] = std::string("a\0b", 3); }, false},
        {"executable of 199", [](json& t) { t["executable"] = std::string(199, 'x'); }, true},
        {"executable of 200", [](json& t) { t["executable"] = std::string(200, 'x'); }, false},
        {"executable of 199 combined characters", [](json& t) { t["executable"] = accented(199); }, true},
        {"executable of 200 combined characters", [](json& t) { t["executable"] = accented(200); }, false},
        {"executable digest in upper case", [](json& t) { t["executableSHA256"] = std::string(64, 'A'); }, false},
        {"bundle digest too long", [](json& t) { t["bundleSHA256"] = std::string(65, 'b'); }, false},
    };
    for (const auto& row : rows) EXPECT_EQ(PluginUpdateVerifier::validTarget(decodedTarget(row.change)), row.valid) << row.name;
}

TEST(PluginUpdateVerifierKey, BuildsTheKeyFromBase64URLText) {
    const std::string& production = PluginUpdateVerifier::productionPoint();
    // 65 bytes are 520 bits, and at 6 bits per character that takes 87 characters without padding.
    EXPECT_EQ(production.size(), 87u);
    EXPECT_EQ(ManagerBase64URL::decodeURL(production, 65),
              std::vector<std::uint8_t>(build_keys::manifestPoint.begin(), build_keys::manifestPoint.end()));
    // A verifier made without an argument must use the same key as one given the production text.
    EXPECT_EQ(PluginUpdateVerifier().key().point(), PluginUpdateVerifier(production).key().point());

    EXPECT_THROW(PluginUpdateVerifier(production + "="), ManagerBase64URLError);
    // Still well-formed base64url, but the 91 characters decode to 68 bytes, over the limit of 65.
    // The refusal therefore comes from the text decoder and not from the key.
    EXPECT_THROW(PluginUpdateVerifier(production + "AAAA"), ManagerBase64URLError);
    auto point = ManagerBase64URL::decodeURL(ManifestSigner().point(), 65);
    // Flips the lowest bit of the y coordinate. Length and leading byte stay right, so what is
    // refused is a point that is not on the curve.
    point[64] ^= 1;
    EXPECT_THROW(PluginUpdateVerifier(ManagerBase64URL::encodeURL(point)), platform::P256::InvalidKey);
    // A leading 0x02 announces the compressed form, which is 33 bytes long and so does not fit
    // these 65 bytes.
    point[0] = 0x02;
    EXPECT_THROW(PluginUpdateVerifier(ManagerBase64URL::encodeURL(point)), platform::P256::InvalidKey);
}

}  // namespace
