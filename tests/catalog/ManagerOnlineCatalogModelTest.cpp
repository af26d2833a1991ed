/*
 * Drives the online catalog model against a scripted HTTPS server, an in-memory keychain and a
 * temporary container, and checks its status line, busy flag and snapshot revision. Most tests
 * script a reply, build a model from the fixture's environment, start it and run the event loop
 * until it is no longer busy. Revision numbers show which catalog won: the built-in token carries
 * 1 and served tokens carry more. Models built in one test share the keychain and container, which
 * lets a later model find what an earlier one stored. The last test assembles a controller by hand
 * to hold a refresh open.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "catalog/ManagerCatalogHTTPReader.h"
#include "catalog/KeychainSecureStateStore.h"
#include "catalog/ManagerCatalogProtectedStore.h"
#include "catalog/ManagerCatalogTransactionGate.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/InMemoryKeychainAdapter.h"
#include "support/TempRoot.h"
#include "support/TestHttpsServer.h"
#include "support/qt/EventLoop.h"
#include "support/qt/OnlineCatalogTestEnvironment.h"

namespace {

using test_support::CatalogTokenSigner;
using test_support::ScriptedReply;

// Base time in seconds for the signed payloads. Clocks in the tests are offsets from it, so
// results don't depend on the real date.
constexpr std::int64_t issued = 1'800'000'000;
const std::string catalogPath = "/api/plugins/catalog/v1";

// The sample's own products are dropped, so the count passed in is exact: 3 gives product0,
// product1 and product2. The signer must be the one whose token() signs the result, because its
// key id is written into the payload.
ManagerCatalogPayload payload(const CatalogTokenSigner& signer, std::int64_t revision, std::size_t products,
                              std::string minimumManagerVersion = "1.0.0") {
    auto result = test_support::sampleCatalogPayload(signer.keyId(), revision, issued);
    result.products.clear();
    for (std::size_t i = 0; i < products; ++i)
        result.products.push_back(test_support::sampleCatalogProduct("product" + std::to_string(i)));
    result.minimumManagerVersion = std::move(minimumManagerVersion);
    return result;
}

// Member order matters here: the container needs the root, the reader needs the server's hooks,
// and destruction runs in reverse. Environments capture the fixture itself, so a model must not
// outlive it.
class OnlineCatalogModel : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // members declared ahead of it and not temporaries.
    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    test_support::TempRoot root;
    std::string container = root.makeFolder("container");
    CatalogTokenSigner signer{"catalog-test-1"};
    std::shared_ptr<test_support::InMemoryKeychainAdapter> keychain =
        std::make_shared<test_support::InMemoryKeychainAdapter>();
    test_support::TestHttpsServer server;
    ManagerCatalogHTTPReader reader{server.hooks()};
    std::vector<std::string> statuses;

    void SetUp() override { ::chmod(container.c_str(), 0700); }

    ManagerOnlineCatalogModel::Environment environment() {
        return test_support::onlineCatalogEnvironment(
            signer, signer.token(payload(signer, 1, 3)), container, keychain,
            [this](std::stop_token stop) { return reader.fetchCandidate(stop); }, issued + 100);
    }

    // The slot is connected after construction, so the status set by the constructor is never
    // recorded in statuses. The lambda holds the raw pointer because the unique_ptr is moved out
    // to the caller; the connection ends with the model.
    std::unique_ptr<ManagerOnlineCatalogModel> make(const ManagerOnlineCatalogModel::Environment& s) {
        auto model = std::make_unique<ManagerOnlineCatalogModel>(s);
        QObject::connect(model.get(), &ManagerOnlineCatalogModel::statusChanged,
                         [this, m = model.get()] { statuses.push_back(m->status()); });
        return model;
    }

    void serve(const std::string& token) {
        server.reply("GET", catalogPath, ScriptedReply(200, {{"Content-Type", "text/plain"}}, token));
    }

    // Gives 0 when there is no snapshot, which can't be confused with a catalog because the tests
    // number revisions from 1.
    static std::int64_t revision(const ManagerOnlineCatalogModel& model) {
        return model.snapshot() ? model.snapshot()->payload.revision : 0;
    }
};

const std::string notConfigured = "Catálogo embutido. Consulta online não configurada neste build.";
const std::string failed = "Não foi possível atualizar. Catálogo anterior preservado.";

// Without everything the chain needs, the model shows the built-in catalog
// line, keeps no snapshot and never starts work.
TEST_F(OnlineCatalogModel, StaysPutWithoutWhatTheChainNeeds) {
    const std::string unavailable = "Catálogo online indisponível. O catálogo embutido continua em uso.";
    using Environment = ManagerOnlineCatalogModel::Environment;
    struct Case {
        const char* name;
        std::function<void(Environment&)> change;
        std::string status;
    };
    // The first four cases leave out or mismatch a requirement and read as not configured. The
    // last has a version, but "1.2" lacks a third part, and that gives the other status text.
    const Case cases[] = {
        {"without the maker's signature", [](Environment& s) { s.signatureCheck = [] { return false; }; },
         notConfigured},
        {"for another build environment", [](Environment& s) { s.buildEnvironment = "development"; }, notConfigured},
        {"without a container", [](Environment& s) { s.container = [] { return std::optional<std::string>(); }; },
         notConfigured},
        {"without a bundle version",
         [](Environment& s) { s.managerVersion = [] { return std::optional<std::string>(); }; }, notConfigured},
        {"with a two-part bundle version",
         [](Environment& s) { s.managerVersion = [] { return std::optional<std::string>("1.2"); }; }, unavailable},
    };
    // A fresh environment per case keeps one change from leaking into the next. The change has to
    // come before make(), since the model takes its environment at construction.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = environment();
        c.change(s);
        auto model = make(s);
        EXPECT_EQ(model->status(), c.status);
        EXPECT_FALSE(model->snapshot().has_value());
        EXPECT_FALSE(model->configured());
        model->start();
        model->refresh();
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->status(), c.status);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OnlineCatalogModel, ShowsTheBuiltInCatalogThenTheAcceptedOne) {
    serve(signer.token(payload(signer, 2, 12)));
    auto model = make(environment());
    EXPECT_EQ(model->status(), "Catálogo online configurado.");
    EXPECT_TRUE(model->configured());
    EXPECT_EQ(revision(*model), 1);
    model->start();
    model->start();  // one task only
    EXPECT_TRUE(model->busy());
    model->refresh();  // nothing while busy
    ASSERT_TRUE(test_support::waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(revision(*model), 2);
    // The exact list also proves that no extra status was emitted by the second start() or the
    // refresh() made while busy. The 12 is the number of products in the served payload.
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Procurando novidades no catálogo…",
                            "Catálogo atualizado · 12 plugins. Confira as novidades no catálogo.",
                        }));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OnlineCatalogModel, ExpiredBuiltInTokenGivesNoSnapshot) {
    auto s = environment();
    // Two days, 172800 seconds, after issue the built-in token has expired. The model still counts
    // as configured; only the snapshot is withheld.
    s.clock = [] { return issued + 2 * 86400; };
    auto model = make(s);
    EXPECT_TRUE(model->configured());
    EXPECT_FALSE(model->snapshot().has_value());
}

TEST_F(OnlineCatalogModel, RestoresTheStoredCatalogWhenTheServiceFails) {
    serve(signer.token(payload(signer, 4, 2)));
    {
        auto first = make(environment());
        first->start();
        ASSERT_TRUE(test_support::waitUntil([&] { return !first->busy(); }));
        ASSERT_EQ(revision(*first), 4);
    }
    server.reply("GET", catalogPath, ScriptedReply(503, {{"Content-Type", "text/plain"}}, "down"));
    statuses.clear();
    auto second = make(environment());
    // The stored revision 4 isn't shown at construction, only the built-in 1. It appears once
    // start() has run, even though the fetch then gets a 503, so the status reports failure while
    // the revision rises from 1 to 4.
    EXPECT_EQ(revision(*second), 1);
    second->start();
    ASSERT_TRUE(test_support::waitUntil([&] { return !second->busy(); }));
    EXPECT_EQ(revision(*second), 4);
    EXPECT_EQ(second->status(), failed);
}

TEST_F(OnlineCatalogModel, CatalogForANewerManagerKeepsTheShownOne) {
    // Revision 2 would replace the built-in 1, as in the earlier test, were it not for the
    // required version 9.0.0.
    serve(signer.token(payload(signer, 2, 5, "9.0.0")));
    auto model = make(environment());
    model->start();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(revision(*model), 1);
    EXPECT_EQ(model->status(), "Este catálogo exige uma atualização do Manager. Catálogo anterior preservado.");
}

TEST_F(OnlineCatalogModel, CancellingWhileTheBodyStreamsKeepsTheShownCatalog) {
    ScriptedReply slow(200, {{"Content-Type", "text/plain"}}, "OVCAT1.partial");
    slow.hold = true;
    server.reply("GET", catalogPath, slow);
    auto model = make(environment());
    model->start();
    // Waiting until the server holds the reply makes sure the cancel lands during the transfer and
    // not before the request. The release comes only after the model is idle, so the model can't
    // have finished by receiving the rest of the body.
    server.waitUntilHolding();
    model->cancel();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model->busy(); }));
    server.release();
    EXPECT_EQ(model->status(), "Consulta interrompida. Catálogo anterior preservado.");
    EXPECT_EQ(revision(*model), 1);
}

TEST_F(OnlineCatalogModel, TamperedStoredRecordBlocksEveryRefreshWithoutContactingTheService) {
    serve(signer.token(payload(signer, 3, 2)));
    {
        auto first = make(environment());
        first->start();
        ASSERT_TRUE(test_support::waitUntil([&] { return !first->busy(); }));
    }
    // Rebuilds the account name under which the store keeps its record. If that naming changes,
    // the ASSERT below fails instead of the test altering an item nobody reads.
    const std::string account =
        ManagerCatalogProtectedStore::storageNamespace("production") + ":state:" + ManagerCatalogProtectedStore::slot;
    auto stored = keychain->item("com.orvanta.manager", account);
    ASSERT_TRUE(stored.has_value());
    auto tampered = *stored;
    // Flips one bit in the middle byte, leaving the record's length unchanged.
    tampered[tampered.size() / 2] ^= 0x01;
    keychain->setItem("com.orvanta.manager", account, tampered);
    const auto before = server.requests().size();

    auto model = make(environment());
    model->start();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->status(), failed);
    model->refresh();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->status(), failed);
    EXPECT_EQ(revision(*model), 1);
    // The count was taken after the first model's fetch, so equality shows that neither start()
    // nor refresh() reached the server: the stored record is checked before anything is fetched.
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(OnlineCatalogModel, OverlappingControllerRefreshesAreBusy) {
    auto verifier = ManagerCatalogVerifier("production", "1.0.0", signer.trustedKeys());
    auto gate = std::make_shared<ManagerCatalogTransactionGate>(ManagerCatalogTransactionGate::prepareDirectory(container));
    std::shared_ptr<ManagerSecureStateStore> storage = KeychainSecureStateStore::productionNamespace(
        ManagerCatalogProtectedStore::storageNamespace("production"), keychain);
    auto store = std::make_shared<ManagerCatalogProtectedStore>(storage, gate, verifier);
    std::promise<void> entered;
    std::promise<std::string> answer;
    auto answered = answer.get_future().share();
    // This fetch signals that it has been entered, then blocks until the test supplies a token. A
    // promise can be set only once, so a second entry would throw; the overlapping refreshes must
    // be turned away before they fetch.
    auto controller = std::make_shared<ManagerOnlineCatalogController>(store, [&](std::stop_token) {
        entered.set_value();
        return answered.get();
    });
    auto clock = [] { return issued + 100; };
    auto first = std::async(std::launch::async, [&] { return controller->refresh({}, clock); });
    // Without this wait the call below could run before the other thread's refresh had begun, and
    // would then become the first refresh itself.
    entered.get_future().wait();
    EXPECT_THROW(controller->refresh({}, clock), ManagerOnlineCatalogError);

    // The model shares the controller that is still busy, so its own refresh fails as well and
    // ends with the ordinary failure status.
    ManagerOnlineCatalogModel model(controller);
    EXPECT_EQ(model.status(), "Catálogo online de teste configurado.");
    model.refresh();
    ASSERT_TRUE(test_support::waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(model.status(), failed);

    // Answered only after both overlapping attempts, which keeps the first refresh open
    // throughout. It then completes with revision 2, so the rejected attempts did not disturb it;
    // get() would rethrow any error from its thread.
    answer.set_value(signer.token(payload(signer, 2, 1)));
    EXPECT_EQ(first.get().payload.revision, 2);
}

}  // namespace
