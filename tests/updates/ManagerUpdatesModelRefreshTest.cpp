/*
 * Tests how the model loads the signed list, from the request to sorted and inspected rows, and
 * when that list counts as fresh. An accepted list replaces the rows in one step, is remembered by
 * its revision and runs the caller's callback. A refused, failed or cancelled load keeps the
 * earlier rows but leaves them stale, and the callback does not run. Freshness ends at the expiry
 * second of the fake clock, when a timer in the model reports it. Gates and held replies place a
 * cancellation or the model's destruction at a known moment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <QCoreApplication>

#include "support/qt/UpdatesModelHarness.h"
#include "service/ManagerHTTPTransport.h"
#include "updates/ManagerUpdateStatus.h"

namespace {

using test_support::UpdatesModelHarness;

const std::string listFailed(ManagerUpdateStatus::listFailed);

// Reduces the rows to their ids, so that an order can be compared in one assertion.
std::vector<std::string> ids(const std::vector<ManagerUpdateRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.id());
    return result;
}

// The state before any call, which the screens can show without a list. The optional values are
// empty, and no package, selection or manager result exists yet.
TEST(UpdatesModelRefresh, StartsEmptyAndNotFresh) {
    UpdatesModelHarness harness;
    ManagerUpdatesModel& model = harness.model();
    EXPECT_TRUE(model.rows().empty());
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.fresh());
    EXPECT_EQ(model.progress(), 0);
    EXPECT_FALSE(model.checkingManager());
    EXPECT_FALSE(model.managerStatus());
    EXPECT_FALSE(model.managerDownload());
    EXPECT_FALSE(model.readyPackage());
    EXPECT_FALSE(model.readyRelease());
    EXPECT_FALSE(model.selectedReleaseID());
    EXPECT_FALSE(model.nextMissing());
    EXPECT_EQ(model.status(), ManagerUpdateStatus::initial);
}

TEST(UpdatesModelRefresh, AnAcceptedListBecomesInspectedRowsInNameOrder) {
    UpdatesModelHarness harness;
    nlohmann::json payload = harness.payload(3, 2);
    payload["releases"][0]["name"] = "Orvanta Zeta";
    payload["releases"][1]["name"] = "Orvanta Alpha";
    // The second release's first bundle is already installed exactly.
    payload["releases"][1]["targets"][0] =
        test_support::layOutBundle(harness.system, payload["releases"][1]["targets"][0], "1.2.0", "120");
    harness.serveList(payload);

    // Connected before the load. The count of one below shows that the rows appear once, already
    // inspected and sorted, and not first as a raw list.
    test_support::SignalCount rowsChanged(harness.model(), &ManagerUpdatesModel::rowsChanged);
    EXPECT_TRUE(harness.refresh());
    const auto& rows = harness.model().rows();
    // The names decide the order, not the ids: Alpha belongs to echo-1 and Zeta to echo-0, while
    // echo-2 keeps the harness's name, which falls between them.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"echo-1", "echo-2", "echo-0"}));
    EXPECT_EQ(rows[0].installed[0].state, PluginUpdateState::current);
    EXPECT_EQ(rows[0].installed[1].state, PluginUpdateState::missing);
    EXPECT_EQ(rows[0].action(), "Atualizar / completar");
    EXPECT_EQ(rows[1].action(), "Instalar");
    EXPECT_EQ(rowsChanged.count, 1);
    EXPECT_TRUE(harness.model().fresh());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::listLoaded);
    // The rows whose targets are all missing: two each, the earlier wins.
    ASSERT_TRUE(harness.model().nextMissing());
    EXPECT_EQ(harness.model().nextMissing()->id(), "echo-2");

    auto requests = harness.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(nlohmann::json::parse(requests[0].body).is_object());

    // The list expires with the manifest: fresh up to the second before.
    harness.clock->store(payload["expiresAt"].get<std::int64_t>() - 1);
    EXPECT_TRUE(harness.model().fresh());
    harness.clock->store(payload["expiresAt"].get<std::int64_t>());
    EXPECT_FALSE(harness.model().fresh());
}

TEST(UpdatesModelRefresh, TellsTheScreensWhenTheListExpiresWithNoOneAsking) {
    UpdatesModelHarness harness;
    nlohmann::json payload = harness.payload();
    // One second ahead of the fake clock, so the list is accepted as fresh and one step of the
    // clock makes it expire.
    const std::int64_t expiresAt = harness.clock->load() + 1;
    payload["expiresAt"] = expiresAt;
    harness.serveList(payload);
    ASSERT_TRUE(harness.refresh());
    ASSERT_TRUE(harness.model().fresh());

    // Connected after the load, because loading changes the freshness too and would be counted.
    test_support::SignalCount freshChanged(harness.model(), &ManagerUpdatesModel::freshChanged);
    harness.clock->store(expiresAt);
    // The model's own timer notices the expiry second; nothing else happens.
    ASSERT_TRUE(test_support::waitUntil([&] { return freshChanged.count > 0; }, std::chrono::seconds(10)));
    // The expiry is reported once and not at every later tick. It changes neither the status line
    // nor the server traffic, so the model does not reload by itself.
    EXPECT_EQ(freshChanged.count, 1);
    EXPECT_FALSE(harness.model().fresh());
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::listLoaded);
    EXPECT_EQ(harness.server.requests().size(), 1u);
}

// The revision must not go down, and one revision must not stand for two contents. The steps share
// one model, so each is judged against what the earlier ones left behind.
TEST(UpdatesModelRefresh, RefusesRollbackAndEquivocationButAcceptsTheSameManifestAgain) {
    UpdatesModelHarness harness;
    nlohmann::json five = harness.payload(1, 1, 5);
    harness.serveList(five);
    ASSERT_TRUE(harness.refresh());
    const auto accepted = harness.model().rows();

    struct Step {
        const char* what;
        nlohmann::json payload;
        bool accepted;
    };
    nlohmann::json four = harness.payload(1, 1, 4);
    nlohmann::json fiveAgain = five;
    nlohmann::json fiveChanged = five;
    // The revision stays 5 and one name differs, so the refusal cannot come from the revision
    // number alone; the model has to compare the content as well.
    fiveChanged["releases"][0]["name"] = "Orvanta Echo Changed";
    nlohmann::json six = harness.payload(2, 1, 6);
    const std::vector<Step> steps = {
        {"an older revision", four, false},
        {"the same revision, different content", fiveChanged, false},
        {"the same revision and content", fiveAgain, true},
        {"a newer revision", six, true},
        {"the older revision after a newer one", five, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        harness.serveList(step.payload);
        // Copied before each step, because the rows to keep change once revision 6 has been
        // accepted.
        const auto before = harness.model().rows();
        bool loaded = harness.refresh();
        EXPECT_EQ(loaded, step.accepted);
        EXPECT_EQ(harness.model().fresh(), step.accepted);
        if (step.accepted) {
            EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::listLoaded);
        } else {
            EXPECT_EQ(harness.model().status(), listFailed);
            EXPECT_EQ(harness.model().rows(), before);
        }
    }
    // Revision 6 has two releases and revision 5 has one, so two rows show that the last, refused
    // step did not bring the old list back.
    EXPECT_EQ(harness.model().rows().size(), 2u);
}

TEST(UpdatesModelRefresh, RefusedRepliesKeepTheRowsAndLeaveTheListStale) {
    UpdatesModelHarness harness;
    // Revision 3 is accepted first. The bad manifests below carry revision 9, so none of them can
    // be refused for being too old.
    harness.serveList(harness.payload(1, 1, 3));
    ASSERT_TRUE(harness.refresh());
    const auto accepted = harness.model().rows();

    const std::int64_t now = harness.clock->load();
    nlohmann::json expired = harness.payload(1, 1, 9);
    // Issued one day, 86400 seconds, before now and expiring exactly now, which is already too
    // late.
    expired["issuedAt"] = now - 86400;
    expired["expiresAt"] = now;
    nlohmann::json otherKey = harness.payload(1, 1, 9);
    // A signer with a key of its own. The manifest is otherwise the kind that the harness's signer
    // gets accepted, so the key is what makes the difference.
    test_support::ManifestSigner stranger;
    const std::string foreign = stranger.reply(otherKey);
    nlohmann::json noAllowedIds = nlohmann::json::parse(harness.signer.reply(harness.payload(1, 1, 9)));
    // Removed after signing, so the field is missing from the reply around the manifest.
    noAllowedIds.erase("allowedReleaseIds");

    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string expected;
    };
    // The error code decides the wording, not the HTTP status alone: 503 with UPDATES_UNAVAILABLE
    // means that the service offers no list, while 503 with MAINTENANCE is an ordinary failure.
    // The cases share one model, so a refused reply that left something behind would also disturb
    // the cases after it.
    const std::vector<Case> cases = {
        {"an expired manifest", 200, [&] {
             nlohmann::json reply = nlohmann::json::parse(harness.signer.reply(expired));
             return reply.dump();
         }(), listFailed},
        {"a reply for another environment", 200, [&] {
             nlohmann::json reply = nlohmann::json::parse(harness.signer.reply(harness.payload(1, 1, 9)));
             reply["environment"] = "Production";
             return reply.dump();
         }(), listFailed},
        {"a manifest signed with another key", 200, foreign, listFailed},
        {"a reply without allowedReleaseIds", 200, noAllowedIds.dump(), listFailed},
        {"a reply that is not JSON", 200, "[", listFailed},
        {"the service without installers", 503, R"({"error":"UPDATES_UNAVAILABLE"})",
         std::string(ManagerUpdateStatus::listNotOffered)},
        {"a service without the route", 404, R"({"error":"ROUTE_NOT_FOUND"})",
         std::string(ManagerUpdateStatus::listNotOffered)},
        {"an unknown service error", 503, R"({"error":"MAINTENANCE"})", listFailed},
        {"a server error without a code", 500, "{}", listFailed},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        harness.serveListText(item.status, item.body);
        EXPECT_FALSE(harness.refresh());
        EXPECT_EQ(harness.model().status(), item.expected);
        EXPECT_EQ(harness.model().rows(), accepted);
        // The rows of the accepted list are still shown but are stale, and download() ignores
        // stale rows.
        EXPECT_FALSE(harness.model().fresh());
    }
    // Nothing of the refused replies was remembered: revision 3 is still the
    // one to beat, so the same manifest is accepted again.
    harness.serveList(harness.payload(1, 1, 3));
    EXPECT_TRUE(harness.refresh());
}

TEST(UpdatesModelRefresh, DoesNothingWhileBusy) {
    UpdatesModelHarness harness;
    harness.serveList(harness.payload());
    int loaded = 0;
    // The two callbacks add different amounts, so the total tells which ran: 1 for the first
    // alone, 100 for the second alone, 101 for both.
    harness.model().refresh(harness.configuration, [&loaded] { ++loaded; });
    ASSERT_TRUE(harness.model().busy());
    // Connected once the first load is running, so it counts what the three refused calls do. It
    // is read before settle(), since the end of the load changes the status.
    test_support::SignalCount status(harness.model(), &ManagerUpdatesModel::statusChanged);
    harness.model().refresh(harness.configuration, [&loaded] { loaded += 100; });
    harness.model().recheck();
    harness.model().dismissReadyPackage();
    EXPECT_EQ(status.count, 0);
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(harness.server.requests().size(), 1u);
}

TEST(UpdatesModelRefresh, ALoadForgetsTheSelectionAtOnce) {
    UpdatesModelHarness harness;
    harness.serveList(harness.payload());
    ASSERT_TRUE(harness.refresh());
    // Started and not waited for: the assertions that follow describe the model while the reload
    // is still running.
    harness.model().refresh(harness.configuration);
    // From the start of a reload the list is stale until it is accepted.
    EXPECT_FALSE(harness.model().fresh());
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_FALSE(harness.model().selectedReleaseID());
    // The line of the earlier load stays until the new one ends, so the status alone does not tell
    // whether the list is fresh.
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::listLoaded);
    ASSERT_TRUE(harness.settle());
    EXPECT_TRUE(harness.model().fresh());
}

// Cancellation is worded by when it came (see ManagerUpdateStatusTest); here
// the cut-off reply must change nothing that was accepted.
TEST(UpdatesModelRefresh, CancellationMidTransferKeepsTheRows) {
    UpdatesModelHarness harness;
    harness.serveList(harness.payload());
    ASSERT_TRUE(harness.refresh());
    const auto accepted = harness.model().rows();

    // The reply stops in the middle of a JSON object and is then held, so there is no complete
    // list to accept at the moment of the cancellation.
    test_support::ScriptedReply held{200, {{"Content-Type", "application/json"}}, "{\"environment\":"};
    held.hold = true;
    harness.server.reply("POST", "/api/manager/installers/list", held);
    bool loaded = false;
    harness.model().refresh(harness.configuration, [&loaded] { loaded = true; });
    harness.server.waitUntilHolding();
    harness.model().cancel();
    ASSERT_TRUE(harness.settle());
    // The model settled before this release, so the cancellation did not depend on the server
    // finishing its reply.
    harness.server.release();
    // Whether the reply head had been taken when the cancellation came is up
    // to the network; either way it is one of these two lines.
    EXPECT_THAT(harness.model().status(), testing::AnyOf(std::string(ManagerUpdateStatus::listCancelled), listFailed));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(harness.model().rows(), accepted);
    EXPECT_FALSE(harness.model().fresh());
}

TEST(UpdatesModelRefresh, CancellationBeforeTheRequestIsAFailedConsultation) {
    UpdatesModelHarness harness;
    harness.serveList(harness.payload());
    auto gate = std::make_shared<test_support::Gate>();
    ManagerUpdatesModel::Environment environment = harness.environment();
    // The wait is placed where the transport is made, before any request can exist. The original
    // function is copied into the capture before the assignment, so the wrapper does not call
    // itself.
    environment.makeTransport = [gate, make = environment.makeTransport](const ManagerServiceConfiguration& c) {
        gate->pass();
        return make(c);
    };
    ManagerUpdatesModel model(environment);

    bool loaded = false;
    model.refresh(harness.configuration, [&loaded] { loaded = true; });
    gate->waitUntilReached();
    model.cancel();
    gate->open();
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));
    // Cancelled this early, the load is reported as failed and not as cancelled. A download
    // cancelled before its transfer is worded the other way, as cancelled.
    EXPECT_EQ(model.status(), listFailed);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(harness.server.requests().empty());
}

// A name does not identify a release: equal names must not merge two rows or drop one. The order
// of the two is left open, and the test asks only that they stand together with different ids.
TEST(UpdatesModelRefresh, TwoReleasesOfOneNameAreTwoRowsSideBySide) {
    UpdatesModelHarness harness;
    nlohmann::json payload = harness.payload(3);
    payload["releases"][0]["name"] = "Orvanta Twin";
    payload["releases"][1]["name"] = "Orvanta Alpha";
    payload["releases"][2]["name"] = "Orvanta Twin";
    harness.serveList(payload);
    ASSERT_TRUE(harness.refresh());
    const auto& rows = harness.model().rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id(), "echo-1");
    EXPECT_EQ(rows[1].release.name, "Orvanta Twin");
    EXPECT_EQ(rows[2].release.name, "Orvanta Twin");
    EXPECT_NE(rows[1].id(), rows[2].id());
}

}  // namespace

namespace {

// A window closed in the middle of a reload: the model cancels its worker
// and waits for it, and no result reaches the gone model.
TEST(UpdatesModelRefresh, AModelGoingAwayCancelsAndWaitsForItsWork) {
    UpdatesModelHarness harness;
    test_support::ScriptedReply held{200, {{"Content-Type", "application/json"}}, "{"};
    held.hold = true;
    harness.server.reply("POST", "/api/manager/installers/list", held);
    bool loaded = false;
    {
        ManagerUpdatesModel model(harness.environment());
        model.refresh(harness.configuration, [&loaded] { loaded = true; });
        // The model is destroyed once the server is holding, so its worker is in the middle of the
        // transfer. There is no call to cancel(); the destructor has to stop the work.
        harness.server.waitUntilHolding();
    }
    // Reached while the reply was still held, so the destructor did not need the server to finish.
    harness.server.release();
    // Results posted by the worker before it ended died with the model.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loaded);
}

}  // namespace
