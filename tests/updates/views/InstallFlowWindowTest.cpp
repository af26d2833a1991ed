#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerAlert.h"
#include "app/views/ManagerTheme.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/views/ManagerOrganizeInstalledView.h"
#include "organizer/views/ManagerRestoreOrganizerBackupView.h"
#include "organizer/views/ManagerUninstallView.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/FixedRunningApplications.h"
#include "support/InMemoryKeychainAdapter.h"
#include "support/TempRoot.h"
#include "support/qt/EventLoop.h"
#include "support/qt/OnlineCatalogTestEnvironment.h"
#include "support/qt/UpdatesModelHarness.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerInstallFlow.h"
#include "updates/ManagerReleaseCheck.h"
#include "updates/ManagerUpdateStatus.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerProductsView.h"
#include "updates/views/ManagerUpdatesView.h"
#include "window/views/ManagerToolsPopover.h"
#include "window/views/ManagerView.h"
#include "window/views/ManagerWorkspace.h"

namespace {

using test_support::child;
using test_support::ScriptedReply;
using test_support::TestPackage;
using test_support::UpdatesModelHarness;
using test_support::waitUntil;

// These two paths serve both to script the server's replies and to count the requests it got, so a
// scripted reply and its count can't drift apart.
constexpr char listPath[] = "/api/manager/installers/list";
constexpr char downloadPath[] = "/api/manager/installers/download";

// Builds one install target whose file name comes from the product and the index.
// "orvanta.kestrune", "VST3" and 4 give "kestrune-4" and the path
// /Library/Audio/Plug-Ins/VST3/kestrune-4.vst3. The index keeps paths apart when a product has
// several targets.
nlohmann::json target(const std::string& product, const std::string& format, int index) {
    nlohmann::json t = test_support::sampleTarget(index);
    t["productId"] = product;
    t["format"] = format;
    // Takes what follows the first dot. Without a dot, find() returns npos, npos + 1 wraps to 0
    // and the whole id is used.
    const std::string name = product.substr(product.find('.') + 1) + "-" + std::to_string(index);
    // Only "AU" leads to the Components folder; any other format string gets the VST3 path.
    t["path"] = format == "AU" ? "/Library/Audio/Plug-Ins/Components/" + name + ".component"
                               : "/Library/Audio/Plug-Ins/VST3/" + name + ".vst3";
    return t;
}

// Digest and size are taken from the package the server hands out, so what is listed matches the
// bytes that get downloaded. A test that wants a mismatch edits the JSON afterwards.
nlohmann::json release(const std::string& id, const std::string& name, std::vector<nlohmann::json> targets,
                       const TestPackage& package) {
    nlohmann::json r = test_support::sampleRelease();
    r["releaseId"] = id;
    r["name"] = name;
    r["sha256"] = package.sha256();
    r["size"] = package.size();
    r["targets"] = targets;
    return r;
}

// The window with the products screen and the install flow, over a real
// installers model talking to the loopback service. The catalog lists five
// products; the service offers a package for Echo alone, one for Kestrune,
// Mordane and Tessmorn in two formats, and one for Tessmorn alone that is
// already installed. Quilbrae has no package.
class InstallFlowWindow : public ::testing::Test {
public:
    UpdatesModelHarness harness;
    test_support::TempRoot root;
    std::string container = root.makeFolder("/container");
    std::shared_ptr<test_support::InMemoryKeychainAdapter> keychain =
        std::make_shared<test_support::InMemoryKeychainAdapter>();
    test_support::CatalogTokenSigner signer{"catalog-test-1"};
    TestPackage package = TestPackage::signedAndApproved();
    // Read again through the fixture whenever the window asks for it, so a test that wants no
    // service empties it before open().
    std::optional<ManagerServiceConfiguration> configuration = harness.configuration;
    // The 1 in each entry is also the ending of the row names the tests click, as in
    // "productRow.orvanta.echo.1".
    Catalog catalog{{{"orvanta.echo", "Orvanta Echo", 1},
                     {"orvanta.kestrune", "Kestrune", 1},
                     {"orvanta.mordane", "Mordane", 1},
                     {"orvanta.tessmorn", "Tessmorn", 1},
                     {"orvanta.quilbrae", "Quilbrae", 1}},
                    {}};
    // Declared after the harness, folders and configuration, so it is destroyed before them; the
    // factories given to the view hold a pointer to this fixture and use those members.
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout. It dangles after window.reset() until the next
    // open() sets it again.
    ManagerView* view = nullptr;

