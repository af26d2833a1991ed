/*
 * Checks which configuration files the production constructor and the separate development parser
 * accept. A fixture builds a valid document around a freshly generated key, writes it canonically
 * and supplies the matching build key map. The tests then change one aspect at a time, in the
 * document, in its raw text or in the key map, and expect a refusal. Boundary values and the
 * development address format are covered as well.
 */
#include "service/ManagerServiceConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "platform/P256Signer.h"
#include "service/ManagerBase64URL.h"
#include "service/ManagerCanonicalJSON.h"
#include "service/ManagerClientError.h"
#include "support/ManagerServiceConfigurationDevelopment.h"

namespace {

using Keys = ManagerServiceConfiguration::TrustedKeys;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A valid production file made in the test with a key made in the test; the
// build's key map given to the parser names that key.
struct Fixture {
    // Declared before keys because members are initialised in declaration order and keys copies
    // this point. Swapping the two would read a vector that does not exist yet.
    std::vector<std::uint8_t> point = platform::P256Signer::generate().publicPoint();
    Keys keys{{"test-key-001", point}};

    // Builds a new document on each call, so a test can edit its copy without touching the fixture
    // or another case. The encoded key comes from the same point as the build's key map, which
    // makes the two agree until a test changes one of them.
    nlohmann::json document() const {
        return {
            {"schema", 1},
            {"environment", "production"},
            {"baseURL", ManagerBuildProfile::serviceOrigin},
            {"trustedKeys", {{"test-key-001", ManagerBase64URL::encodeURL(point)}}},
            {"products", {{"orvanta.alpha", 1}, {"orvanta.beta-2", 1}, {"orvanta.10", 1}}},
        };
    }
    std::string canonical(const nlohmann::json& value) const { return ManagerCanonicalJSON::write(value); }
};

TEST(ManagerServiceConfiguration, AcceptsTheCanonicalProductionFile) {
    Fixture f;
    const std::string text = f.canonical(f.document());
    // The canonical order puts baseURL first and environment second. The 45 characters are 12 up
    // to the URL, 27 for the URL and 6 after it. A mismatch stops the test here, before the
    // constructor is blamed for a badly written input.
    ASSERT_EQ(text.substr(0, 45), "{\"baseURL\":\"https://api.orvanta.example\",\"env");
    ManagerServiceConfiguration configuration(bytes(text), f.keys);
    EXPECT_EQ(configuration.baseURL(), ManagerBuildProfile::serviceOrigin);
    EXPECT_EQ(configuration.environment(), "production");
    EXPECT_EQ(configuration.products(),
              (std::map<std::string, std::int64_t>{{"orvanta.10", 1}, {"orvanta.alpha", 1}, {"orvanta.beta-2", 1}}));
}

// Every row but the raw ones is written in canonical form, so the rule named
// in the row is the only one that can refuse it.
TEST(ManagerServiceConfiguration, RefusesEveryMutation) {
    Fixture f;
    const std::string valid = f.canonical(f.document());
    // Drops the last of 65 bytes. The 64 left encode to 86 characters, which is well-formed
    // base64url, so only the length of the key is wrong.
    std::vector<std::uint8_t> shortPoint(f.point.begin(), f.point.end() - 1);
    // Has the length and the leading 0x04 of an uncompressed P-256 point, so a check of size and
    // prefix alone would let it through. Only testing the coordinates against the curve can refuse
    // it.
    std::vector<std::uint8_t> offCurve(65, 0x11);
    offCurve[0] = 0x04;
    const auto otherPoint = platform::P256Signer::generate().publicPoint();

    struct Case {
        const char* name;
        std::string text;
        // Empty means that the build supplies no key map at all, which differs from supplying a
        // map that does not match the file.
        std::optional<Keys> keys;
    };
    // Starts from a fresh document each time, so edits never pile up across rows. Writing the
    // result canonically afterwards puts added members in their proper place, which keeps the row
    // from failing on order instead of on its own rule.
    auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        auto document = f.document();
        edit(document);
        return f.canonical(document);
    };
    // Makes count distinct names, orvanta.p0 upwards, each with the accepted value 1, so that only
    // the number of products can matter. It is used for 65, which is refused, and 64, which
    // passes.
    auto manyProducts = [](int count) {
        nlohmann::json products = nlohmann::json::object();
        for (int i = 0; i < count; ++i) products["orvanta.p" + std::to_string(i)] = 1;
        return products;
    };
    std::string spaced = valid;
    spaced.insert(1, " ");
    std::string slashEscaped = valid;
    // An escaped slash is legal JSON and parses to the same URL. The row therefore shows that the
    // bytes of the file are judged, not just the values parsed from them.
    slashEscaped.replace(slashEscaped.find("https://"), 8, "https:\\/\\/");
    std::string unsorted = valid;  // same members, schema moved to the front
    // The 11 characters are the comma, the quoted name, the colon and the 1. Taking the comma
    // along leaves valid JSON behind, and the insertion below brings its own comma after the
    // member.
    unsorted.erase(unsorted.find(",\"schema\":1"), 11);
    unsorted.insert(1, "\"schema\":1,");

