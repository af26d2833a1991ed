/*
 * Checks that update payloads and replies decode strictly from JSON text and that payloads encode
 * back to the same JSON. The builder functions nest a target in a release and a release in a
 * payload, each returning a fresh value, so a test can alter its copy freely. The altered value is
 * dumped to text and decoded again, which puts the parser and the field checks to work together.
 * Missing keys, wrong types and broken text must all end in `platform::JSONDecodingError`.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/JSONDecoding.h"
#include "updates/PluginUpdateRecords.h"

namespace {

using nlohmann::json;

// The digests use different letters here and in `release()`, so mixing up two of them would show
// when whole records are compared.
json target() {
    return {{"productId", "orvanta.echo"},
            {"major", 1},
            {"format", "VST3"},
            {"path", "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3"},
            {"bundleId", "com.orvanta.echo.vst3"},
            {"version", "1.2.0"},
            {"build", "120"},
            {"executable", "Orvanta Echo"},
            {"executableSHA256", std::string(64, 'a')},
            {"bundleSHA256", std::string(64, 'b')}};
}

// `json::array` makes a list of one explicit, because braces around a single value can also be
// read as that value itself. The two architectures need no such help: plain strings are not key
// and value pairs, so the braces form an array.
json release() {
    return {{"releaseId", "echo-1.2.0"},
            {"name", "Orvanta Echo"},
            {"version", "1.2.0"},
            {"sha256", std::string(64, 'c')},
            {"size", 1000},
            {"architectures", {"arm64", "x86_64"}},
            {"minimumOSVersion", "13.0"},
            {"managerVersion", "1.0.0"},
            {"targets", json::array({target()})}};
}

json payload() {
    return {{"schema", 1},
            {"environment", "production"},
            {"revision", 7},
            {"issuedAt", 1700000000},
            {"expiresAt", 1700086400},
            {"minimumManagerVersion", "1.0"},
            {"releases", json::array({release()})}};
}

// The manifest's payload is a text of its own. It is expected back unchanged, so decoding a reply
// does not open it; that is left to `PluginUpdatePayload::decode`.
json reply() {
    return {{"environment", "production"},
            {"manifest", {{"payload", "cGF5bG9hZA"}, {"signature", "c2ln"}}},
            {"allowedReleaseIds", json::array({"echo-1.2.0"})}};
}

TEST(PluginUpdateRecords, DecodesEveryField) {
    auto decoded = PluginUpdatePayload::decode(payload().dump());
    EXPECT_EQ(decoded.schema, 1);
    EXPECT_EQ(decoded.revision, 7);
    EXPECT_EQ(decoded.expiresAt, 1700086400);
    // ASSERT, not EXPECT, because the lines below index into the list and must not run when it is
    // empty.
    ASSERT_EQ(decoded.releases.size(), 1u);
    const auto& first = decoded.releases[0];
    // `id()` gives back what the JSON holds under "releaseId".
    EXPECT_EQ(first.id(), "echo-1.2.0");
    EXPECT_EQ(first.managerVersion, std::optional<std::string>("1.0.0"));
    EXPECT_EQ(first.architectures, (std::vector<std::string>{"arm64", "x86_64"}));
    ASSERT_EQ(first.targets.size(), 1u);
    EXPECT_EQ(first.targets[0].path, "/Library/Audio/Plug-Ins/VST3/Orvanta Echo.vst3");
    EXPECT_EQ(first.targets[0].major, 1);

    auto answer = PluginUpdateReply::decode(reply().dump());
    EXPECT_EQ(answer.environment, "production");
    EXPECT_EQ(answer.manifest.payload, "cGF5bG9hZA");
    EXPECT_EQ(answer.manifest.signature, "c2ln");
    EXPECT_EQ(answer.allowedReleaseIds, std::vector<std::string>{"echo-1.2.0"});
}

// Each row removes or retypes one key somewhere in the payload; every one
// must fail to decode, never decode to a default.
TEST(PluginUpdateRecords, RefusesMissingKeysAndWrongTypes) {
    struct Row {
        const char* name;
        std::function<void(json&)> change;
    };
    // Whole numbers are judged by how they are written: 7.0 is dumped with its decimal point and
    // refused although it equals 7. The `issuedAt` value is 2^63, one more than a signed 64-bit
    // integer can hold, so it must be refused and not wrap to a negative time. The nested rows
    // show that one bad target or release fails the whole payload.
    const std::vector<Row> rows = {
        {"no schema", [](json& j) { j.erase("schema"); }},
        {"no releases", [](json& j) { j.erase("releases"); }},
        {"no minimumManagerVersion", [](json& j) { j.erase("minimumManagerVersion"); }},
        {"release without size", [](json& j) { j["releases"][0].erase("size"); }},
        {"release without targets", [](json& j) { j["releases"][0].erase("targets"); }},
        {"target without bundleSHA256", [](json& j) { j["releases"][0]["targets"][0].erase("bundleSHA256"); }},
        {"target without major", [](json& j) { j["releases"][0]["targets"][0].erase("major"); }},
        {"revision as text", [](json& j) { j["revision"] = "7"; }},
        {"revision with a fraction", [](json& j) { j["revision"] = 7.5; }},
        {"revision as a float", [](json& j) { j["revision"] = 7.0; }},
        {"issuedAt past 64 bits", [](json& j) { j["issuedAt"] = std::uint64_t{9223372036854775808ull}; }},
        {"environment as number", [](json& j) { j["environment"] = 1; }},
        {"releases as object", [](json& j) { j["releases"] = json::object(); }},
        {"architecture as number", [](json& j) { j["releases"][0]["architectures"][0] = 64; }},
        {"managerVersion as number", [](json& j) { j["releases"][0]["managerVersion"] = 1; }},
        {"target path as null", [](json& j) { j["releases"][0]["targets"][0]["path"] = nullptr; }},
        {"target as array", [](json& j) { j["releases"][0]["targets"][0] = json::array(); }},
        {"payload as array", [](json& j) { j = json::array({j}); }},
    };
    for (const auto& row : rows) {
        // A fresh payload for each row, so the row's own change is the only reason decoding can
        // fail.
        json changed = payload();
        row.change(changed);
        EXPECT_THROW(PluginUpdatePayload::decode(changed.dump()), platform::JSONDecodingError) << row.name;
    }
    for (const char* key : {"environment", "manifest", "allowedReleaseIds"}) {
        json changed = reply();
        changed.erase(key);
        EXPECT_THROW(PluginUpdateReply::decode(changed.dump()), platform::JSONDecodingError) << key;
    }
    json noSignature = reply();
    noSignature["manifest"].erase("signature");
    EXPECT_THROW(PluginUpdateReply::decode(noSignature.dump()), platform::JSONDecodingError);
    // Text cut off in the middle must raise the same error type as a wrong field, so callers have
    // one type to catch.
    EXPECT_THROW(PluginUpdatePayload::decode("{\"schema\": 1"), platform::JSONDecodingError);
    // The byte 0xff never occurs in UTF-8. The text is written by hand because `dump()` would
    // itself throw on such a string before the decoder saw it.
    EXPECT_THROW(PluginUpdatePayload::decode(std::string("{\"environment\": \"\xff\"}")), platform::JSONDecodingError);
}

TEST(PluginUpdateRecords, KeepsSixtyFourBitIntegersExact) {
    json changed = payload();
    // Past 2^53 a double would round these to their neighbours.
    changed["issuedAt"] = std::int64_t{9007199254740993};
    // The largest signed 64-bit value, one below the number refused in the test above, so the two
    // together pin the limit.
    changed["expiresAt"] = std::int64_t{9223372036854775807};
    // Written as a subtraction because the positive number 9223372036854775808 does not fit the
    // signed type, and the minus sign would be applied only afterwards.
    changed["revision"] = std::int64_t{-9223372036854775807 - 1};
    auto decoded = PluginUpdatePayload::decode(changed.dump());
    EXPECT_EQ(decoded.issuedAt, 9007199254740993);
    EXPECT_EQ(decoded.expiresAt, 9223372036854775807);
    EXPECT_EQ(decoded.revision, -9223372036854775807 - 1);
}

// Null is accepted for this key alone among those tried here; a null target path is refused above.
// Both forms must end as no value.
TEST(PluginUpdateRecords, ManagerVersionMayBeAbsentOrNullAndUnknownKeysAreIgnored) {
    for (auto change : std::vector<std::function<void(json&)>>{
             [](json& r) { r.erase("managerVersion"); }, [](json& r) { r["managerVersion"] = nullptr; }}) {
        json changed = payload();
        change(changed["releases"][0]);
        // Unknown keys are added at the top and deep inside a target, so ignoring them has to hold
        // at both levels.
        changed["future"] = {{"anything", true}};
        changed["releases"][0]["targets"][0]["extra"] = 5;
        auto decoded = PluginUpdatePayload::decode(changed.dump());
        EXPECT_EQ(decoded.releases[0].managerVersion, std::nullopt);
    }
    json noAllowed = reply();
    // An empty list is a valid answer, unlike a missing key, which is refused above.
    noAllowed["allowedReleaseIds"] = json::array();
    EXPECT_NO_THROW(PluginUpdateReply::decode(noAllowed.dump()));
}

TEST(PluginUpdateRecords, EncodesWhatItDecodesAndOmitsAbsentManagerVersion) {
    auto decoded = PluginUpdatePayload::decode(payload().dump());
    json encoded = decoded;
    EXPECT_EQ(PluginUpdatePayload::decode(encoded.dump()), decoded);
    // Comparing the JSON as well catches what the record comparison cannot: a key that encoding
    // adds, drops or renames.
    EXPECT_EQ(encoded, payload());

    decoded.releases[0].managerVersion.reset();
    json without = decoded.releases[0];
    EXPECT_FALSE(without.contains("managerVersion"));
    // A full release has nine keys. Leaving out this one gives eight, so the key is really gone,
    // not written as null, and the others are still there.
    EXPECT_EQ(without.size(), 8u);
}

}  // namespace
