/*
 * Runs the products screen against a real updates model and checks what its widgets show.
 * ProductsScreen plays the window: its bindings hand the view the products and the selection, and
 * record installs and refreshes, while the harness's scripted server and clock decide what the
 * model knows. A typical test serves a list, refreshes the harness, builds the view and then reads
 * the widgets back, often as one Shown value. Queued Qt events run before such a reading, except
 * where a test wants a passing state. The bindings point into the ProductsScreen, so it must
 * outlive its view.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "support/TempRoot.h"
#include "support/qt/EventLoop.h"
#include "support/qt/UpdatesModelHarness.h"
#include "support/screens/ButtonLook.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerUpdateStatus.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerProductRow.h"
#include "updates/views/ManagerProductsView.h"

namespace {

using test_support::child;
using test_support::TestPackage;
using test_support::UpdatesModelHarness;

// The list the tests serve has a release for this product alone, so the other one covers the row
// without an installer. The id also forms the row's object name: "orvanta.echo" and 1 give
// "productRow.orvanta.echo.1".
const OwnedProduct echo{{"orvanta.echo", 1}, "Orvanta Echo"};
const OwnedProduct kestrune{{"orvanta.kestrune", 1}, "Kestrune"};

// What the screen shows, read from its widgets.
struct Shown {
    // The table below fills this struct by position, so the field order is part of every expected
    // value. Moving a bool among its neighbours still compiles and quietly changes what the cases
    // check.
    bool refresh = false;
    bool refreshEnabled = false;
    bool hint = false;
    std::vector<std::string> actions;  // per row; "" when the row shows none
    std::vector<bool> chosen;          // per row
    // True when no row is disabled, which includes a screen without rows.
    bool rowsEnabled = false;
    // The flags of the panel's buttons are read even while the panel is hidden, so panel false
    // next to checkEnabled true is an ordinary result.
    bool panel = false;
    bool openEnabled = false;
    bool checkEnabled = false;
    bool closeEnabled = false;
    bool install = false;
    bool installEnabled = false;
    bool status = false;
    bool busyRow = false;
    bool cancelEnabled = false;

    // Compares field by field, so a single EXPECT_EQ covers the whole screen and a new field joins
    // the check by itself.
    bool operator==(const Shown&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this. Visible and enabled stand next
// to each other as digits: "refresh 10" is a button that is shown but disabled.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    out << "refresh " << s.refresh << s.refreshEnabled << " hint " << s.hint << " actions [";
    for (const auto& action : s.actions) out << "'" << action << "' ";
    out << "] chosen [";
    for (bool chosen : s.chosen) out << chosen;
    return out << "] rowsEnabled " << s.rowsEnabled << " panel " << s.panel << " open/check/close " << s.openEnabled
               << s.checkEnabled << s.closeEnabled << " install " << s.install << s.installEnabled << " status "
               << s.status << " busy " << s.busyRow << s.cancelEnabled;
}

// A products screen over a real installers model, with the window's part
// (products, selection, install and reload) played by the test.
struct ProductsScreen {
    UpdatesModelHarness harness;
    test_support::TempRoot root;
    // Uses root in its initializer, so root has to stay declared above it: members are initialized
    // in declaration order.
    std::unique_ptr<ManagerLanguageModel> language = test_support::languageModel(root.at("/defaults.ini"), "pt-BR");
    std::vector<OwnedProduct> products = {kestrune, echo};
    // Empty means nothing is selected. It may also hold an id that products does not contain, and
    // one case below depends on that.
    std::optional<OwnedProduct::ID> selected;
    std::vector<std::string> installs;
    int refreshes = 0;
    TestPackage package = TestPackage::signedAndApproved();

    std::unique_ptr<ManagerProductsView> screen() {
        ManagerProductsView::Bindings bindings;
        // Evaluated on each call and not copied once, so a test that changes products or selected
        // changes what the view reads next.
        bindings.products = [this] { return products; };
        bindings.selected = [this] { return selected; };
        // Only stores the id and tells the view nothing. The view has to read the new choice back
        // through the selected binding.
        bindings.select = [this](const OwnedProduct::ID& id) { selected = id; };
        bindings.install = [this](const OwnedProduct& product) { installs.push_back(product.name); };
        bindings.refresh = [this] { ++refreshes; };
        auto view = std::make_unique<ManagerProductsView>(harness.model(), *language, std::move(bindings));
        ManagerTheme::apply(*view);
        view->resize(900, 640);
        // isVisible() is false for the children of a window that was never shown, and one test
        // below uses it.
        view->show();
        return view;
    }

    // A list with one release for "orvanta.echo" alone, all missing.
    nlohmann::json serveList(std::int64_t validFor = 86400) {
        nlohmann::json payload = harness.payload();
        // The expiry counts from the harness's clock, not from the system's. The payload goes back
        // to the caller so that a test can later set the clock to exactly this value.
        payload["expiresAt"] = harness.clock->load() + validFor;
        // Hash and size are taken from the package served below, so the list and the download
        // agree.
        payload["releases"][0]["sha256"] = package.sha256();
        payload["releases"][0]["size"] = package.size();
        harness.serveList(payload);
        harness.servePackage(package);
        return payload;
    }

    // Needs serveList() and a finished refresh first, since at(0) throws on an empty list. A
    // failed ASSERT leaves only this function, and the calling test carries on.
    void packageReady() {
        harness.model().download(harness.model().rows().at(0));
        ASSERT_TRUE(harness.settle());
        ASSERT_TRUE(harness.model().readyPackage());
    }

    // Lets queued events run first, so that changes the view has put off until the event loop are
    // part of the reading.
    static Shown shown(ManagerProductsView& view) {
        test_support::processEvents();
        return shownNow(view);
    }

    // As shown at this moment, without letting anything else run first.
    static Shown shownNow(ManagerProductsView& view) {
        Shown s;
        auto visible = [&view](const char* name) {
            // Visibility is asked relative to the view: a hidden parent in between counts, the
            // view's own state does not. A widget that does not exist counts as hidden.
            QWidget* widget = child(view, name);
            return widget != nullptr && widget->isVisibleTo(&view);
        };
        // Has no null check, so each button asked for must exist even while it is hidden. A
        // disabled parent makes its buttons read as disabled too.
        auto enabled = [&view](const char* name) { return child(view, name)->isEnabled(); };
        s.refresh = visible("checkProductsButton");
        s.refreshEnabled = enabled("checkProductsButton");
        s.hint = visible("productsHint");
        // Starts true and is combined with each row in the loop, so one disabled row is enough to
        // turn it false.
        s.rowsEnabled = true;
        // The rows come in the order of the view's children, and the table's expected lists rely
        // on that being the product order.
        for (ManagerProductRow* row : view.findChildren<ManagerProductRow*>()) {
            auto* action = child<QLabel>(*row, "productRowAction");
            // A hidden label is recorded as "" even if it still holds a text, so the cases compare
            // what a person would see.
            s.actions.push_back(action->isVisibleTo(row) ? action->text().toStdString() : "");
            s.chosen.push_back(row->chosen());
            s.rowsEnabled = s.rowsEnabled && row->isEnabled();
        }
        s.panel = visible("packagePanel");
        s.openEnabled = enabled("openInstallerButton");
        s.checkEnabled = enabled("checkInstallationButton");
        s.closeEnabled = enabled("closePackageButton");
        s.install = visible("installProductButton");
        s.installEnabled = enabled("installProductButton");
        s.status = visible("productsStatus");
        s.busyRow = visible("productsBusyRow");
        s.cancelEnabled = enabled("productsCancelButton");
        return s;
    }
};

// Each case puts the model into its state before the view exists, so this checks how a new screen
// reads a model it did not watch. Changes under an open screen are covered by the tests further
// down.
TEST(ProductsScreenTest, FollowsTheModelAndTheSelection) {
    struct Case {
        // Added to the failure message, since all the cases share the same EXPECT_EQ.
        const char* what;
        std::function<void(ProductsScreen&)> arrange;
        Shown expected;
    };
    // Rows in list order: Kestrune (no package in the list), Orvanta Echo.
    const std::vector<Case> table = {
        {"before any list", [](ProductsScreen&) {},
         {true, true, true, {"", ""}, {false, false}, true, false, false, true, true, true, false, true, false, true}},
        {"a fresh list, two products, none selected",
         [](ProductsScreen& t) {
             // With no row chosen the install button is visible but disabled. openEnabled is true
             // here and false before any list, although the panel is hidden in both: it follows
             // the list, not a package.
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
         },
         {true, true, true, {"Sem instalador compatível", "Instalar"}, {false, false}, true, false, true, true, true,
          true, false, true, false, true}},
        {"one product, none selected: it counts as selected",
         [](ProductsScreen& t) {
             // selected stays empty, yet the row is expected as chosen and the install button as
             // enabled.
             t.products = {echo};
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
         },
         {true, true, true, {"Instalar"}, {true}, true, false, true, true, true, true, true, true, false, true}},
        {"a selection no longer listed counts as none",
         [](ProductsScreen& t) {
             // The stale id is not cleared. It matches no row, so the result equals that of the
             // case with nothing selected.
             t.selected = OwnedProduct::ID{"orvanta.gone", 1};
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
         },
         {true, true, true, {"Sem instalador compatível", "Instalar"}, {false, false}, true, false, true, true, true,
          true, false, true, false, true}},
        {"a listed selection",
         [](ProductsScreen& t) {
             // Kestrune has no compatible installer, and still the install button is enabled: it
             // depends on there being a selection, not on the row's action text.
             t.selected = kestrune.id;
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
         },
         {true, true, true, {"Sem instalador compatível", "Instalar"}, {true, false}, true, false, true, true, true,
          true, true, true, false, true}},
        {"reloading: no action texts, only Cancelar works",
         [](ProductsScreen& t) {
             t.selected = echo.id;
             t.serveList();
             // A complete list is loaded first, so that the empty action texts come from the
             // reload and not from a missing list.
             ASSERT_TRUE(t.harness.refresh());
             test_support::ScriptedReply slow(200, {{"Content-Type", "application/json"}}, "{");
             // The server keeps this reply open, which holds the model in the middle of its reload
             // while the widgets are read.
             slow.hold = true;
             t.harness.server.reply("POST", "/api/manager/installers/list", slow);
             t.harness.model().refresh(t.harness.configuration);
             // Returns once the server is holding the request, so the screen is built while the
             // reload is really under way.
             t.harness.server.waitUntilHolding();
         },
         {true, false, true, {"", ""}, {false, true}, false, false, false, false, false, true, false, true, true, true}},
        {"a ready package replaces the install button",
         [](ProductsScreen& t) {
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
             // The action texts stay, but the rows and the refresh button are disabled for as long
             // as the package is there.
             t.packageReady();
         },
         {true, false, true, {"Sem instalador compatível", "Instalar"}, {false, false}, false, true, true, true, true,
          false, false, true, false, true}},
        {"an expired list: no action texts, and the package cannot be opened",
         [](ProductsScreen& t) {
             const auto payload = t.serveList();
             ASSERT_TRUE(t.harness.refresh());
             t.packageReady();
             // Sets the clock to the expiry value itself: the list already counts as expired at
             // expiresAt, not only after it. Opening needs a fresh list; checking and closing do
             // not.
             t.harness.clock->store(payload["expiresAt"].get<std::int64_t>());
         },
         {true, false, true, {"", ""}, {false, false}, false, true, false, true, true, false, false, true, false,
          true}},
        {"an empty product list shows only its title",
         [](ProductsScreen& t) {
             // rowsEnabled is expected true because there is no row to say otherwise. The hidden
             // refresh button still reads as enabled, hence false followed by true.
             t.products = {};
             t.serveList();
             ASSERT_TRUE(t.harness.refresh());
         },
         {false, true, false, {}, {}, true, false, true, true, true, false, false, false, false, true}},
    };
    for (const Case& c : table) {
        // A fresh fixture for each case, declared before the view so that it is destroyed after
        // it.
        ProductsScreen t;
        c.arrange(t);
        auto view = t.screen();
        EXPECT_EQ(ProductsScreen::shown(*view), c.expected) << c.what;
        // The reloading case still has a held request. It is cancelled first and then released, so
        // that settle() can finish before the fixture goes away.
        t.harness.model().cancel();
        t.harness.server.release();
        ASSERT_TRUE(t.harness.settle()) << c.what;
    }
}

// The model publishes a downloaded package before its release: for that
// moment the screen has a package without a release, and keeps the install
// button rather than a panel without a name.
TEST(ProductsScreenTest, APackageWithoutItsReleaseKeepsTheInstallButton) {
    ProductsScreen t;
    // A single product counts as selected, which gives the install button a product without a
    // click.
    t.products = {echo};
    t.serveList();
    ASSERT_TRUE(t.harness.refresh());
    // Qt runs slots in the order they were connected. With the view built first, a slot it
    // connects in its constructor has already run when the lambda below looks at the widgets.
    auto view = t.screen();
    // Stays empty if the signal never comes with a package but no release. The ASSERT below then
    // fails, so the test cannot pass without having seen that moment.
    std::optional<Shown> between;
    QObject::connect(&t.harness.model(), &ManagerUpdatesModel::readyPackageChanged, view.get(), [&] {
        if (t.harness.model().readyPackage() && !t.harness.model().readyRelease())
            between = ProductsScreen::shownNow(*view);
    });
    t.packageReady();
    ASSERT_TRUE(between);
    EXPECT_FALSE(between->panel);
    EXPECT_TRUE(between->install);
    // The package alone locks the rows and the refresh button, even though the panel is not there
    // yet.
    EXPECT_FALSE(between->rowsEnabled);
    EXPECT_FALSE(between->refreshEnabled);
    // Then the release follows and the panel takes the button's place.
    const Shown after = ProductsScreen::shown(*view);
    EXPECT_TRUE(after.panel);
    EXPECT_FALSE(after.install);
}

TEST(ProductsScreenTest, RowsSelectAndTheButtonsReachTheFlowAndTheModel) {
    ProductsScreen t;
    t.serveList();
    ASSERT_TRUE(t.harness.refresh());
    auto view = t.screen();
    // Two products and no selection: the button must be disabled, and the next line checks that it
    // is drawn that way too.
    EXPECT_FALSE(child(*view, "installProductButton")->isEnabled());
    EXPECT_TRUE(test_support::looksDisabled(*child(*view, "installProductButton")));

    ASSERT_TRUE(test_support::click(*view, "productRow.orvanta.echo.1"));
    EXPECT_EQ(t.selected, echo.id);
    auto* row = child<ManagerProductRow>(*view, "productRow.orvanta.echo.1");
    EXPECT_TRUE(row->chosen());
    // Assistive technology sees a row as a radio button, with the choice reported as both checked
    // and selected. The other row must not be checked, as only one can be chosen.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
    EXPECT_TRUE(accessible->state().checked);
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(child(*view, "productRow.orvanta.kestrune.1"))->state().checked);
    // Selecting starts nothing.
    EXPECT_TRUE(t.installs.empty());
    // The one request is the refresh at the top of the test.
    EXPECT_EQ(t.harness.server.requests().size(), 1u);

    // The binding only records the name, so this click downloads nothing. The package further down
    // comes from packageReady().
    ASSERT_TRUE(test_support::click(*view, "installProductButton"));
    EXPECT_EQ(t.installs, std::vector<std::string>{"Orvanta Echo"});
    // This only raises a counter. The list loaded above stays in place and packageReady() can
    // still use it.
    ASSERT_TRUE(test_support::click(*view, "checkProductsButton"));
    EXPECT_EQ(t.refreshes, 1);

    // The package panel works on the model itself.
    t.packageReady();
    EXPECT_EQ(child<QLabel>(*view, "packageName")->text(), "Orvanta Echo");
    // No binding exists for closing, so the view has to reach the model directly.
    ASSERT_TRUE(test_support::click(*view, "closePackageButton"));
    EXPECT_FALSE(t.harness.model().readyPackage());
    EXPECT_EQ(child<QLabel>(*view, "productsStatus")->text(), "Escolha um produto para continuar.");
    EXPECT_TRUE(child(*view, "installProductButton")->isVisible());
}

TEST(ProductsScreenTest, WhatNeedsAFreshListTurnsOffAtTheExpirySecondByItself) {
    ProductsScreen t;
    // The list expires one step after the harness's current time, so it is still fresh while the
    // package is fetched.
    const auto payload = t.serveList(1);
    ASSERT_TRUE(t.harness.refresh());
    t.packageReady();
    auto view = t.screen();
    // These pointers are read again after the expiry, which works only as long as the view updates
    // the widgets in place.
    auto* open = child(*view, "openInstallerButton");
    // Both rows have a label with this name. Either one will do, because both show a text with a
    // fresh list and none with an expired one.
    auto* action = child<QLabel>(*view, "productRowAction");
    ASSERT_TRUE(open->isEnabled());
    ASSERT_TRUE(action->isVisibleTo(view.get()));

    t.harness.clock->store(payload["expiresAt"].get<std::int64_t>());
    // Moving the clock sends no signal, so the view has to notice the expiry by itself. Ten
    // seconds is the limit for the wait, not the expected delay.
    ASSERT_TRUE(test_support::waitUntil([&] { return !open->isEnabled(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(action->isVisibleTo(view.get()));
    EXPECT_TRUE(child(*view, "checkInstallationButton")->isEnabled());
    EXPECT_TRUE(child(*view, "closePackageButton")->isEnabled());
}

TEST(ProductsScreenTest, SpeaksTheInterfaceLanguage) {
    ProductsScreen t;
    t.serveList();
    ASSERT_TRUE(t.harness.refresh());
    auto view = t.screen();
    // Changed after the view was built, so the texts below show that an open screen is translated
    // again.
    t.language->setLanguage("en");
    test_support::processEvents();
    EXPECT_EQ(child<QLabel>(*view, "productsTitle")->text(), "My products");
    EXPECT_EQ(child<QPushButton>(*view, "checkProductsButton")->text(), "Check products");
    EXPECT_EQ(child<QLabel>(*view, "productsHint")->text(), "Choose the product you want to install on this Mac.");
    EXPECT_EQ(child<QPushButton>(*view, "installProductButton")->text(), "Install on this Mac");
    EXPECT_EQ(child<QPushButton>(*view, "productsCancelButton")->text(), "Cancel");
    // The label's name repeats in each row, so the row is looked up first and the label inside it.
    EXPECT_EQ(child<QLabel>(*child(*view, "productRow.orvanta.kestrune.1"), "productRowAction")->text(),
              "No compatible installer");
    EXPECT_EQ(child<QLabel>(*child(*view, "productRow.orvanta.echo.1"), "productRowAction")->text(), "Install");
    // No package: in the secondary colour.
    auto* none = child<QLabel>(*child(*view, "productRow.orvanta.kestrune.1"), "productRowAction");
    EXPECT_EQ(none->palette().color(QPalette::WindowText), ManagerTheme::secondaryText());
    // And drawn so: no text pixel of it is brighter than that colour over
    // the dark window.
    const QImage picture = test_support::render(*view);
    // The label's position is mapped into the view, because the picture covers the whole view.
    const QRect area(none->mapTo(view.get(), QPoint(0, 0)), none->size());
    const int brightest = test_support::brightest(picture, area).red();
    // The lower limit proves that text was drawn at all: an empty dark area would pass the upper
    // limit alone.
    EXPECT_GT(brightest, 60);
    EXPECT_LT(brightest, 200);
    EXPECT_EQ(child<QLabel>(*child(*view, "productRow.orvanta.echo.1"), "productRowAction")
                  ->palette()
                  .color(QPalette::WindowText),
              ManagerTheme::text());
    // Compared through the language model, so the test follows the translation and does not repeat
    // its wording.
    EXPECT_EQ(child<QLabel>(*view, "productsStatus")->text(),
              QString::fromStdString(t.language->text(ManagerUpdateStatus::listLoaded)));
    // Names are shown as they are.
    EXPECT_EQ(child<QLabel>(*child(*view, "productRow.orvanta.echo.1"), "productRowName")->text(), "Orvanta Echo");
    // The package panel's buttons, all in sentence case.
    t.packageReady();
    // Lets the view react to the package before the texts of its panel are read.
    test_support::processEvents();
    EXPECT_EQ(child<QPushButton>(*view, "openInstallerButton")->text(), "Open installer…");
    EXPECT_EQ(child<QPushButton>(*view, "checkInstallationButton")->text(), "Check installation");
    EXPECT_EQ(child<QPushButton>(*view, "closePackageButton")->text(), "Close package");
}

}  // namespace
