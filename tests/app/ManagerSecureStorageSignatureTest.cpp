/*
 * Checks how facts about the application's signature turn into no failure or one named reason. The
 * first table sets the facts by hand and spoils a single one per row, which tests the decision
 * alone. The second writes a real bundle with a signed profile into a temporary folder, gathers
 * the facts from it and passes them to the same decision function. An empty optional means that
 * everything passed.
 */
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

// The values depend on each other: the application identifier is the team, a dot and the
// identifier, so "K7QW2M9XZT" and "com.orvanta.manager" give "K7QW2M9XZT.com.orvanta.manager". The
// keychain group repeats that text, and the application group starts with the same team. The inner
// braces around a single text make a JSON list of one element, which is the form the check expects
// for groups.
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

// The passing state that each row starts from. It has to keep passing in full, or a row could
// report a failure that its own change did not cause.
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
    // Makes a change that replaces one entitlement. Key and value are captured by copy because the
    // returned function runs long after this call has ended. It dereferences signingInformation,
    // so it needs facts that still hold it.
    auto entitlement = [](const char* key, json value) {
        return [=](ManagerSigningFacts& f) { (*f.signingInformation)["entitlements"][key] = value; };
    };
    // Several rows put the wrong JSON type in place: the number 7 as team, a text where a list
    // belongs, a list of numbers. They expect an ordinary reason, so a type error thrown by the
    // JSON library must not escape from the check. A missing requirement shares the reason
    // "own-code" with missing code.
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
        // Made anew for each row, so one row's damage cannot reach the next.
        auto facts = goodFacts();
        c.change(facts);
        EXPECT_EQ(managerSecureStorageSignatureFailure(facts), c.reason);
    }
}

// A bundle in a temporary root with its executable, and the release key.
struct SignedBundle {
    // Has to stay the first member: bundle and executable are created inside it by their
    // initializers, which run in declaration order.
    test_support::TempRoot root;
    platform::P256Signer key = platform::P256Signer::generate();
    std::string bundle = root.makeFolder("Orvanta Manager.app");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape \x7f.
    std::string executable = root.write("Orvanta Manager.app/Contents/MacOS/OrvantaManager", "\x7f" "ELF program");

    // Hashes the executable as it is at the moment of the call. A profile made from this record
    // fits those bytes only, so any later write to the executable makes it stale.
    ManagerBuildProfileRecord record() const {
        return {ManagerBuildProfile::teamIdentifier,
                ManagerBuildProfile::bundleIdentifier,
                ManagerBuildProfile::applicationIdentifier,
                {ManagerBuildProfile::applicationIdentifier},
                {ManagerBuildProfile::groupIdentifier},
                platform::hex(platform::sha256OfFile(executable))};
    }
    // The JSON is produced once and used both for signing and for the file, so the signature
    // covers exactly the text that is stored. The signer is a parameter so that a row can sign
    // with a key other than the bundle's own.
    void writeProfile(const ManagerBuildProfileRecord& r, const platform::P256Signer& signer) {
        std::string json = managerBuildProfileRecordJSON(r);
        root.write("Orvanta Manager.app/Contents/embedded.provisionprofile",
                   managerBuildProfileFile(json, signer.sign(json)));
    }
    // A profile for this executable with one change, signed with the key.
    void writeProfile(const std::function<void(ManagerBuildProfileRecord&)>& change) {
        // The change is made before signing, so the signature is good for the altered record and
        // the expected failure has to come from the altered field.
        auto r = record();
        change(r);
        writeProfile(r, key);
    }
    std::optional<std::string> check() const {
        // Always the bundle's own key, whichever key signed the profile. That is what makes a
        // profile signed by a generated key fail.
        auto point = key.publicPoint();
        return managerSecureStorageSignatureFailure(gatherManagerSigningFacts(bundle, executable, point));
    }
};

// The facts gathered from real bundles, one row per way a profile can be
// missing or wrong.
TEST(ManagerSecureStorageSignature, GathersTheFactsFromTheBundle) {
    auto unchanged = [](ManagerBuildProfileRecord&) {};
    struct Case {
        const char* name;
        std::function<void(SignedBundle&)> arrange;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"a profile signed for this executable", [&](SignedBundle& b) { b.writeProfile(unchanged); }, std::nullopt},
        {"no profile", [](SignedBundle&) {}, "embedded-profile"},
        {"an unreadable executable",
         [&](SignedBundle& b) {
             // Written while the path still names the real file, because record() hashes it.
             // Pointing the path elsewhere afterwards leaves a good profile with an executable
             // that cannot be read.
             b.writeProfile(unchanged);
             b.executable = b.root.at("missing");
         },
         "own-code"},
        {"signed by another key", [](SignedBundle& b) { b.writeProfile(b.record(), platform::P256Signer::generate()); },
         "code-validity"},
        {"the executable changed after signing",
         [&](SignedBundle& b) {
             // The order matters: the profile stores the hash of the first content, and the write
             // that follows changes the file under the same path.
             b.writeProfile(unchanged);
             b.root.write("Orvanta Manager.app/Contents/MacOS/OrvantaManager", "patched");
         },
         "code-validity"},
        {"another team",
         [](SignedBundle& b) { b.writeProfile([](ManagerBuildProfileRecord& r) { r.teamIdentifier = "AAAAAAAAAA"; }); },
         "code-validity"},
        {"another identifier",
         [](SignedBundle& b) {
             // Expects "code-validity", whereas the hand-made facts with another identifier and a
             // valid signature gave "own-identity-entitlements". Gathering therefore has to report
             // this mismatch as an invalid signature itself.
             b.writeProfile([](ManagerBuildProfileRecord& r) { r.signingIdentifier = "com.orvanta.other"; });
         },
         "code-validity"},
        {"no keychain groups",
         [](SignedBundle& b) { b.writeProfile([](ManagerBuildProfileRecord& r) { r.keychainAccessGroups.clear(); }); },
         "own-identity-entitlements"},
        {"another application group",
         [](SignedBundle& b) {
             // Everything else in the record is right and properly signed, so the facts pass the
             // earlier checks and fail at the application group.
             b.writeProfile([](ManagerBuildProfileRecord& r) { r.applicationGroups = {"K7QW2M9XZT.other"}; });
         },
         "app-group-entitlement"},
        {"a profile that is not one",
         [](SignedBundle& b) { b.root.write("Orvanta Manager.app/Contents/embedded.provisionprofile", "not json"); },
         "code-validity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder and newly generated key, so files left by one row cannot
        // satisfy another.
        SignedBundle b;
        c.arrange(b);
        EXPECT_EQ(b.check(), c.reason);
        EXPECT_EQ(b.check(), c.reason);  // nothing cached, same answer
    }
}

TEST(ManagerSecureStorageSignature, DevelopmentBuildCarriesNoProfile) {
    // Test programs are not inside the bundle and carry no profile.
    EXPECT_FALSE(hasManagerSecureStorageSignature());
}

}  // namespace
