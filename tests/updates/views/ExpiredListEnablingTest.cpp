#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"
#include "support/qt/EventLoop.h"
#include "support/qt/UpdatesModelHarness.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerProductRow.h"
#include "updates/views/ManagerProductsView.h"
#include "updates/views/ManagerReleaseRow.h"
#include "updates/views/ManagerUpdatesView.h"

namespace {

using test_support::child;
using test_support::TestPackage;
using test_support::UpdatesModelHarness;
using test_support::waitUntil;

// The products and updates screens over one installers model whose package
// checks wait at a gate the test holds or lets pass, so the model can be
// held busy with or without a ready package; the list is accepted with a
// clock that stands still, and expires when the test moves the clock.
struct Screens {
    UpdatesModelHarness harness;
    test_support::TempRoot root;
    std::unique_ptr<ManagerLanguageModel> language = test_support::languageModel(root.at("/defaults.ini"), "pt-BR");
    TestPackage package = TestPackage::signedAndApproved();
    std::string gate = harness.temporary.at("pkgutil-gate");
    std::unique_ptr<ManagerUpdatesModel> model;
    std::unique_ptr<ManagerProductsView> products;
    std::unique_ptr<ManagerUpdatesView> updates;
    std::int64_t expiresAt = 0;
    int heldGate = -1;

    Screens() {
        ::mkfifo(gate.c_str(), 0600);
        ManagerUpdatesModel::Environment environment = harness.environment();
        environment.packageTools.pkgutil = test_support::fake("pkgutil-gated");
        model = std::make_unique<ManagerUpdatesModel>(environment);

        // Two releases for Orvanta Echo, nothing installed: both can be
        // downloaded, and one is left to show its download button while
        // the other's package is ready.
        nlohmann::json payload = harness.payload(2, 1);
        // One second ahead of a clock that stands still: the model looks
        // again each second, and finds the list expired once the test moves
        // the clock.
        expiresAt = harness.clock->load() + 1;
        payload["expiresAt"] = expiresAt;
        for (auto& release : payload["releases"]) {
            release["sha256"] = package.sha256();
            release["size"] = package.size();
        }
        harness.serveList(payload);
        harness.servePackage(package);

        ManagerProductsView::Bindings bindings;
        bindings.products = [] { return std::vector<OwnedProduct>{{{"orvanta.echo", 1}, "Orvanta Echo"}}; };
        bindings.selected = [] { return std::optional<OwnedProduct::ID>(); };
        bindings.select = [](const OwnedProduct::ID&) {};
        bindings.install = [](const OwnedProduct&) {};
        bindings.refresh = [] {};
        products = std::make_unique<ManagerProductsView>(*model, *language, std::move(bindings));
        auto sheet = [](QWidget*) -> QDialog* { return nullptr; };
        updates = std::make_unique<ManagerUpdatesView>(*model, *language, [] {},
                                                       ManagerUpdatesView::Sheets{sheet, sheet});
        for (QWidget* screen : {static_cast<QWidget*>(products.get()), static_cast<QWidget*>(updates.get())}) {
            ManagerTheme::apply(*screen);
            screen->resize(1000, 900);
            screen->show();
        }
    }

    ~Screens() {
        if (heldGate >= 0) {
            model->cancel();
            ::close(heldGate);
            waitUntil([this] { return !model->busy(); });
        }
    }

    // Waits until a package check reads the gate; the open end holds it.
    int reachGate() {
        int writer = -1;
        EXPECT_TRUE(waitUntil([&] {
            writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        }));
        return writer;
    }
    void passGate() {
        const int writer = reachGate();
        if (writer >= 0) ::close(writer);
    }

    bool accept() {
        bool loaded = false;
        model->refresh(harness.configuration, [&loaded] { loaded = true; });
        return waitUntil([this] { return !model->busy(); }) && loaded && model->fresh();
    }

    // A ready package: downloaded, checked, and checked once more as it is
    // opened (the second check is held when `holdOpening`).
    void makeReady(bool holdOpening) {
        model->download(model->rows().at(0));
        passGate();
        // Ready once the first check has ended (its tool gone from the
        // gate); the check before opening follows at once.
        ASSERT_TRUE(waitUntil([this] { return model->readyPackage().has_value(); }));
        if (holdOpening) {
            heldGate = reachGate();
        } else {
            passGate();
            ASSERT_TRUE(waitUntil([this] { return !model->busy(); }));
        }
    }
    // Busy without a ready package: the download's check is held.
    void holdDownload() {
        model->download(model->rows().at(0));
        heldGate = reachGate();
    }

