/*
 * Checks the published manager release through the model, using the real check against a local
 * scripted server. checkManager() clears the earlier download address and sets the waiting text at
 * once, then a worker fetches the feed and its outcome replaces both. This check has its own busy
 * flag and is not ended by cancel(), whereas destroying the model stops it and waits for it. A
 * test publishes its reply before it starts the check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "support/qt/UpdatesModelHarness.h"
#include "updates/ManagerReleaseCheck.h"
#include "updates/ManagerUpdatesModel.h"

namespace {

using test_support::ScriptedReply;
using test_support::UpdatesModelHarness;

constexpr char feedPath[] = "/plugins/downloads/manager-release.json";
const std::string package = "https://www.orvanta.example/plugins/downloads/Orvanta-Plugins-Manager-1.3.0-build50.pkg";

// The models are local to the tests and the harness is a member, so a model and its worker are
// gone before the server they talk to.
class UpdatesModelManagerCheck : public ::testing::Test {
protected:
    UpdatesModelHarness harness;
    ManagerUpdatesModel::Environment environment() {
        auto environment = harness.environment();
        // The installed version, build, system and processor are fixed here, so the expected texts
        // do not depend on the machine that runs the tests. The "1.2.0 (build 40)" in the status
        // comes from these values.
        environment.checkRelease = [hooks = harness.server.hooks()](std::stop_token stop) {
            return ManagerReleaseCheck::run({"1.2.0", "40", "14.0.0", "x86_64"}, stop, hooks);
        };
        return environment;
    }
    void publish(int status, const std::string& body) {
        harness.server.reply("GET", feedPath, ScriptedReply(status, {{"Content-Type", "application/json"}}, body));
    }
};

TEST_F(UpdatesModelManagerCheck, ReportsANewerManagerWithItsPackageAddress) {
    publish(200, test_support::publishedManagerRelease("1.3.0", "50").dump());
    ManagerUpdatesModel model(environment());
    model.checkManager();
    EXPECT_TRUE(model.checkingManager());
    EXPECT_EQ(model.managerStatus(), "Conferindo a versão publicada…");
    EXPECT_FALSE(model.managerDownload().has_value());
    model.checkManager();  // one check at a time
    model.cancel();        // stops the model's other work, not this check
    ASSERT_TRUE(test_support::waitUntil([&] { return !model.checkingManager(); }));
    EXPECT_EQ(model.managerStatus(), "Instalada: 1.2.0 (build 40) · Disponível: 1.3.0 (build 50)");
    EXPECT_EQ(model.managerDownload(), package);
    // One request proves that the second checkManager() was ignored and not queued.
    EXPECT_EQ(harness.server.requests().size(), 1u);
    EXPECT_FALSE(model.busy());
}

TEST_F(UpdatesModelManagerCheck, ANewCheckClearsTheLinkAndAFailureLeavesNone) {
    publish(200, test_support::publishedManagerRelease("1.3.0", "50").dump());
    ManagerUpdatesModel model(environment());
    model.checkManager();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model.checkingManager(); }));
    ASSERT_TRUE(model.managerDownload().has_value());

    publish(503, "{}");
    model.checkManager();
    // Read before waiting: the old address has to go when the check starts, not when its result
    // arrives.
    EXPECT_FALSE(model.managerDownload().has_value());
    ASSERT_TRUE(test_support::waitUntil([&] { return !model.checkingManager(); }));
    EXPECT_EQ(model.managerStatus(), ManagerReleaseCheck::failureStatus);
    EXPECT_FALSE(model.managerDownload().has_value());
}

TEST_F(UpdatesModelManagerCheck, AModelGoingAwayEndsItsCheck) {
    // A good status and one byte of the body, then a hold: the check is left waiting for the rest
    // and can end early only by being stopped.
    ScriptedReply slow(200, {{"Content-Type", "application/json"}}, "{");
    slow.hold = true;
    harness.server.reply("GET", feedPath, slow);
    // What the check saw, recorded on its worker.
    struct Seen {
        std::atomic<bool> ended{false};
        std::atomic<bool> stopped{false};
    };
    // Shared with the worker's function, and atomic because the worker writes what the test thread
    // reads.
    auto seen = std::make_shared<Seen>();
    auto watched = environment();
    watched.checkRelease = [seen, check = watched.checkRelease](std::stop_token stop) {
        auto outcome = check(stop);
        // Stored before the ended flag, so a reader that finds the check ended also finds the
        // right value here.
        seen->stopped = stop.stop_requested();
        seen->ended = true;
        return outcome;
    };
    int changes = 0;
    {
        ManagerUpdatesModel model(watched);
        QObject::connect(&model, &ManagerUpdatesModel::managerStatusChanged, [&changes] { ++changes; });
        model.checkManager();
        harness.server.waitUntilHolding();
        // Starting the check changes the status by itself. The count restarts so that it shows
        // just the changes made from here on.
        changes = 0;
    }
    // The destructor stopped the check and waited for its worker, while the
    // server still held the reply: the check has ended, by the stop.
    EXPECT_TRUE(seen->ended);
    EXPECT_TRUE(seen->stopped);
    harness.server.release();
    // Its result, posted before the end, died with the model.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

}  // namespace
