/*
 * Runs the updates screen against a model of its own, with the release list, the downloads and the
 * Manager's release feed answered by the harness's scripted server. A test sets up replies, starts
 * work through a button or the model, waits for the model's state and lets Qt events run before it
 * reads the widgets. Held replies stop an operation halfway so that the busy screen can be
 * checked; they must be released before waiting for the model to become idle. View and model use
 * parts of UpdatesScreen, so it has to live longer than the view.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerLink.h"
#include "app/views/ManagerTheme.h"
#include "support/TempRoot.h"
#include "support/qt/EventLoop.h"
#include "support/qt/UpdatesModelHarness.h"
#include "support/screens/ButtonLook.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerReleaseCheck.h"
#include "updates/ManagerUpdateStatus.h"
#include "updates/views/ManagerReleaseRow.h"
#include "updates/views/ManagerUpdatesView.h"

namespace {

using test_support::child;
using test_support::ScriptedReply;
using test_support::TestPackage;
using test_support::UpdatesModelHarness;

// Replies for the Manager check are registered under this path, so it must be the one
// ManagerReleaseCheck::run asks for.
constexpr char feedPath[] = "/plugins/downloads/manager-release.json";

// An updates screen over a real installers model whose service, web site
// and disk are the harness's.
struct UpdatesScreen {
    UpdatesModelHarness harness;
    test_support::TempRoot root;
    std::unique_ptr<ManagerLanguageModel> language = test_support::languageModel(root.at("/defaults.ini"), "pt-BR");
    TestPackage package = TestPackage::signedAndApproved();
    // This is not harness.model(): the view and the waits below all use this one. It is declared
    // after the harness and therefore destroyed before it, while the things its environment refers
    // to still exist.
    std::unique_ptr<ManagerUpdatesModel> model;
    // The view's refresh callback only counts. A click on the search button loads no list here;
    // tests that need one call refresh() below.
    int refreshes = 0;
    // One counter for both kinds of sheet, so opening one of each gives 2.
    int sheetsMade = 0;

    UpdatesScreen() {
        auto environment = harness.environment();
        // Replaces the release check with one that goes through the harness's server. The hooks
        // are captured by value, so the callback does not depend on this constructor's locals.
        environment.checkRelease = [hooks = harness.server.hooks()](std::stop_token stop) {
            // The check runs as version 1.2.0, build 40. A feed offering 1.2.0 (40) therefore
            // counts as current, and one offering 1.3.0 (50) as newer.
            return ManagerReleaseCheck::run({"1.2.0", "40", "14.0.0", "x86_64"}, stop, hooks);
        };
        model = std::make_unique<ManagerUpdatesModel>(environment);
    }

    std::unique_ptr<ManagerUpdatesView> screen() {
        auto sheet = [this](QWidget* parent) {
            ++sheetsMade;
            auto* dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("testSheet"));
            dialog->setWindowModality(Qt::WindowModal);
            // The sheet deletes itself once closed, so the view must not keep using its pointer.
            // The header test checks that a closed sheet is forgotten.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, unlike exec(), so the click that made the sheet gets back to
            // the test.
            dialog->open();
            return dialog;
        };
        // The same factory serves both sheets, which is enough because the tests only ask whether
        // a sheet is open and how many were made.
        auto view = std::make_unique<ManagerUpdatesView>(
            *model, *language, [this] { ++refreshes; }, ManagerUpdatesView::Sheets{sheet, sheet});
        ManagerTheme::apply(*view);
        view->resize(1000, 900);
        view->show();
        return view;
    }

    // Three releases: "echo-0" all missing (1,500,000 bytes, the package
    // served), "echo-1" installed and current, "echo-2" for another processor.
    nlohmann::json serveList(std::int64_t validFor = 86400) {
        nlohmann::json payload = harness.payload(3, 1);
        payload["expiresAt"] = harness.clock->load() + validFor;
        payload["releases"][0]["name"] = "Orvanta Echo";
        // Hash and size come from the package served below, so the download matches what the list
        // announces.
        payload["releases"][0]["sha256"] = package.sha256();
        payload["releases"][0]["size"] = package.size();
        payload["releases"][1]["name"] = "Orvanta Fjord";
        // Shown as "1,5 MB" in Portuguese and "1.5 MB" in English, so the size line counts a
        // megabyte as 1,000,000 bytes.
        payload["releases"][1]["size"] = 1500000;
        // Puts a bundle of version 1.2.0, build 120, into the harness's system and stores the
        // returned target in the list. Installed and offered versions are then equal and the row
        // counts as current.
        payload["releases"][1]["targets"][0] =
            test_support::layOutBundle(harness.system, payload["releases"][1]["targets"][0], "1.2.0", "120");
        payload["releases"][2]["name"] = "Orvanta Glint";
        payload["releases"][2]["architectures"] = {"arm64"};
        harness.serveList(payload);
        harness.servePackage(package);
        return payload;
    }

    bool refresh() {
        // Set only by the completion callback. The result is true when the model is idle and the
        // callback ran, so a model that merely stopped being busy does not pass as loaded.
        bool loaded = false;
        model->refresh(harness.configuration, [&loaded] { loaded = true; });
        return test_support::waitUntil([this] { return !model->busy(); }) && loaded;
    }

    const ManagerUpdateRow& row(const std::string& id) const {
        for (const auto& item : model->rows())
            if (item.id() == id) return item;
        throw std::logic_error("no row " + id);
    }
};

// Rows may be replaced when the list is reloaded or inspected again, so the tests look a row up
// anew after that. An unknown id throws with its name, which is easier to trace than a null
// pointer.
ManagerReleaseRow& releaseRow(ManagerUpdatesView& view, const std::string& id) {
    auto* row = child<ManagerReleaseRow>(view, QStringLiteral("releaseRow.") + QString::fromStdString(id));
    if (row == nullptr) throw std::logic_error("no release row " + id);
    return *row;
}

// A missing widget counts as not shown. An EXPECT_FALSE on this therefore also passes for a
// misspelled name, so names should be checked as shown somewhere too.
bool shown(QWidget& within, const char* name) {
    QWidget* widget = child(within, name);
    return widget != nullptr && widget->isVisibleTo(&within);
}

// Labels are tried first, then buttons. The name must belong to one of the two.
QString text(QWidget& within, const char* name) {
    if (auto* label = child<QLabel>(within, name)) return label->text();
    return child<QAbstractButton>(within, name)->text();
}

TEST(UpdatesScreenTest, TheManagerBoxAppearsOnceTheCheckAnswered) {
    UpdatesScreen t;
    auto view = t.screen();
    // Before the first check has answered there is nothing to say about the Manager, so both the
    // box and the heading over the plug-ins are hidden.
    EXPECT_FALSE(shown(*view, "managerBox"));
    EXPECT_FALSE(shown(*view, "pluginsHeading"));

    // The current version: the box without a link.
    t.harness.server.reply("GET", feedPath,
                           ScriptedReply(200, {{"Content-Type", "application/json"}}, test_support::publishedManagerRelease("1.2.0", "40").dump()));
    // One click does two things: it calls the window's refresh callback, counted on the next line,
    // and starts the Manager check that is waited for after it.
    ASSERT_TRUE(test_support::click(*view, "checkUpdatesButton"));
    EXPECT_EQ(t.refreshes, 1);
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->checkingManager(); }));
    // The model has its answer at this point, but the widgets may change only when queued events
    // have run.
    test_support::processEvents();
    EXPECT_TRUE(shown(*view, "managerBox"));
    EXPECT_TRUE(shown(*view, "pluginsHeading"));
    EXPECT_EQ(text(*view, "managerHeading"), "Plugins Manager");
    EXPECT_EQ(text(*view, "managerStatus"), "Você está com a versão atual, 1.2.0 (build 40).");
    EXPECT_FALSE(shown(*view, "managerDownloadLink"));

    // A newer one: the link to its package.
    t.harness.server.reply("GET", feedPath,
                           ScriptedReply(200, {{"Content-Type", "application/json"}}, test_support::publishedManagerRelease("1.3.0", "50").dump()));
    ASSERT_TRUE(test_support::click(*view, "checkUpdatesButton"));
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->checkingManager(); }));
    test_support::processEvents();
    EXPECT_TRUE(shown(*view, "managerDownloadLink"));
    // The address carries the version and the build of the offered release, 1.3.0 and 50.
    EXPECT_EQ(child<ManagerLink>(*view, "managerDownloadLink")->url(),
              QUrl("https://www.orvanta.example/plugins/downloads/Orvanta-Plugins-Manager-1.3.0-build50.pkg"));
    // No new check runs after the language change, so the status must be put together again from
    // the result the view already has.
    t.language->setLanguage("en");
    test_support::processEvents();
    EXPECT_EQ(text(*view, "managerStatus"), "Installed: 1.2.0 (build 40) · Available: 1.3.0 (build 50)");
    EXPECT_EQ(text(*view, "managerDownloadLink"), "Download the Manager installer ↗");
    EXPECT_EQ(text(*view, "managerHeading"), "Plugins Manager");
}

TEST(UpdatesScreenTest, HeaderButtonsWaitForTheModel) {
    UpdatesScreen t;
    auto view = t.screen();
    auto* organize = child(*view, "organizeInstalledButton");
    auto* restore = child(*view, "restoreBackupButton");
    auto* search = child(*view, "checkUpdatesButton");
    EXPECT_TRUE(organize->isEnabled() && restore->isEnabled() && search->isEnabled());

    // Only the manager check runs: searching waits, the sheets do not.
    ScriptedReply slowFeed(200, {{"Content-Type", "application/json"}}, "{");
    // The check stays open until release() below, which gives time to read the buttons. The body
    // is incomplete JSON, because only the end of the check matters here, not its result.
    slowFeed.hold = true;
    t.harness.server.reply("GET", feedPath, slowFeed);
    // Started on the model and not with the button, so that nothing but the Manager check is
    // running.
    t.model->checkManager();
    t.harness.server.waitUntilHolding();
    test_support::processEvents();
    EXPECT_FALSE(search->isEnabled());
    EXPECT_TRUE(organize->isEnabled() && restore->isEnabled());
    // Must come before the wait: while the reply is held, the check cannot end.
    t.harness.server.release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->checkingManager(); }));
    test_support::processEvents();
    EXPECT_TRUE(search->isEnabled());

    // Any operation of the model: all three wait.
    ScriptedReply slowList(200, {{"Content-Type", "application/json"}}, "{");
    slowList.hold = true;
    t.harness.server.reply("POST", "/api/manager/installers/list", slowList);
    // A list refresh makes the whole model busy, unlike the Manager check above, which blocks only
    // searching.
    t.model->refresh(t.harness.configuration);
    t.harness.server.waitUntilHolding();
    test_support::processEvents();
    // The negated "or" demands that all three are disabled; one that is still enabled makes it
    // fail.
    EXPECT_FALSE(organize->isEnabled() || restore->isEnabled() || search->isEnabled());
    EXPECT_TRUE(shown(*view, "updatesBusyIndicator"));
    // Cancelled while the reply is still held, so the operation ends as cancelled and the
    // incomplete body plays no part.
    ASSERT_TRUE(test_support::click(*view, "updatesCancelButton"));
    t.harness.server.release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->busy(); }));
    test_support::processEvents();
    // Compared with the model's own status, so the test does not depend on the wording after a
    // cancel. This works because the screen is still in Portuguese here.
    EXPECT_EQ(text(*view, "updatesStatus"), QString::fromStdString(t.model->status()));
    EXPECT_FALSE(shown(*view, "updatesCancelButton"));

    // One sheet of each at a time; a closed one is forgotten.
    EXPECT_FALSE(view->organizeInstalled());
    ASSERT_TRUE(test_support::click(*view, "organizeInstalledButton"));
    EXPECT_TRUE(view->organizeInstalled());
    // A second click while the sheet is open must not create another: the counter stays at 1.
    ASSERT_TRUE(test_support::click(*view, "organizeInstalledButton"));
    EXPECT_EQ(t.sheetsMade, 1);
    auto* sheet = child<QDialog>(*view, "testSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    // The view learns of the closing, and the dialog is deleted, through events that have to run
    // before the next check.
    test_support::processEvents();
    EXPECT_FALSE(view->organizeInstalled());
    ASSERT_TRUE(test_support::click(*view, "restoreBackupButton"));
    EXPECT_TRUE(view->restoreBackup());
    EXPECT_EQ(t.sheetsMade, 2);
}

TEST(UpdatesScreenTest, ReleaseRowsShowTargetsPackagesAndTheOneControlThatApplies) {
    UpdatesScreen t;
    t.serveList();
    ASSERT_TRUE(t.refresh());
    auto view = t.screen();

    // The same row references are used again after the language change, so this also expects rows
    // to be translated in place and not rebuilt.
    ManagerReleaseRow& echo = releaseRow(*view, "echo-0");
    EXPECT_EQ(text(echo, "releaseName"), "Orvanta Echo");
    EXPECT_EQ(text(echo, "releaseAction"), "Instalar");
    EXPECT_EQ(text(echo, "targetFormat"), "VST3");
    // A fixed column width, checked in pixels: a change to the row's layout has to change this
    // number too.
    EXPECT_EQ(child(echo, "targetFormat")->width(), 42);
    EXPECT_EQ(text(echo, "targetInstalled"), "Não instalado");
    EXPECT_EQ(text(echo, "targetOffered"), "→ 1.2.0 (120)");
    EXPECT_TRUE(shown(echo, "downloadButton"));
    EXPECT_TRUE(child(echo, "downloadButton")->isEnabled());
    EXPECT_FALSE(shown(echo, "openInstallerButton"));
    EXPECT_FALSE(shown(echo, "incompatibilityReason"));

    // Every target current: the download stays, disabled.
    ManagerReleaseRow& fjord = releaseRow(*view, "echo-1");
    EXPECT_EQ(text(fjord, "releaseAction"), "Instalado");
    EXPECT_EQ(text(fjord, "targetInstalled"), "1.2.0 (120)");
    EXPECT_EQ(text(fjord, "packageLine"), "Pacote 1.2.0 · 1,5 MB");
    EXPECT_TRUE(shown(fjord, "downloadButton"));
    EXPECT_FALSE(child(fjord, "downloadButton")->isEnabled());

    // Another processor: the reason, in orange, and no button.
    ManagerReleaseRow& glint = releaseRow(*view, "echo-2");
    EXPECT_FALSE(shown(glint, "downloadButton"));
    EXPECT_TRUE(shown(glint, "incompatibilityReason"));
    EXPECT_EQ(text(glint, "incompatibilityReason"), "Pacote indisponível para este processador.");
    EXPECT_EQ(child(glint, "incompatibilityReason")->palette().color(QPalette::WindowText), ManagerTheme::orange());

    // The install-missing group offers the row with the most missing targets.
    EXPECT_TRUE(shown(*view, "installMissingGroup"));
    // Only "echo-0" can be offered here: "echo-1" is already installed and "echo-2" is not for
    // this processor.
    EXPECT_TRUE(child(*view, "installMissingButton")->isEnabled());

    t.language->setLanguage("en");
    test_support::processEvents();
    // The decimal sign follows the language as well as the words: "1,5 MB" becomes "1.5 MB".
    EXPECT_EQ(text(fjord, "packageLine"), "Package 1.2.0 · 1.5 MB");
    EXPECT_EQ(text(echo, "targetInstalled"), "Not installed");
    EXPECT_EQ(text(echo, "releaseAction"), "Install");
    EXPECT_EQ(text(fjord, "releaseAction"), "Installed");
    EXPECT_EQ(text(glint, "incompatibilityReason"), "Package unavailable for this processor.");
    EXPECT_EQ(text(echo, "downloadButton"), "Download and open installer");
    EXPECT_EQ(text(*view, "installMissingButton"), "Install missing plug-ins");
    EXPECT_EQ(text(*view, "pluginsHeading"), "Plug-ins");
}

TEST(UpdatesScreenTest, TheStatusMovesIntoTheStartedRowAndBack) {
    UpdatesScreen t;
    t.serveList();
    ASSERT_TRUE(t.refresh());
    auto view = t.screen();
    ManagerReleaseRow& echo = releaseRow(*view, "echo-0");
    // The start of the move: the status is shown at the top and not in the row. The checks below
    // expect it in exactly one of the two places at each step.
    EXPECT_TRUE(shown(*view, "updatesStatusGroup"));
    EXPECT_FALSE(shown(echo, "releaseStatusGroup"));

    // The package arrives halfway, then the service holds the rest.
    ScriptedReply half(200, {{"Content-Type", "application/octet-stream"}},
                       t.package.bytes.substr(0, t.package.bytes.size() / 2));
    // The full length is announced although only half the bytes follow. With 750,000 of 1,500,000
    // bytes received, the download is unfinished and the progress has a real value.
    half.announcedLength = t.package.bytes.size();
    half.hold = true;
    t.harness.server.reply("POST", "/api/manager/installers/download", half);
    ASSERT_TRUE(test_support::click(echo, "downloadButton"));
    t.harness.server.waitUntilHolding();
    // The server holding says only that it has sent its half. The model must also have counted
    // some of it, or the bar could still be at 0.
    ASSERT_TRUE(test_support::waitUntil([&] { return t.model->progress() > 0; }));
    test_support::processEvents();
    EXPECT_FALSE(shown(*view, "updatesStatusGroup"));
    EXPECT_TRUE(shown(echo, "releaseStatusGroup"));
    EXPECT_EQ(text(echo, "releaseStatus"), "Baixando Orvanta Echo…");
    EXPECT_TRUE(shown(echo, "releaseProgress"));
    EXPECT_GT(child<QProgressBar>(echo, "releaseProgress")->value(), 0);
    EXPECT_TRUE(shown(echo, "releaseCancelButton"));
    // The other rows must not show the status, even though their buttons are blocked while the
    // download runs.
    EXPECT_FALSE(shown(releaseRow(*view, "echo-1"), "releaseStatusGroup"));
    EXPECT_FALSE(child(releaseRow(*view, "echo-1"), "downloadButton")->isEnabled());
    EXPECT_FALSE(child(*view, "installMissingButton")->isEnabled());
    EXPECT_TRUE(test_support::looksDisabled(*child(*view, "installMissingButton")));

    // Cancel comes before release, so the download ends unfinished instead of waiting for the held
    // half.
    ASSERT_TRUE(test_support::click(echo, "releaseCancelButton"));
    t.harness.server.release();
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->busy(); }));
    test_support::processEvents();
    // The outcome stays with the row; the bar and the button go.
    EXPECT_TRUE(shown(echo, "releaseStatusGroup"));
    // A cancelled download reports the same status as a failed one. The constant can be compared
    // directly because the screen is in Portuguese; in another language it would have to go
    // through the language model first.
    EXPECT_EQ(text(echo, "releaseStatus"), QString::fromUtf8(ManagerUpdateStatus::downloadFailed.data()));
    EXPECT_FALSE(shown(echo, "releaseProgress"));
    EXPECT_FALSE(shown(echo, "releaseCancelButton"));
    EXPECT_FALSE(shown(*view, "updatesStatusGroup"));

    // A reload forgets the started download: the status is back on top.
    t.serveList();
    // The reload clears which row was started. The rows are looked up again afterwards, and the
    // old echo reference is no longer used.
    ASSERT_TRUE(t.refresh());
    test_support::processEvents();
    EXPECT_TRUE(shown(*view, "updatesStatusGroup"));
    EXPECT_EQ(text(*view, "updatesStatus"), QString::fromUtf8(ManagerUpdateStatus::listLoaded.data()));
    EXPECT_FALSE(shown(releaseRow(*view, "echo-0"), "releaseStatusGroup"));
}

TEST(UpdatesScreenTest, AReadyPackageTakesItsRowsButtonsAndHidesInstallMissing) {
    UpdatesScreen t;
    // The list expires one step after the harness's time: fresh long enough for the download, and
    // the payload tells the test which value to set the clock to later.
    const auto payload = t.serveList(1);
    ASSERT_TRUE(t.refresh());
    auto view = t.screen();
    // Starts the download of "echo-0" from the top of the screen, and the status still belongs to
    // that row.
    ASSERT_TRUE(test_support::click(*view, "installMissingButton"));
    // Both conditions are needed: a download that failed would also leave the model idle, but
    // without a package.
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->busy() && t.model->readyPackage(); }));
    test_support::processEvents();

    ManagerReleaseRow& echo = releaseRow(*view, "echo-0");
    EXPECT_FALSE(shown(*view, "installMissingGroup"));
    EXPECT_TRUE(shown(echo, "openInstallerButton"));
    EXPECT_TRUE(shown(echo, "checkInstallationButton"));
    EXPECT_FALSE(shown(echo, "downloadButton"));
    EXPECT_TRUE(child(echo, "openInstallerButton")->isEnabled());
    // The one click both downloaded the package and opened the installer, so the status is already
    // past the download.
    EXPECT_EQ(text(echo, "releaseStatus"), QString::fromUtf8(ManagerUpdateStatus::installerOpened.data()));

    // At the expiry second, with no one touching anything, what needs a
    // fresh list turns off; confirming the installation does not need one.
    t.harness.clock->store(payload["expiresAt"].get<std::int64_t>());
    auto* open = child(echo, "openInstallerButton");
    // No signal is sent when the clock is changed, so the view has to find out by itself. The ten
    // seconds only limit the wait.
    ASSERT_TRUE(test_support::waitUntil([&] { return !open->isEnabled(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(child(echo, "checkInstallationButton")->isEnabled());
    EXPECT_FALSE(child(releaseRow(*view, "echo-1"), "downloadButton")->isEnabled());

    // Still works with an expired list, since it looks at the installed files and does not need
    // the service's offer.
    ASSERT_TRUE(test_support::click(echo, "checkInstallationButton"));
    ASSERT_TRUE(test_support::waitUntil([&] { return !t.model->busy(); }));
    test_support::processEvents();
    // Confirming re-inspects: new rows, the status still in the started one.
    EXPECT_EQ(text(releaseRow(*view, "echo-0"), "releaseStatus"),
              QString::fromUtf8(ManagerUpdateStatus::filesChecked.data()));
}

TEST(UpdatesScreenTest, TheLibraryLinkOpensTheLibraryInTheInterfaceLanguage) {
    UpdatesScreen t;
    auto view = t.screen();
    // The link takes only the language part: "pt-BR" becomes "lang=pt".
    EXPECT_EQ(child<ManagerLink>(*view, "openLibraryLink")->url(),
              QUrl("https://api.orvanta.example/plugins/library?lang=pt"));
    EXPECT_EQ(text(*view, "openLibraryLink"), "Abrir minha biblioteca ↗");
    // With an empty list: the header, the caption, the status and the link.
    EXPECT_TRUE(shown(*view, "updatesCaption"));
    EXPECT_TRUE(shown(*view, "updatesStatusGroup"));
    EXPECT_FALSE(shown(*view, "installMissingGroup"));
    // No list was loaded, so there are no rows, and the checks above show which parts of the
    // screen remain without them.
    EXPECT_TRUE(view->releaseRows().empty());
    t.language->setLanguage("en");
    test_support::processEvents();
    // The address has to change together with the text, or the library would open in the former
    // language.
    EXPECT_EQ(child<ManagerLink>(*view, "openLibraryLink")->url(),
              QUrl("https://api.orvanta.example/plugins/library?lang=en"));
    EXPECT_EQ(text(*view, "updatesCaption"), "Installation only starts when you confirm it in macOS.");
}

}  // namespace