    // Leaves the folder to its owner alone, whatever mode it was created with, before a window
    // uses it.
    void SetUp() override { ::chmod(container.c_str(), 0700); }

    // Builds the service's list, with the harness's own releases replaced by the three of this
    // fixture. A test that changes the list passes a higher revision, 2 after the default 1.
    nlohmann::json payload(std::int64_t revision = 1) {
        nlohmann::json p = harness.payload(1, 1, revision);
        // Lays the bundle out in the harness's system folder as 1.2.0 and returns the target that
        // describes it, which is how the last release comes to count as installed.
        nlohmann::json tessmorn = test_support::layOutBundle(harness.system, target("orvanta.tessmorn", "AU", 7),
                                                             "1.2.0", "120");
        // The order matters: the tests that alter the package for several products reach it as
        // releases[1].
        p["releases"] = {
            release("echo", "Orvanta Echo", {target("orvanta.echo", "AU", 1)}, package),
            release("bundle", "Orvanta Bundle",
                    {target("orvanta.tessmorn", "AU", 2), target("orvanta.kestrune", "AU", 3),
                     target("orvanta.kestrune", "VST3", 4), target("orvanta.mordane", "AU", 5)},
                    package),
            release("tessmorn", "Orvanta Tessmorn", {tessmorn}, package),
        };
        return p;
    }

    // Whether the tools popover offers the advanced options.
    bool production = false;

