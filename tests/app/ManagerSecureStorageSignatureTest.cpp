#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerSecureStorageSignature.h"
#include "platform/Files.h"
#include "platform/P256Signer.h"
#include "support/TempRoot.h"

namespace {

using nlohmann::json;

json goodInformation() {
    return json{
        {"teamIdentifier", "K7QW2M9XZT"},
        {"identifier", "com.orvanta.manager"},
        {"entitlements",
         {{"com.apple.application-identifier", "K7QW2M9XZT.com.orvanta.manager"},
          {"keychain-access-groups", {"K7QW2M9XZT.com.orvanta.manager"}},
          {"com.apple.security.application-groups", {"K7QW2M9XZT.ovpP"}}}},
    };
}

ManagerSigningFacts goodFacts() {
    ManagerSigningFacts facts;
    facts.embeddedProfile = facts.ownCode = facts.requirement = facts.validity = true;
    facts.signingInformation = goodInformation();
    return facts;
}

TEST(ManagerSecureStorageSignature, DecidesFromFacts) {
    struct Case {
        std::string name;
        std::function<void(ManagerSigningFacts&)> change;
        std::optional<std::string> reason;
    };
    auto entitlement = [](const char* key, json value) {
        return [=](ManagerSigningFacts& f) { (*f.signingInformation)["entitlements"][key] = value; };
    };
    const std::vector<Case> cases = {
        {"all pass", [](ManagerSigningFacts&) {}, std::nullopt},
        {"no profile, otherwise valid", [](ManagerSigningFacts& f) { f.embeddedProfile = false; }, "embedded-profile"},
        {"no own code", [](ManagerSigningFacts& f) { f.ownCode = false; }, "own-code"},
        {"no requirement", [](ManagerSigningFacts& f) { f.requirement = false; }, "own-code"},
        {"invalid signature", [](ManagerSigningFacts& f) { f.validity = false; }, "code-validity"},
        {"no information", [](ManagerSigningFacts& f) { f.signingInformation.reset(); }, "own-identity-entitlements"},
        {"information not an object", [](ManagerSigningFacts& f) { f.signingInformation = json::array(); },
         "own-identity-entitlements"},
        {"other team", [](ManagerSigningFacts& f) { (*f.signingInformation)["teamIdentifier"] = "AAAAAAAAAA"; },
         "own-identity-entitlements"},
        {"team not text", [](ManagerSigningFacts& f) { (*f.signingInformation)["teamIdentifier"] = 7; },
         "own-identity-entitlements"},
        {"other identifier", [](ManagerSigningFacts& f) { (*f.signingInformation)["identifier"] = "com.other"; },
         "own-identity-entitlements"},
        {"no entitlements", [](ManagerSigningFacts& f) { f.signingInformation->erase("entitlements"); },
         "own-identity-entitlements"},
        {"application identifier differs", entitlement("com.apple.application-identifier", "X.com.orvanta.manager"),
         "own-identity-entitlements"},
        {"keychain groups lack ours", entitlement("keychain-access-groups", json::array({"other"})),
         "own-identity-entitlements"},
        {"keychain groups not a list", entitlement("keychain-access-groups", "K7QW2M9XZT.com.orvanta.manager"),
         "own-identity-entitlements"},
        {"no app-group entitlement",
         [](ManagerSigningFacts& f) {
             (*f.signingInformation)["entitlements"].erase("com.apple.security.application-groups");
         },
         "app-group-entitlement"},
        {"app groups not texts", entitlement("com.apple.security.application-groups", json::array({1, 2})),
         "app-group-entitlement"},
        {"app groups lack ours", entitlement("com.apple.security.application-groups", json::array({"K7QW2M9XZT.x"})),
         "app-group-entitlement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = goodFacts();
        c.change(facts);
        EXPECT_EQ(managerSecureStorageSignatureFailure(facts), c.reason);
    }
}

class SignedBundle : public ::testing::Test {
protected:
    test_support::TempRoot root;
    platform::P256Signer key = platform::P256Signer::generate();
    std::string bundle = root.makeFolder("Orvanta Manager.app");
    std::string executable = root.write("Orvanta Manager.app/Contents/MacOS/OrvantaManager", "\x7f" "ELF program");

    ManagerBuildProfileRecord record() const {
        return {ManagerBuildProfile::teamIdentifier,
                ManagerBuildProfile::bundleIdentifier,
                ManagerBuildProfile::applicationIdentifier,
                {ManagerBuildProfile::applicationIdentifier},
                {ManagerBuildProfile::groupIdentifier},
                platform::hex(platform::sha256OfFile(executable))};
    }
    void writeProfile(const ManagerBuildProfileRecord& r, const platform::P256Signer& signer) {
        std::string json = managerBuildProfileRecordJSON(r);
        root.write("Orvanta Manager.app/Contents/embedded.provisionprofile",
                   managerBuildProfileFile(json, signer.sign(json)));
    }
    std::optional<std::string> check() const {
        auto point = key.publicPoint();
        return managerSecureStorageSignatureFailure(gatherManagerSigningFacts(bundle, executable, point));
    }
};

TEST_F(SignedBundle, PassesWithAProfileSignedForThisExecutable) {
    writeProfile(record(), key);
    EXPECT_EQ(check(), std::nullopt);
    EXPECT_EQ(check(), std::nullopt);  // nothing cached, same answer
}

TEST_F(SignedBundle, MissingProfile) { EXPECT_EQ(check(), "embedded-profile"); }

TEST_F(SignedBundle, UnreadableExecutable) {
    writeProfile(record(), key);
    executable = root.at("missing");
    EXPECT_EQ(check(), "own-code");
}

TEST_F(SignedBundle, SignedByAnotherKey) {
    writeProfile(record(), platform::P256Signer::generate());
    EXPECT_EQ(check(), "code-validity");
}

TEST_F(SignedBundle, ExecutableChangedAfterSigning) {
    writeProfile(record(), key);
    root.write("Orvanta Manager.app/Contents/MacOS/OrvantaManager", "patched");
    EXPECT_EQ(check(), "code-validity");
}

TEST_F(SignedBundle, WrongTeamOrIdentifier) {
    auto r = record();
    r.teamIdentifier = "AAAAAAAAAA";
    writeProfile(r, key);
    EXPECT_EQ(check(), "code-validity");
    r = record();
    r.signingIdentifier = "com.orvanta.other";
    writeProfile(r, key);
    EXPECT_EQ(check(), "code-validity");
}

TEST_F(SignedBundle, MissingGroups) {
    auto r = record();
    r.keychainAccessGroups.clear();
    writeProfile(r, key);
    EXPECT_EQ(check(), "own-identity-entitlements");
    r = record();
    r.applicationGroups = {"K7QW2M9XZT.other"};
    writeProfile(r, key);
    EXPECT_EQ(check(), "app-group-entitlement");
}

TEST_F(SignedBundle, GarbageProfile) {
    root.write("Orvanta Manager.app/Contents/embedded.provisionprofile", "not json");
    EXPECT_EQ(check(), "code-validity");
}

TEST(ManagerSecureStorageSignature, DevelopmentBuildCarriesNoProfile) {
    // Test programs are not inside the bundle and carry no profile.
    EXPECT_FALSE(hasManagerSecureStorageSignature());
}

}  // namespace
