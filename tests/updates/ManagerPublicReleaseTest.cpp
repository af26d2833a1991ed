/*
 * Compares a published release description with a running Manager and checks the resulting line of
 * text and optional download address. The first tests work in memory: release() decodes a JSON
 * document, and judge() has result() apply the rules against a running version, build, system and
 * processor. The later ones put such documents on a local HTTPS server and go through fetch() and
 * ManagerReleaseCheck::run(). The two differ on failure: fetch() throws an error that names the
 * kind, while run() turns the failures tried here into one fixed line.
 */
#include "updates/ManagerPublicRelease.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stop_token>
#include <string>

#include "platform/Cancelled.h"
#include "platform/JSONDecoding.h"
#include "support/TestHttpsServer.h"
#include "support/qt/UpdatesModelHarness.h"
#include "updates/ManagerReleaseCheck.h"
#include "updates/PluginUpdateError.h"

namespace {

using Outcome = ManagerPublicRelease::Outcome;
using test_support::ScriptedReply;
using test_support::TestHttpsServer;

// The path the server answers on, which is also the path of feed(). kFolder is where a package
// address must begin, and kFailure is the line run() gives when a check fails.
constexpr char kPath[] = "/plugins/downloads/manager-release.json";
constexpr char kFolder[] = "https://www.orvanta.example/plugins/downloads/";
constexpr char kFailure[] = "Não foi possível consultar a versão do Manager. Tente buscar novamente.";

// The file name carries both version and build, so packageURL("1.3", "2") ends in
// "Orvanta-Plugins-Manager-1.3-build2.pkg". A published address has to match this exactly.
std::string packageURL(const std::string& version, const std::string& build) {
    return std::string(kFolder) + "Orvanta-Plugins-Manager-" + version + "-build" + build + ".pkg";
}

nlohmann::json document(const std::string& version = "1.2.0", const std::string& build = "45") {
    return test_support::publishedManagerRelease(version, build);
}

// decode() gets a span that only borrows the bytes, so `text` has to live until the call returns.
ManagerPublicRelease release(const nlohmann::json& json) {
    const std::string text = json.dump();
    return ManagerPublicRelease::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `change` runs on the finished document just before decoding, so a case can spoil one field and
// leave the others in order.
ManagerPublicRelease release(const std::string& version, const std::string& build,
                             const std::function<void(nlohmann::json&)>& change = nullptr) {
    nlohmann::json json = document(version, build);
    if (change) change(json);
    return release(json);
}

// The defaults describe a Manager one step behind document(): the same version 1.2.0, but build 40
// against 45. A test that changes nothing else would therefore be offered the update.
Outcome judge(const ManagerPublicRelease& published, const std::string& installed = "1.2.0",
              const std::string& build = "40", const std::string& os = "14.2.1", const std::string& arch = "x86_64") {
    return published.result(installed, build, os, arch);
}

// True when the action threw a PluginUpdateError, whose kind must be `manifest`, and false when it
// returned. An exception of another type passes through and fails the calling test.
bool refused(const std::function<Outcome()>& action) {
    try {
        action();
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error.kind, PluginUpdateError::Case::manifest);
        return true;
    }
    return false;
}

TEST(ManagerPublicRelease, FeedAndFolderLieOnTheWebSite) {
    EXPECT_EQ(ManagerPublicRelease::feed(), "https://www.orvanta.example/plugins/downloads/manager-release.json");
    EXPECT_EQ(ManagerPublicRelease::folder(), kFolder);
}

TEST(ManagerPublicRelease, ComparesThePublishedReleaseWithTheRunningOne) {
    struct Case {
        const char* name;
        ManagerPublicRelease published;
        // The processor is not part of a case; it stays x86_64, the default of judge().
        std::string installed, build, os;
        // The second member is the download address, present only when the published release is
        // newer and can run here.
        Outcome expected;
    };
    // Replaces the whole list with `arch` alone. without("arm64") therefore publishes a release
    // for arm64 only, which the x86_64 Manager cannot use.
    auto without = [](const char* arch) {
        return [arch](nlohmann::json& json) { json["supportedArchitectures"] = {arch}; };
    };
    // The version decides first and the build only breaks a tie: 1.3 (build 2) beats 1.2.0 (build
    // 40), and 1.1.9 (build 99) loses to it. Parts left out count as zero, so 1.2 equals 1.2.0. A
    // running build "+40" compares as 40 but is shown as written. For a newer release the
    // processor is judged before the system: on 12.0.0 with an arm64-only release both are wrong,
    // and the processor is named. The minimum itself is enough, so 13.0.0 meets 13.0.
    const Case cases[] = {
        {"same version, newer build", release("1.2.0", "45"), "1.2.0", "40", "14.0.0",
         {"Instalada: 1.2.0 (build 40) · Disponível: 1.2.0 (build 45)", packageURL("1.2.0", "45")}},
        {"newer version, lower build", release("1.3", "2"), "1.2.0", "40", "14.0.0",
         {"Instalada: 1.2.0 (build 40) · Disponível: 1.3 (build 2)", packageURL("1.3", "2")}},
        {"the same release", release("1.2.0", "40"), "1.2.0", "40", "14.0.0",
         {"Você está com a versão atual, 1.2.0 (build 40).", std::nullopt}},
        {"the same release written shorter", release("1.2", "40"), "1.2.0", "40", "14.0.0",
         {"Você está com a versão atual, 1.2.0 (build 40).", std::nullopt}},
        {"a signed running build", release("1.2.0", "40"), "1.2.0", "+40", "14.0.0",
         {"Você está com a versão atual, 1.2.0 (build +40).", std::nullopt}},
        {"an older version", release("1.1.9", "99"), "1.2.0", "40", "14.0.0",
         {"A versão instalada, 1.2.0 (build 40), é mais recente que a publicada, 1.1.9 (build 99).", std::nullopt}},
        {"same version, older build", release("1.2.0", "39"), "1.2.0", "40", "14.0.0",
         {"A versão instalada, 1.2.0 (build 40), é mais recente que a publicada, 1.2.0 (build 39).", std::nullopt}},
        {"another processor only", release("1.3.0", "50", without("arm64")), "1.2.0", "40", "14.0.0",
         {"A versão 1.3.0 (build 50) é incompatível com este processador.", std::nullopt}},
        {"processor before system", release("1.3.0", "50", without("arm64")), "1.2.0", "40", "12.0.0",
         {"A versão 1.3.0 (build 50) é incompatível com este processador.", std::nullopt}},
        {"a system too old", release("1.3.0", "50"), "1.2.0", "40", "12.6.1",
         {"A versão 1.3.0 (build 50) requer macOS 13.0 ou posterior.", std::nullopt}},
        {"no operating-system version here", release("1.3.0", "50"), "1.2.0", "40", "0.0.0",
         {"A versão 1.3.0 (build 50) requer macOS 13.0 ou posterior.", std::nullopt}},
        {"exactly the minimum system", release("1.3.0", "50"), "1.2.0", "40", "13.0.0",
         {"Instalada: 1.2.0 (build 40) · Disponível: 1.3.0 (build 50)", packageURL("1.3.0", "50")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge(c.published, c.installed, c.build, c.os), c.expected);
    }
}

TEST(ManagerPublicRelease, RefusesADescriptionThatBreaksARule) {
    using Change = std::function<void(nlohmann::json&)>;
    struct Case {
        const char* name;
        Change change;
    };
    // Each change starts from the document for 1.2.0 (build 45), which would be offered to the
    // Manager judge() describes. A refusal thus comes from the change.
    const Case cases[] = {
        {"schema 2", [](nlohmann::json& j) { j["schemaVersion"] = 2; }},
        {"product in other capitals", [](nlohmann::json& j) { j["product"] = "Orvanta plugins manager"; }},
        {"another platform", [](nlohmann::json& j) { j["platform"] = "macos"; }},
        {"version of five parts", [](nlohmann::json& j) { j["version"] = "1.2.0.0.1"; }},
        {"version with a line feed", [](nlohmann::json& j) { j["version"] = "1.3\n"; }},
        {"minimum system not a version", [](nlohmann::json& j) { j["minimumOSVersion"] = "13.x"; }},
        {"build of ten digits",
         [](nlohmann::json& j) {
             // The address is rebuilt for the same build, here and in the next two cases, so that
             // it still agrees and the form of the build is what is wrong.
             j["build"] = "1234567890";
             j["url"] = packageURL("1.2.0", "1234567890");
         }},
        {"build with a sign",
         [](nlohmann::json& j) {
             j["build"] = "+45";
             j["url"] = packageURL("1.2.0", "+45");
         }},
        {"empty build",
         [](nlohmann::json& j) {
             j["build"] = "";
             j["url"] = packageURL("1.2.0", "");
         }},
        {"url with a query", [](nlohmann::json& j) { j["url"] = packageURL("1.2.0", "45") + "?x=1"; }},
        {"url on another host",
         [](nlohmann::json& j) {
             // Folder and file name are the expected ones; only the host differs.
             j["url"] = "https://downloads.example.net/plugins/downloads/Orvanta-Plugins-Manager-1.2.0-build45.pkg";
         }},
        {"url over plain HTTP",
         [](nlohmann::json& j) {
             j["url"] = "http://www.orvanta.example/plugins/downloads/Orvanta-Plugins-Manager-1.2.0-build45.pkg";
         }},
        {"url with another file name", [](nlohmann::json& j) { j["url"] = std::string(kFolder) + "Manager.pkg"; }},
        {"url for another build", [](nlohmann::json& j) { j["url"] = packageURL("1.2.0", "44"); }},
        {"url in a sub-folder",
         [](nlohmann::json& j) { j["url"] = std::string(kFolder) + "x/Orvanta-Plugins-Manager-1.2.0-build45.pkg"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoded outside refused(), so an exception here would fail the test. These documents
        // must decode, and the rules are applied only when result() is asked.
        const ManagerPublicRelease published = release("1.2.0", "45", c.change);
        EXPECT_TRUE(refused([&] { return judge(published); }));
    }
}

TEST(ManagerPublicRelease, RefusesARunningVersionOrBuildItCannotRead) {
    const ManagerPublicRelease published = release("1.2.0", "45");
    // A running build is a whole number with at most one sign and nothing around it. The last
    // value has twenty digits and is too large for a 64-bit integer.
    for (const std::string build : {"1.2", "", " 40", "40 ", "--40", "+-40", "40a", "99999999999999999999"}) {
        SCOPED_TRACE(build);
        EXPECT_TRUE(refused([&] { return judge(published, "1.2.0", build); }));
    }
    EXPECT_TRUE(refused([&] { return judge(published, "1.2.x", "40"); }));
    // A single minus is readable, so -40 is merely an older build. A published build is held to a
    // stricter form: "+45" is refused above.
    EXPECT_FALSE(refused([&] { return judge(published, "1.2.0", "-40"); }));
}

TEST(ManagerPublicRelease, DecodesStrictlyAndIgnoresUnknownKeys) {
    nlohmann::json extra = document();
    // An unknown key must not change the decoded value, so a later document may carry more fields.
    extra["notes"] = "ignored";
    EXPECT_EQ(release(extra), release(document()));

    // Every one of these keys is required. A missing one is a decoding error, unlike a broken
    // rule, which is a `manifest` error from result().
    for (const char* key : {"schemaVersion", "product", "platform", "version", "build", "minimumOSVersion",
                            "supportedArchitectures", "url"}) {
        SCOPED_TRACE(key);
        nlohmann::json missing = document();
        missing.erase(key);
        EXPECT_THROW(release(missing), platform::JSONDecodingError);
    }
    nlohmann::json numericBuild = document();
    // The build is text in the document; the number 45 is not converted.
    numericBuild["build"] = 45;
    EXPECT_THROW(release(numericBuild), platform::JSONDecodingError);
    nlohmann::json fractionalSchema = document();
    // Were 1.5 cut down to 1, the document would pass as the known schema.
    fractionalSchema["schemaVersion"] = 1.5;
    EXPECT_THROW(release(fractionalSchema), platform::JSONDecodingError);
}

TEST(ManagerPublicReleaseHead, AcceptsOnlyStatus200FromTheFeedItself) {
    const std::string feed = ManagerPublicRelease::feed();
    struct Case {
        const char* name;
        platform::HttpHead head;
        bool accepted;
    };
    // The address must equal the feed character for character: a trailing slash or a query is
    // enough to refuse a 200 reply.
    const Case cases[] = {
        {"the feed", {200, feed, {}, -1}, true},
        {"a redirect", {301, feed, {}, -1}, false},
        {"not found", {404, feed, {}, -1}, false},
        {"another host", {200, "https://api.orvanta.example/plugins/downloads/manager-release.json", {}, -1}, false},
        {"another path", {200, "https://www.orvanta.example/plugins/downloads/manager-release.json/", {}, -1}, false},
        {"with a query", {200, feed + "?v=2", {}, -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays true unless checkHead() throws, since it returns nothing to look at.
        bool accepted = true;
        try {
            ManagerPublicRelease::checkHead(c.head);
        } catch (const PluginUpdateError& error) {
            EXPECT_EQ(error.kind, PluginUpdateError::Case::unavailable);
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
    }
}

// Gives each test its own HTTPS server, whose hooks lead the request for the real feed address to
// it. A test first publishes a reply and then calls check(), which runs the whole path as version
// 1.2.0 (build 40) on system 14.1.0 and x86_64.
class ManagerReleaseCheckTest : public ::testing::Test {
protected:
    Outcome check(std::stop_token stop = {}) {
        return ManagerReleaseCheck::run({"1.2.0", "40", "14.1.0", "x86_64"}, stop, server.hooks());
    }
    void publish(ScriptedReply reply) { server.reply("GET", kPath, std::move(reply)); }
    // Wraps a document in a plain 200 reply; tests that need another status or body pass a
    // ScriptedReply.
    void publish(const nlohmann::json& json) {
        publish(ScriptedReply{200, {{"Content-Type", "application/json"}}, json.dump()});
    }

    TestHttpsServer server;
};

TEST_F(ManagerReleaseCheckTest, FetchesTheFeedAndReportsANewerRelease) {
    publish(document("1.2.0", "45"));

    EXPECT_EQ(check(), (Outcome{"Instalada: 1.2.0 (build 40) · Disponível: 1.2.0 (build 45)",
                                packageURL("1.2.0", "45")}));
    const auto requests = server.requests();
    // Checked before indexing, and it also shows that one check makes one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kPath);
    // The request still names the web site although the test server answers it.
    EXPECT_EQ(requests[0].header("Host"), "www.orvanta.example");
}

TEST_F(ManagerReleaseCheckTest, ReportsTheSameAndAnOlderRelease) {
    publish(document("1.2.0", "40"));
    EXPECT_EQ(check(), (Outcome{"Você está com a versão atual, 1.2.0 (build 40).", std::nullopt}));
    // Publishing again on the same path replaces the reply, so the second check sees only the
    // older release.
    publish(document("1.1.9", "99"));
    EXPECT_EQ(check(),
              (Outcome{"A versão instalada, 1.2.0 (build 40), é mais recente que a publicada, 1.1.9 (build 99).",
                       std::nullopt}));
}

// A body of exactly the limit is read whole; one byte more is refused.
TEST_F(ManagerReleaseCheckTest, ReadsADocumentUpToItsSizeLimit) {
    std::string text = document("1.2.0", "45").dump();
    // Spaces after the closing brace are valid JSON whitespace, so the document can grow to
    // exactly 32768 bytes and still decode. The document has to be shorter than the limit, or the
    // unsigned subtraction would wrap.
    text.append(ManagerPublicRelease::maximumBytes - text.size(), ' ');
    ASSERT_EQ(text.size(), 32768u);
    publish(ScriptedReply{200, {{"Content-Type", "application/json"}}, text});
    EXPECT_EQ(check().download, packageURL("1.2.0", "45"));

    publish(ScriptedReply{200, {{"Content-Type", "application/json"}}, text + " "});
    EXPECT_EQ(check(), (Outcome{kFailure, std::nullopt}));
    // run() shows the same line for each failure, so fetch() is called directly to learn that an
    // oversized body is a `manifest` error.
    try {
        ManagerPublicRelease::fetch({}, server.hooks());
        FAIL() << "oversized body accepted";
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error.kind, PluginUpdateError::Case::manifest);
    }

    ScriptedReply chunked{200, {{"Content-Type", "application/json"}}, text + " "};
    // A chunked reply announces no length, so the limit has to hold while the body is being read.
    chunked.chunked = true;
    publish(chunked);
    EXPECT_EQ(check(), (Outcome{kFailure, std::nullopt}));
}

TEST_F(ManagerReleaseCheckTest, EveryFailureEndsInTheOneFailureLine) {
    nlohmann::json badRule = document("1.3.0", "50");
    // Still well-formed and complete, so it decodes and fails only when the rules are applied.
    badRule["product"] = "Orvanta Manager";
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    // The 404, 503 and 302 replies carry good documents. Reading the body in spite of the status
    // would report a release instead of the failure line.
    const Case cases[] = {
        {"not found", {404, {{"Content-Type", "application/json"}}, document().dump()}},
        {"server error", {503, {{"Content-Type", "application/json"}}, document().dump()}},
        {"a redirect to a release elsewhere",
         {302, {{"Location", "https://www.orvanta.example/other.json"}}, document("9.0", "1").dump()}},
        {"not JSON", {200, {{"Content-Type", "application/json"}}, "<html>release</html>"}},
        {"truncated JSON", {200, {{"Content-Type", "application/json"}}, document().dump().substr(0, 40)}},
        {"a rule broken", {200, {{"Content-Type", "application/json"}}, badRule.dump()}},
    };
    // The redirect's target really answers, with a newer release, so following it would succeed
    // and be noticed.
    server.reply("GET", "/other.json", {200, {{"Content-Type", "application/json"}}, document("9.0", "1").dump()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.reply);
        EXPECT_EQ(check(), (Outcome{kFailure, std::nullopt}));
    }
    // Shows that the redirect was not followed: no request ever asked for /other.json.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, kPath);
    }
}

TEST_F(ManagerReleaseCheckTest, AStatusOtherThan200IsUnavailable) {
    publish(ScriptedReply{404, {{"Content-Type", "application/json"}}, document().dump()});
    try {
        ManagerPublicRelease::fetch({}, server.hooks());
        FAIL() << "a 404 reply was read";
    } catch (const PluginUpdateError& error) {
        // A wrong status is `unavailable`, while an oversized body is `manifest`.
        EXPECT_EQ(error.kind, PluginUpdateError::Case::unavailable);
    }
}

TEST_F(ManagerReleaseCheckTest, ACancelledCheckSendsNothingAndFails) {
    publish(document("1.2.0", "45"));
    std::stop_source source;
    // Stopped before the check begins, so no request may reach the server, as the last line
    // confirms.
    source.request_stop();
    // fetch() reports a stop with its own exception type; run() turns that into the ordinary
    // failure line as well.
    EXPECT_THROW(ManagerPublicRelease::fetch(source.get_token(), server.hooks()), platform::Cancelled);
    EXPECT_EQ(check(source.get_token()), (Outcome{kFailure, std::nullopt}));
    EXPECT_TRUE(server.requests().empty());
}

TEST(ManagerReleaseCheckRunning, DescribesTheRunningManager) {
    const auto running = ManagerReleaseCheck::RunningManager::current();
    // The expected version is a macro set by the build, so this follows a new version without a
    // change here.
    EXPECT_EQ(running.version, ORVANTA_MANAGER_VERSION);
    // The comparison table above uses this same value: it lies below the 13.0 minimum, so a newer
    // release ends in the line that asks for macOS.
    EXPECT_EQ(running.os, "0.0.0");
    EXPECT_EQ(running.arch, "x86_64");
}

}  // namespace