    void expire() {
        test_support::SignalCount changes(*model, &ManagerUpdatesModel::freshChanged);
        harness.clock->store(expiresAt);
        ASSERT_TRUE(waitUntil([&] { return changes.count > 0; }, std::chrono::seconds(10)));
        ASSERT_FALSE(model->fresh());
    }
};

// '-' hidden, 'x' shown and disabled, 'o' shown and enabled.
char state(QWidget* within, const char* name) {
    QWidget* control = child(*within, name);
    if (control == nullptr || !control->isVisibleTo(within->window())) return '-';
    return control->isEnabled() ? 'o' : 'x';
}

// What both screens offer, control by control.
std::string seen(Screens& s) {
    test_support::processEvents();
    QWidget* products = s.products.get();
    QWidget* updates = s.updates.get();
    auto* row = products->findChild<ManagerProductRow*>();
    auto* action = child<QLabel>(*row, "productRowAction");
    QWidget* first = child(*updates, "releaseRow.echo-0");
    QWidget* second = child(*updates, "releaseRow.echo-1");
    std::string out;
    out += "products: action ";
    out += action->isVisibleTo(row) ? 'o' : '-';
    out += std::string(" row ") + (row->isEnabled() ? 'o' : 'x');
    out += std::string(" install ") + state(products, "installProductButton");
    out += std::string(" open ") + state(products, "openInstallerButton");
    out += std::string(" check ") + state(products, "checkInstallationButton");
    out += std::string(" close ") + state(products, "closePackageButton");
    out += " | updates: missing ";
    out += state(updates, "installMissingButton");
    out += std::string(" first: download ") + state(first, "downloadButton");
    out += std::string(" open ") + state(first, "openInstallerButton");
    out += std::string(" check ") + state(first, "checkInstallationButton");
    out += std::string(" second: download ") + state(second, "downloadButton");
    return out;
}

// Every control whose rule names the list's freshness, with its neighbours
// whose rules do not, over fresh or expired x busy or idle x a package ready
// or not. What needs a fresh list ("Abrir instalador…", the download
// buttons, installing the missing plug-ins, the rows' action texts) turns off
// or goes when the list expires; confirming an installation, closing the
// package and the install button do not ask for a fresh list.
TEST(ExpiredList, EveryControlThatNeedsAFreshListFollowsIt) {
    struct Row {
        bool fresh, busy, ready;
        std::string expected;
    };
    const std::vector<Row> table = {
        {true, false, false,
         "products: action o row o install o open - check - close - | updates: missing o first: download o open - "
         "check - second: download o"},
        {true, false, true,
         "products: action o row x install - open o check o close o | updates: missing - first: download - open o "
         "check o second: download o"},
        {true, true, false,
         "products: action o row x install x open - check - close - | updates: missing x first: download x open - "
         "check - second: download x"},
        {true, true, true,
         "products: action o row x install - open x check x close x | updates: missing - first: download - open x "
         "check x second: download x"},
        {false, false, false,
         "products: action - row o install o open - check - close - | updates: missing x first: download x open - "
         "check - second: download x"},
        {false, false, true,
         "products: action - row x install - open x check o close o | updates: missing - first: download - open x "
         "check o second: download x"},
        {false, true, false,
         "products: action - row x install x open - check - close - | updates: missing x first: download x open - "
         "check - second: download x"},
        {false, true, true,
         "products: action - row x install - open x check x close x | updates: missing - first: download - open x "
         "check x second: download x"},
    };
    for (const Row& row : table) {
        const std::string what = std::string(row.fresh ? "fresh" : "expired") + ", " +
                                 (row.busy ? "busy" : "idle") + ", " + (row.ready ? "package ready" : "no package");
        Screens s;
        ASSERT_TRUE(s.accept()) << what;
        if (row.ready) s.makeReady(row.busy);
        else if (row.busy) s.holdDownload();
        if (!row.fresh) s.expire();
        ASSERT_EQ(s.model->busy(), row.busy) << what;
        ASSERT_EQ(s.model->readyPackage().has_value(), row.ready) << what;
        ASSERT_EQ(s.model->fresh(), row.fresh) << what;
        EXPECT_EQ(seen(s), row.expected) << what;
    }
}

}  // namespace