    const Case cases[] = {
        {"16385 bytes", valid + std::string(16385 - valid.size(), ' '), f.keys},
        {"a space", spaced, f.keys},
        {"a final newline", valid + "\n", f.keys},
        {"escaped slashes", slashEscaped, f.keys},
        {"members out of order", unsorted, f.keys},
        {"not JSON", "{\"schema\":1", f.keys},
        {"not an object", "[]", f.keys},
        {"missing member", edited([](auto& d) { d.erase("products"); }), f.keys},
        {"schema as text", edited([](auto& d) { d["schema"] = "1"; }), f.keys},
        {"schema 2", edited([](auto& d) { d["schema"] = 2; }), f.keys},
        {"environment development", edited([](auto& d) { d["environment"] = "development"; }), f.keys},
        {"base URL not a URL", edited([](auto& d) { d["baseURL"] = "api.orvanta.example"; }), f.keys},
        {"origin + /", edited([](auto& d) { d["baseURL"] = "https://api.orvanta.example/"; }), f.keys},
        {"a user", edited([](auto& d) { d["baseURL"] = "https://u@api.orvanta.example"; }), f.keys},
        {"a password", edited([](auto& d) { d["baseURL"] = "https://u:p@api.orvanta.example"; }), f.keys},
        {"a query", edited([](auto& d) { d["baseURL"] = "https://api.orvanta.example?"; }), f.keys},
        {"a fragment", edited([](auto& d) { d["baseURL"] = "https://api.orvanta.example#"; }), f.keys},
        {":443", edited([](auto& d) { d["baseURL"] = "https://api.orvanta.example:443"; }), f.keys},
        {"upper-case host", edited([](auto& d) { d["baseURL"] = "https://API.orvanta.example"; }), f.keys},
        {"http", edited([](auto& d) { d["baseURL"] = "http://api.orvanta.example"; }), f.keys},
        {"another host", edited([](auto& d) { d["baseURL"] = "https://www.orvanta.example"; }), f.keys},
        {"products value 2", edited([](auto& d) { d["products"]["orvanta.alpha"] = 2; }), f.keys},
        {"products value as text", edited([](auto& d) { d["products"]["orvanta.alpha"] = "1"; }), f.keys},
        {"upper-case product", edited([](auto& d) { d["products"]["orvanta.Gamma"] = 1; }), f.keys},
        {"product without prefix", edited([](auto& d) { d["products"]["other.gamma"] = 1; }), f.keys},
        {"0 products", edited([](auto& d) { d["products"] = nlohmann::json::object(); }), f.keys},
        {"65 products", edited([&](auto& d) { d["products"] = manyProducts(65); }), f.keys},
        {"an extra member", edited([](auto& d) { d["extra"] = 1; }), f.keys},
        {"no build keys", valid, std::nullopt},
        {"keys not the build's", valid, Keys{{"test-key-001", otherPoint}}},
        {"build has another key too", valid, Keys{{"test-key-001", f.point}, {"second", otherPoint}}},
        {"86-character key",
         edited([&](auto& d) { d["trustedKeys"]["test-key-001"] = ManagerBase64URL::encodeURL(shortPoint); }),
         Keys{{"test-key-001", shortPoint}}},
        {"a point off the curve",
         edited([&](auto& d) { d["trustedKeys"]["test-key-001"] = ManagerBase64URL::encodeURL(offCurve); }),
         Keys{{"test-key-001", offCurve}}},
        {"a key name outside the pattern",
         edited([&](auto& d) {
             // Replaces the whole map instead of adding to it, so the file holds one key, and the
             // build map given below holds the same one. With both sides in agreement, the dot in
             // the name is what gets refused.
             d["trustedKeys"] = {{"test.key", ManagerBase64URL::encodeURL(f.point)}};
         }),
         Keys{{"test.key", f.point}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ManagerServiceConfiguration configuration(bytes(c.text), c.keys);
            // Records the failure without leaving the loop, so the remaining rows still run and
            // each is reported under its own name.
            ADD_FAILURE() << "accepted";
        } catch (const ManagerClientError& error) {
            // All the refusals must look alike to a caller: the configuration case with no server
            // code, whichever rule was broken.
            EXPECT_EQ(error, ManagerClientError(ManagerClientError::Case::configuration));
        }
    }
    // The limit itself passes: 64 products are allowed.
    EXPECT_NO_THROW(ManagerServiceConfiguration(bytes(edited([&](auto& d) { d["products"] = manyProducts(64); })),
                                                f.keys));
}

TEST(ManagerServiceConfiguration, APaddedKeyIsRefusedByTheDecoder) {
    Fixture f;
    auto document = f.document();
    // A 65-byte key encodes to 87 characters, so one equals sign is exactly the padding that
    // ordinary base64 would add. The error expected is the decoder's own type, not the
    // configuration error of the table above.
    document["trustedKeys"]["test-key-001"] = ManagerBase64URL::encodeURL(f.point) + "=";
    EXPECT_THROW(ManagerServiceConfiguration(bytes(f.canonical(document)), f.keys), ManagerBase64URLError);
}

TEST(ManagerServiceConfiguration, DevelopmentFilesOnlyThroughTheDevelopmentInitializer) {
    auto file = [](const std::string& baseURL) {
        // A plain dump is enough here. The library's default object keeps names in byte order, and
        // these five start with different lower-case letters, so that order matches the canonical
        // one.
        return bytes(nlohmann::json{{"schema", 1},
                                    {"environment", "development"},
                                    {"baseURL", baseURL},
                                    {"trustedKeys", nlohmann::json::object()},
                                    {"products", {{"orvanta.alpha", 1}}}}
                         .dump());
    };
    auto configuration = ManagerServiceConfigurationDevelopment::parse(file("http://127.0.0.1:8080"));
    EXPECT_EQ(configuration.environment(), "development");
    EXPECT_EQ(configuration.baseURL(), "http://127.0.0.1:8080");
    Fixture f;
    // The very file that the development parser has just accepted must be refused by the
    // production constructor.
    EXPECT_THROW(ManagerServiceConfiguration(file("http://127.0.0.1:8080"), f.keys), ManagerClientError);
    // Each URL departs from the accepted one in a single way: port 80, a port one above the 16-bit
    // maximum of 65535, a leading zero in the port, a host name instead of the address, a trailing
    // slash, and https.
    for (const std::string url : {"http://127.0.0.1:80", "http://127.0.0.1:65536", "http://127.0.0.1:08080",
                                  "http://localhost:8080", "http://127.0.0.1:8080/", "https://127.0.0.1:8080"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(ManagerServiceConfigurationDevelopment::parse(file(url)), ManagerClientError);
    }
}

}  // namespace