    // Opens a new window with a fresh view and models over the same server, clock and folders. The
    // language is copied into the factory, since the argument is gone once open() returns.
    void open(const std::string& language = "pt-BR") {
        ManagerViewSetup s;
        s.makeLanguage = [this, language] { return test_support::languageModel(root.at("/defaults.ini"), language); };
        s.makeOnlineCatalog = [this] {
            // A build without the maker's signature: no online catalog.
            auto environment = test_support::onlineCatalogEnvironment(
                signer, signer.token(test_support::sampleCatalogPayload(signer.keyId())), container, keychain, {},
                1'800'000'100);
            environment.signatureCheck = [] { return false; };
            return std::make_unique<ManagerOnlineCatalogModel>(environment);
        };
        s.makeUpdates = [this] {
            auto environment = harness.environment();
            // The version and system values are fixed here and not read from the machine, so the
            // outcome depends only on the feed the server replies with. The hooks are captured by
            // value and send the check to the loopback server.
            environment.checkRelease = [hooks = harness.server.hooks()](std::stop_token stop) {
                return ManagerReleaseCheck::run({"1.0.0", "1", "14.0.0", "x86_64"}, stop, hooks);
            };
            return std::make_unique<ManagerUpdatesModel>(environment);
        };
        s.makeOrganizer = [] {
            // An organizer that finds nothing and is not allowed to act.
            ManagerOrganizerModel::Environment environment;
            environment.applications = std::make_shared<test_support::FixedRunningApplications>(std::vector<platform::RunningApplication>{});
            environment.preview = [] { return OrganizationPlan{}; };
            environment.facts = [](ManagerPrivilegedScreen) { return ManagerPrivilegedFacts{}; };
            return std::make_unique<ManagerOrganizerModel>(std::move(environment));
        };
        s.loadConfiguration = [this] { return configuration; };
        s.bundle = platform::Bundle(root.makeFolder("/Plain.app"));
        // Copied at this point, so changing the member after open() has no effect on the window.
        s.production = production;
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ManagerView(catalog, std::move(s));
        layout->addWidget(view);
        window->resize(1280, 860);
        window->show();
    }

    ManagerUpdatesModel& updates() { return view->updates(); }
    // True as soon as the model is not busy, so it means something only after a step that has
    // already made the model busy.
    bool idle() { return waitUntil([this] { return !updates().busy(); }); }
    // Counts from the start of the server, not of the window. In a test that opens several windows
    // the number keeps growing, so such tests compare it with a count taken just before the step
    // they look at.
    int requests(const std::string& path) {
        int count = 0;
        for (const auto& request : harness.server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }
    std::string status() { return updates().status(); }

    // Selects the product's row and presses the install button, as a user.
    void install(const std::string& product) {
        // The row comes first because the install button acts on the selected product. An
        // assertion that fails here leaves only this helper, so the test itself goes on to its
        // next check.
        ASSERT_TRUE(test_support::click(*view, QStringLiteral("productRow.%1.1").arg(QString::fromStdString(product))));
        ASSERT_TRUE(test_support::click(*view, "installProductButton"));
    }

    // The question comes only after the list has been loaded again, hence the long wait. When the
    // time runs out the pointer is returned as it stands, possibly null, so callers check it
    // before use.
    ManagerAlert* alert() {
        waitUntil([this] { return view->confirmationAlert() != nullptr && view->confirmationAlert()->isVisible(); },
                  std::chrono::seconds(30));
        return view->confirmationAlert();
    }
};

TEST_F(InstallFlowWindow, ClickingWhileAReloadRunsStartsNothing) {
    // A lone brace that the server holds open: the list never completes, and the model stays busy
    // for as long as the test needs.
    ScriptedReply slow(200, {{"Content-Type", "application/json"}}, "{");
    slow.hold = true;
    harness.server.reply("POST", listPath, slow);
    open();
    // Once the server is holding, the request from opening has been counted, so the count of 1
    // below is settled and a second request would show.
    harness.server.waitUntilHolding();
    test_support::processEvents();
    ASSERT_TRUE(updates().busy());
    const std::string before = status();
    EXPECT_FALSE(child(*view, "installProductButton")->isEnabled());
    // Calls the view directly, because the disabled button would swallow a click. This checks that
    // the install step itself refuses while the model is busy, and not just the button.
    view->installProduct(view->ownedProducts().front());
    EXPECT_EQ(requests(listPath), 1);
    EXPECT_EQ(status(), before);
    // Cancelled while the reply is still held, so the load ends by the cancel and not by reading
    // the lone brace as a finished list.
    updates().cancel();
    harness.server.release();
    ASSERT_TRUE(idle());
}

TEST_F(InstallFlowWindow, APackageForTheProductAloneDownloadsWithoutAQuestion) {
    harness.serveList(payload());
    harness.servePackage(package);
    open();
    ASSERT_TRUE(idle());
    install("orvanta.echo");
    // Both conditions are needed: the package counts as ready after its first check, while the
    // model is still busy with the check before opening. Stopping at ready alone could look at the
    // opener too early.
    ASSERT_TRUE(waitUntil([this] { return updates().readyPackage().has_value() && !updates().busy(); }));
    // The list was loaded again before the download.
    EXPECT_EQ(requests(listPath), 2);
    EXPECT_EQ(requests(downloadPath), 1);
    EXPECT_EQ(view->confirmationAlert(), nullptr);
    EXPECT_FALSE(view->confirmPackage());
    EXPECT_EQ(updates().readyRelease()->releaseId, "echo");
    EXPECT_EQ(harness.opener->opened().size(), 1u);
    EXPECT_EQ(status(), ManagerUpdateStatus::installerOpened);
    // The panel now stands for the package.
    EXPECT_TRUE(child(*view, "packagePanel")->isVisible());
    EXPECT_EQ(child<QLabel>(*view, "packageName")->text(), "Orvanta Echo");
}

TEST_F(InstallFlowWindow, APackageForSeveralProductsAsksAndCancelChangesNothing) {
    harness.serveList(payload());
    harness.servePackage(package);
    // One server serves the windows of all languages, so the request count carries over from one
    // pass to the next.
    for (const std::string& language : test_support::languages) {
        open(language);
        ASSERT_TRUE(idle());
        // Kestrune is offered only in the bundle, whose targets run Tessmorn, Kestrune, Kestrune,
        // Mordane. The question therefore has to drop the second Kestrune and sort the rest into
        // Kestrune, Mordane, Tessmorn.
        install("orvanta.kestrune");
        ManagerAlert* box = alert();
        ASSERT_NE(box, nullptr) << language;
        ASSERT_TRUE(view->confirmPackage());
        EXPECT_EQ(view->confirmPackage()->id(), "bundle");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        const bool english = language == "en";
        EXPECT_EQ(box->text(), english ? "Install a package with several products?"
                                       : "Instalar pacote com vários produtos?");
        // Each product once, in plain Unicode order, names as they are.
        EXPECT_EQ(box->informativeText(), "Orvanta Bundle\nKestrune, Mordane, Tessmorn");
        auto* confirm = child<QPushButton>(*box, "confirmInstallButton");
        auto* cancel = child<QPushButton>(*box, "confirmCancelButton");
        EXPECT_EQ(confirm->text(), english ? "Install package" : "Instalar pacote");
        EXPECT_EQ(cancel->text(), english ? "Cancel" : "Cancelar");
        // Return confirms and Escape cancels, so closing the question from the keyboard by Escape
        // downloads nothing.
        EXPECT_EQ(box->defaultButton(), confirm);
        EXPECT_EQ(box->escapeButton(), cancel);
        test_support::saveScreenshot(*box, "install-confirmation", language);
        test_support::expectFitsTheSmallestWindow(*box, "install confirmation");
        test_support::saveOver(*window, *box, "window-products-confirmation", language);
        window->resize(test_support::smallestWindowSize);
        test_support::saveOver(*window, *box, "window-products-confirmation-800x680", language);
        window->resize(test_support::usualWindowSize);

        // Taken with the question already open, so the reload that came before it is not mistaken
        // for a change made by cancelling.
        const std::string before = status();
        const int downloads = requests(downloadPath);
        ASSERT_TRUE(test_support::click(*box, "confirmCancelButton"));
        // The alert goes away through the event loop, so the view is polled until it has let go of
        // it.
        ASSERT_TRUE(waitUntil([this] { return view->confirmationAlert() == nullptr; }));
        EXPECT_FALSE(view->confirmPackage());
        EXPECT_EQ(status(), before);
        EXPECT_EQ(requests(downloadPath), downloads);
        EXPECT_FALSE(updates().busy());
        // Ends this window before the next language opens its own, so no question or model is
        // carried over.
        window.reset();
    }
}

TEST_F(InstallFlowWindow, ConfirmingDownloadsOnlyTheSamePackageFromAFreshList) {
    struct Case {
        const char* what;
        // Runs while the question is open, between asking and confirming. The fixture comes in as
        // an argument, which lets the table's lambdas capture nothing.
        std::function<void(InstallFlowWindow&)> meanwhile;
        bool downloads;
    };
    const std::vector<Case> table = {
        {"the list expired",
         [](InstallFlowWindow& t) {
             // Adds one day in seconds, from 1'800'000'000 to 1'800'086'400, which takes the list
             // past its expiry without any reload.
             t.harness.clock->store(t.harness.clock->load() + 86400);
         },
         false},
        {"a reload changed the version",
         [](InstallFlowWindow& t) {
             nlohmann::json changed = t.payload(2);
             // Only the version of the bundle differs from what the question showed; the id is the
             // same, so a match by id alone would let this download through.
             changed["releases"][1]["version"] = "1.3.0";
             t.harness.serveList(changed);
             t.view->refreshInstallers([] {});
             ASSERT_TRUE(t.idle());
         },
         false},
        {"a reload changed the digest",
         [](InstallFlowWindow& t) {
             nlohmann::json changed = t.payload(2);
             // Has the length and the characters of a SHA-256 digest, so the entry is still well
             // formed and differs from the confirmed package only in its digest.
             changed["releases"][1]["sha256"] = std::string(64, 'e');
             t.harness.serveList(changed);
             t.view->refreshInstallers([] {});
             ASSERT_TRUE(t.idle());
         },
         false},
        {"a reload changed nothing",
         [](InstallFlowWindow& t) {
             // The server still replies with the list of this pass. A reload on its own must not
             // void the question; only a changed package or an expired list does.
             t.view->refreshInstallers([] {});
             ASSERT_TRUE(t.idle());
             ASSERT_TRUE(t.updates().fresh());
         },
         true},
    };
    for (const Case& c : table) {
        // Undoes the day added by the first case, and the next line replaces the altered lists
        // left by the second and third. Without both, a case would start from the state of the one
        // before it.
        harness.clock->store(1'800'000'000);
        harness.serveList(payload());
        harness.servePackage(package);
        open();
        ASSERT_TRUE(idle()) << c.what;
        install("orvanta.mordane");
        ASSERT_NE(alert(), nullptr) << c.what;
        c.meanwhile(*this);
        // Counted after the reload or the expiry, so the difference below comes from the
        // confirming click alone.
        const int downloads = requests(downloadPath);
        // The alert is fetched again and must still be there: neither a reload nor an expired list
        // closes the question, and the decision falls on confirming.
        ASSERT_TRUE(test_support::click(*view->confirmationAlert(), "confirmInstallButton")) << c.what;
        ASSERT_TRUE(waitUntil([this] { return view->confirmationAlert() == nullptr; })) << c.what;
        ASSERT_TRUE(idle()) << c.what;
        if (c.downloads) {
            EXPECT_EQ(requests(downloadPath), downloads + 1) << c.what;
            EXPECT_EQ(updates().selectedReleaseID(), "bundle") << c.what;
            EXPECT_EQ(status(), ManagerUpdateStatus::installerOpened) << c.what;
        } else {
            EXPECT_EQ(requests(downloadPath), downloads) << c.what;
            // Expired, new version and new digest end in the same status, and no package is left
            // ready.
            EXPECT_EQ(status(), ManagerInstallFlow::changedOrExpired) << c.what;
            EXPECT_FALSE(updates().readyPackage()) << c.what;
        }
        window.reset();
    }
}

TEST_F(InstallFlowWindow, AProductWithNothingToInstallOnlyGetsAStatusLine) {
    harness.serveList(payload());
    open();
    ASSERT_TRUE(idle());
    // The bundle holds Tessmorn too, yet the package for Tessmorn alone, already installed,
    // decides: no question and no download.
    install("orvanta.tessmorn");
    ASSERT_TRUE(idle());
    EXPECT_EQ(status(), "Tessmorn · Instalado");
    install("orvanta.quilbrae");
    ASSERT_TRUE(idle());
    EXPECT_EQ(status(), "O serviço ainda não oferece um pacote compatível para Quilbrae.");
    EXPECT_EQ(requests(downloadPath), 0);
    EXPECT_EQ(view->confirmationAlert(), nullptr);

    // The line already on screen has to change its wording with the language, without a new
    // install attempt. The label is read here because it carries the translated text.
    view->language().setLanguage("en");
    test_support::processEvents();
    EXPECT_EQ(child<QLabel>(*view, "productsStatus")->text(),
              "The service does not yet offer a compatible package for Quilbrae.");
    install("orvanta.tessmorn");
    ASSERT_TRUE(idle());
    EXPECT_EQ(child<QLabel>(*view, "productsStatus")->text(), "Tessmorn · Installed");
}

TEST_F(InstallFlowWindow, WithoutAServiceConfigurationOnlyTheNoticeShows) {
    // Emptied before open(), so even the load that comes with opening has no service to ask; the
    // empty request list below covers that load as well as the click.
    configuration.reset();
    open();
    test_support::processEvents();
    ASSERT_TRUE(test_support::click(*view, "productRow.orvanta.echo.1"));
    ASSERT_TRUE(test_support::click(*view, "installProductButton"));
    EXPECT_EQ(status(), ManagerInstallFlow::configurationMissing);
    EXPECT_TRUE(harness.server.requests().empty());
    EXPECT_EQ(view->confirmationAlert(), nullptr);
    EXPECT_FALSE(updates().busy());
}

TEST_F(InstallFlowWindow, TheUpdatesHeaderOpensTheOrganizerSheetsOverTheWindow) {
    harness.serveList(payload());
    open();
    ASSERT_TRUE(idle());
    view->setSection(ManagerSection::updates);
    ASSERT_TRUE(test_support::click(*view, "organizeInstalledButton"));
    auto* organize = window->findChild<ManagerOrganizeInstalledView*>();
    ASSERT_NE(organize, nullptr);
    EXPECT_TRUE(organize->isVisible());
    EXPECT_EQ(organize->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(view->updatesView().organizeInstalled());
    // The sheet is closed only once it says it can be dismissed, and the next button is pressed
    // only after the view has let go of it, since the sheet is modal over the window holding that
    // button.
    ASSERT_TRUE(waitUntil([organize] { return organize->dismissable(); }));
    organize->reject();
    ASSERT_TRUE(waitUntil([this] { return !view->updatesView().organizeInstalled(); }));

    ASSERT_TRUE(test_support::click(*view, "restoreBackupButton"));
    auto* restore = window->findChild<ManagerRestoreOrganizerBackupView*>();
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isVisible());
    EXPECT_TRUE(view->updatesView().restoreBackup());
    restore->reject();
    ASSERT_TRUE(waitUntil([this] { return !view->updatesView().restoreBackup(); }));
}

// The window's pictures of both sections, once per language, each run with
// its own loopback service: rows, a download under way and a ready package.
class InstallFlowWindowPictures : public InstallFlowWindow, public ::testing::WithParamInterface<std::string> {
public:
    // At the usual and the smallest size, nothing clipped; the updates
    // section is taller than the window, so one more picture shows all of
    // it.
    void saveSection(ManagerSection section, const std::string& name, const std::string& language) {
        view->setSection(section);
        test_support::saveAtBothSizes(*window, name, language);
        if (section == ManagerSection::updates) {
            // Tall enough for the whole updates section, which is why a visible scroll bar counts
            // as a failure here and not at the other two sizes.
            window->resize(1280, 1100);
            test_support::processEvents();
            // Everything shows: no scroll bar.
            EXPECT_EQ(test_support::layoutFaults(*window), std::vector<std::string>{}) << name << " in " << language;
            EXPECT_FALSE(view->workspace().scrollBar()->isVisible()) << name << " in " << language;
            test_support::saveScreenshot(*window, name + "-whole", language);
            // Back to the usual size, so the next step of the test does not start in the taller
            // window.
            window->resize(test_support::usualWindowSize);
        }
    }
};

TEST_P(InstallFlowWindowPictures, BothSectionsWithRowsADownloadAndAReadyPackage) {
    const std::string language = GetParam();
    // Offers 1.1.0 to a check that was given 1.0.0 in open().
    const nlohmann::json feed = test_support::publishedManagerRelease("1.1.0", "12");
    harness.server.reply("GET", "/plugins/downloads/manager-release.json",
                         ScriptedReply(200, {{"Content-Type", "application/json"}}, feed.dump()));
    harness.serveList(payload());
    open(language);
    ASSERT_TRUE(idle());
    updates().checkManager();
    // The check of the manager has a flag of its own, apart from busy(), so idle() would not wait
    // for it. It ends before the first picture, so no picture catches it half done.
    ASSERT_TRUE(waitUntil([this] { return !updates().checkingManager(); }));
    // The selection holds through the section changes below, and the later presses of the install
    // button rely on it.
    ASSERT_TRUE(test_support::click(*view, "productRow.orvanta.echo.1"));
    saveSection(ManagerSection::products, "window-products-rows", language);
    // No release covers Quilbrae, so its action text is drawn in the secondary colour.
    EXPECT_EQ(child<QLabel>(*child(*view, "productRow.orvanta.quilbrae.1"), "productRowAction")
                  ->palette()
                  .color(QPalette::WindowText),
              ManagerTheme::secondaryText());
    saveSection(ManagerSection::updates, "window-updates-rows", language);

    // A download halfway, the service holding the rest.
    ScriptedReply half(200, {{"Content-Type", "application/octet-stream"}},
                       package.bytes.substr(0, package.bytes.size() / 2));
    // Announces the full size while only half the bytes are sent, so progress rises above zero and
    // the download can't finish.
    half.announcedLength = package.bytes.size();
    half.hold = true;
    harness.server.reply("POST", downloadPath, half);
    view->setSection(ManagerSection::products);
    ASSERT_TRUE(test_support::click(*view, "installProductButton"));
    // The list is loaded again first; the download follows on this thread.
    ASSERT_TRUE(waitUntil([this] { return updates().progress() > 0; }));
    ASSERT_TRUE(updates().busy());
    saveSection(ManagerSection::products, "window-products-downloading", language);
    saveSection(ManagerSection::updates, "window-updates-downloading", language);
    // The row is named after the releaseId, "echo", not after the product id.
    auto* row = child(*view, "releaseRow.echo");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(child(*row, "releaseProgress")->isVisible());
    EXPECT_TRUE(child(*row, "releaseCancelButton")->isVisible());
    // The held download is cancelled before the server lets go, and the model has to be idle
    // before the install button can start the next one.
    updates().cancel();
    harness.server.release();
    ASSERT_TRUE(idle());

    // The package ready.
    harness.servePackage(package);
    // The last pictures left the updates section showing, and the install button belongs to the
    // products section.
    view->setSection(ManagerSection::products);
    ASSERT_TRUE(test_support::click(*view, "installProductButton"));
    ASSERT_TRUE(waitUntil([this] { return updates().readyPackage().has_value() && !updates().busy(); }));
    saveSection(ManagerSection::products, "window-products-ready", language);
    EXPECT_TRUE(child(*view, "packagePanel")->isVisible());
    saveSection(ManagerSection::updates, "window-updates-ready", language);
}

// Every sheet over the window, at the usual and the smallest size: inside
// the window, nothing clipped.
TEST_P(InstallFlowWindowPictures, TheSheetsOverTheWindowAtBothSizes) {
    const std::string language = GetParam();
    // Set before open(), which copies it; the uninstall button clicked below is one of the
    // advanced options of the tools popover.
    production = true;
    harness.serveList(payload());
    open(language);
    ASSERT_TRUE(idle());
    for (const QSize& size : {test_support::smallestWindowSize, test_support::usualWindowSize}) {
        window->resize(size);
        test_support::processEvents();
        // Keeps the pictures of the two sizes apart: "window-organize-800x680" for the smallest
        // and "window-organize" for the usual one.
        const std::string suffix = size == test_support::smallestWindowSize ? "-800x680" : "";

        view->setSection(ManagerSection::updates);
        ASSERT_TRUE(test_support::click(*view, "organizeInstalledButton"));
        auto* organize = window->findChild<ManagerOrganizeInstalledView*>();
        ASSERT_NE(organize, nullptr);
        // Also keeps the picture from being taken while the sheet is still working, when its
        // content could yet change.
        ASSERT_TRUE(waitUntil([organize] { return organize->dismissable(); }));
        test_support::processEvents();
        test_support::expectFitsTheSmallestWindow(*organize, "organize sheet");
        test_support::saveOver(*window, *organize, "window-organize" + suffix, language);
        // One sheet is closed before the next is opened, so a picture shows a single sheet over
        // the window.
        organize->reject();
        ASSERT_TRUE(waitUntil([this] { return !view->updatesView().organizeInstalled(); }));

        ASSERT_TRUE(test_support::click(*view, "restoreBackupButton"));
        auto* restore = window->findChild<ManagerRestoreOrganizerBackupView*>();
        ASSERT_NE(restore, nullptr);
        test_support::processEvents();
        test_support::expectFitsTheSmallestWindow(*restore, "restore sheet");
        test_support::saveOver(*window, *restore, "window-restore" + suffix, language);
        restore->reject();
        ASSERT_TRUE(waitUntil([this] { return !view->updatesView().restoreBackup(); }));

        ASSERT_TRUE(test_support::click(*view, "toolsButton"));
        // The button is looked up in the popover and not in the view, so the popover has to be
        // opened by the click before.
        ASSERT_TRUE(test_support::click(view->toolsPopover(), "uninstallPluginsButton"));
        auto* uninstall = window->findChild<ManagerUninstallView*>();
        ASSERT_NE(uninstall, nullptr);
        test_support::processEvents();
        test_support::expectFitsTheSmallestWindow(*uninstall, "uninstall sheet");
        test_support::saveOver(*window, *uninstall, "window-uninstall" + suffix, language);
        uninstall->reject();
        test_support::processEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, InstallFlowWindowPictures, ::testing::ValuesIn(test_support::languages),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "pt-BR" loses its hyphen. Names must also be unique:
                             // anything but "en" becomes "ptBR", so a third language would need a
                             // name of its own here.
                             return info.param == "en" ? std::string("en") : std::string("ptBR");
                         });

}  // namespace
