/*
 * Drives the root view as a user would, from first show to close, and checks its texts, pages,
 * popover, sheets and background work. The fixture's setup gives each view factories for its
 * language, catalog and installers models, which work in a temporary folder with an in-memory
 * keychain and scripted services that end in an error. Those services write to one shared journal
 * from worker threads, so tests wait for its entries and for the models to fall idle before they
 * read results. One test swaps the scripted catalog for a local HTTPS server, and the popover's
 * placement is also tested as plain geometry.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerBuildProfileConfiguration.h"
#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "catalog/ManagerCatalogHTTPReader.h"
#include "catalog/ManagerCatalogProtectedStore.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/views/ManagerUninstallView.h"
#include "service/ManagerHTTPTransport.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/InMemoryKeychainAdapter.h"
#include "support/TempRoot.h"
#include "support/TestHttpsServer.h"
#include "support/qt/EventLoop.h"
#include "support/qt/OnlineCatalogTestEnvironment.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "support/screens/UrlRecorder.h"
#include "updates/ManagerUpdatesModel.h"
#include "window/views/ManagerSectionTab.h"
#include "window/views/ManagerToolsPopover.h"
#include "window/views/ManagerView.h"
#include "window/views/ManagerWorkspace.h"

namespace {

using test_support::child;
using test_support::waitUntil;

// Each sample payload is made with this value and each catalog environment with this value plus
// 100, so both rest on one fixed base.
constexpr std::int64_t issued = 1'800'000'000;
const std::string catalogPath = "/api/plugins/catalog/v1";

// What the window's work did, in order: "fetch" and "post" when the catalog
// and the installers model reach the service, "catalog stopped" and
// "installers stopped" when their work is cancelled.
struct Journal {
    std::mutex mutex;
    // Signalled on each new entry, whatever it says, so a waiter has to look for its own note.
    std::condition_variable_any changed;
    std::vector<std::string> entries;

    void add(const std::string& entry) {
        {
            std::lock_guard lock(mutex);
            entries.push_back(entry);
        }
        // The catalog's and the installers' workers can wait at the same time for different notes.
        // Waking just one could pick the wrong worker and leave the other asleep. The lock is
        // already released, so a woken worker does not run straight into it.
        changed.notify_all();
    }
    int count(const std::string& entry) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
    }
    // Returns a copy made under the lock, so a test can walk through it while workers go on
    // adding.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return entries;
    }
    // Notes `reached`, then blocks the calling worker until its task is
    // stopped, noting "<name> stopped". The stop is watched before `reached`
    // is noted, so once a test has seen `reached` the stop's note is written
    // at once, on the thread that asks for the stop: the journal shows the
    // stops in the order they were asked for. The worker waits for the note
    // itself, not for the stop: woken by the stop before the note was
    // written, it would drop the callback unrun.
    void holdUntilStopped(std::stop_token stop, const std::string& reached, const std::string& name) {
        const std::string note = name + " stopped";
        // If the stop was already asked for, the callback runs right here, inside the constructor.
        // It calls add, which takes the mutex, so the mutex must not be held until after this
        // line.
        std::stop_callback noted(stop, [this, note] { add(note); });
        add(reached);
        std::unique_lock lock(mutex);
        // The condition is checked before the first sleep, so a note written since `reached` is
        // not missed. Entries are never removed: a second hold under the same name in one journal
        // would find the old note and return at once.
        changed.wait(lock, [&] { return std::find(entries.begin(), entries.end(), note) != entries.end(); });
    }
};

// The installer service as the installers model reaches it.
class ScriptedTransport : public ManagerHTTPTransport {
public:
    ScriptedTransport(std::shared_ptr<Journal> journal, bool hold) : journal_(std::move(journal)), hold_(hold) {}
    // Ends in an exception on both paths, held or not, so the installers model never gets a list
    // from it. The address and the body are ignored; reaching this method is what the journal
    // records.
    std::vector<std::uint8_t> post(const std::string&, const std::vector<std::uint8_t>&,
                                   std::stop_token stop) override {
        if (hold_)
            journal_->holdUntilStopped(stop, "post", "installers");
        else
            journal_->add("post");
        throw std::runtime_error("no service in this test");
    }

private:
    // Shared with the fixture, so the journal outlives a worker that is still inside post.
    std::shared_ptr<Journal> journal_;
    bool hold_;
};

// Holds what the views of one test have in common: the folder, defaults file, keychain, signer and
// journal. Two views built in the same test therefore see each other's stored state, which is how
// the tests imitate a restart. The setup's factories capture the fixture itself, so a view must
// not outlive it.
class RootView : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it while they are
    // initialised. It is also destroyed last, after the objects that may use the folder.
    test_support::TempRoot root;
    std::string defaultsFile = root.at("/defaults.ini");
    std::string container = root.makeFolder("/container");
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<test_support::InMemoryKeychainAdapter> keychain =
        std::make_shared<test_support::InMemoryKeychainAdapter>();
    test_support::CatalogTokenSigner signer{"catalog-test-1"};
    // Whether the scripted service keeps each request open until stopped.
    bool holdCatalog = false;
    // Both hold flags are copied when the model is made. Setting one after the view has built its
    // models changes nothing.
    bool holdInstallers = false;

    // Sets the mode outright, so access for the owner alone depends neither on the umask nor on
    // how the folder was made.
    void SetUp() override { ::chmod(container.c_str(), 0700); }

    // Signer and issue time are the same for each token, so two tokens differ in their revision
    // alone.
    std::string token(std::int64_t revision) {
        return signer.token(test_support::sampleCatalogPayload(signer.keyId(), revision, issued));
    }

    ManagerOnlineCatalogModel::Environment scriptedCatalog() {
        // The journal is captured as a shared pointer of its own, so a worker still in the fetch
        // does not depend on the fixture for it. The return type is spelled out because the body
        // only throws and would otherwise be deduced as void.
        return test_support::onlineCatalogEnvironment(
            signer, token(1), container, keychain,
            [journal = journal, hold = holdCatalog](std::stop_token stop) -> std::string {
                if (hold)
                    journal->holdUntilStopped(stop, "fetch", "catalog");
                else
                    journal->add("fetch");
                throw std::runtime_error("no service in this test");
            },
            issued + 100);
    }

    ManagerUpdatesModel::Environment scriptedInstallers() {
        // Starts from the real environment and replaces two parts, the transport and the temporary
        // folder. Whatever else it holds stays as the system gives it.
        auto environment = ManagerUpdatesModel::Environment::system();
        environment.makeTransport = [journal = journal, hold = holdInstallers](const ManagerServiceConfiguration&) {
            return std::unique_ptr<ManagerHTTPTransport>(new ScriptedTransport(journal, hold));
        };
        environment.temporaryFolder = root.makeFolder("/tmp");
        return environment;
    }

    // `stored` is the language already saved and `preferred` the system's list. With nullopt the
    // defaults file has to stay as it is: the restart test builds its second view that way and
    // expects to find the choice the first one saved.
    ManagerViewSetup setup(const std::optional<std::string>& stored = std::string("pt-BR"),
                           const std::vector<std::string>& preferred = {"pt-BR"}) {
        ManagerViewSetup s;
        // The arguments are copied because this runs later, when the view asks for its language
        // model, and by then the caller's temporaries are gone.
        s.makeLanguage = [this, stored, preferred] {
            return test_support::languageModel(defaultsFile, stored, preferred);
        };
        s.makeOnlineCatalog = [this] { return std::make_unique<ManagerOnlineCatalogModel>(scriptedCatalog()); };
        s.makeUpdates = [this] { return std::make_unique<ManagerUpdatesModel>(scriptedInstallers()); };
        // The installers model posts only when there is a configuration, so the one of the built
        // bundle is loaded. The scripted transport ignores it, and no request leaves the process.
        s.loadConfiguration = []() -> std::optional<ManagerServiceConfiguration> {
            return ManagerBuildProfile::configuration(platform::Bundle(ORVANTA_BUNDLE_DIR));
        };
        s.bundle = platform::Bundle(root.makeFolder("/Plain.app"));
        // Set here and not taken from the build profile, so the production tools can be tested in
        // a development build too.
        s.production = true;
        return s;
    }

    // The window as the application makes it, around a root view.
    struct Window {
        // Owns the view through Qt's parent link. The widget lives on the heap, so `view` stays
        // valid when this struct is moved, and dangles once the widget is destroyed.
        std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
        ManagerView* view = nullptr;
    };
    // Returns the window unshown. Showing it starts the work, so a test can first look at the
    // untouched state or change the size.
    Window window(ManagerViewSetup s) {
        Window w;
        auto* layout = new QVBoxLayout(w.widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        w.view = new ManagerView(std::nullopt, std::move(s));
        // Adding the view to the layout makes the widget its parent, which is what frees it in the
        // end.
        layout->addWidget(w.view);
        w.widget->resize(1280, 860);
        return w;
    }

    // Also true before any work has begun, so waits after a show pair it with a journal count. The
    // count alone would not do either: the entry is written while the model still has the failure
    // to handle.
    static bool idle(const ManagerView& view) { return !view.onlineCatalog().busy() && !view.updates().busy(); }
};

// Every fixed text the frame shows, read from its widgets.
std::vector<std::string> shownTexts(const ManagerView& view) {
    // Reads six buttons, six labels and two tooltips, in the order of the expected lists below.
    // Each widget must already exist, since the lookups are used unchecked: the popover has to be
    // built, and with its production part, which holds the advanced heading.
    std::vector<std::string> texts;
    for (const char* name : {"sectionTab.products", "sectionTab.catalog", "sectionTab.updates", "libraryLink",
                             "toolsButton", "toolsCloseButton"})
        texts.push_back(child<QAbstractButton>(view, name)->text().toStdString());
    for (const char* name : {"productsTitle", "catalogTitle", "updatesTitle", "languageLabel", "toolsTitle",
                             "advancedOptionsHeading"})
        texts.push_back(child<QLabel>(view, name)->text().toStdString());
    texts.push_back(child<QAbstractButton>(view, "libraryLink")->toolTip().toStdString());
    texts.push_back(child<QAbstractButton>(view, "toolsButton")->toolTip().toStdString());
    return texts;
}

// The list follows shownTexts: 6 + 6 + 2 = 14 texts. "Meus produtos" appears twice, once for the
// tab and once for the page title.
const std::vector<std::string> portugueseTexts = {
    "Meus produtos", "Catálogo", "Instalar e atualizar", "Minha biblioteca ↗", "Ferramentas…", "Fechar",
    "Meus produtos", "Encontre seu próximo som.", "Instalar e atualizar", "Idioma", "Ferramentas do Manager",
    "Opções avançadas", "Abrir sua conta, produtos adquiridos e downloads no navegador",
    "Ferramentas do Manager: desinstalar plugins e outras opções avançadas"};
const std::vector<std::string> englishTexts = {
    "My products", "Catalog", "Install and update", "My library ↗", "Tools…", "Close",
    "My products", "Find your next sound.", "Install and update", "Language", "Manager tools",
    "Advanced options", "Open your account, purchased products and downloads in the browser",
    "Manager tools: uninstall plug-ins and other advanced options"};

TEST_F(RootView, FirstStartFollowsTheSystemsPreferredLanguage) {
    struct Row {
        std::string preferred;
        int pickerIndex;
        std::vector<std::string> texts;
    };
    // Matching goes by language, not by region: pt-PT selects the pt-BR entry at index 0. Both
    // rows use one defaults file, so the second gets English only if the first start saved no
    // language.
    for (const Row& row : {Row{"pt-PT", 0, portugueseTexts}, Row{"en-US", 1, englishTexts}}) {
        ManagerView view(std::nullopt, setup(std::nullopt, {row.preferred}));
        auto* picker = child<QComboBox>(view, "languagePicker");
        EXPECT_EQ(picker->currentIndex(), row.pickerIndex) << row.preferred;
        EXPECT_EQ(picker->width(), 144);
        EXPECT_EQ(shownTexts(view), row.texts) << row.preferred;
    }
}

TEST_F(RootView, ChoosingEnglishChangesEveryTextInPlaceAndSurvivesARestart) {
    {
        Window w = window(setup(std::nullopt, {"pt-BR"}));
        w.widget->show();
        ManagerView& view = *w.view;
        // Leaves the first page before the language changes, so a rebuilt view would show by
        // falling back to the products section.
        ASSERT_TRUE(test_support::click(view, "sectionTab.updates"));
        // Kept to compare addresses later: the same pointer after the change means that the tab
        // was retranslated and not replaced.
        auto* tab = child<ManagerSectionTab>(view, "sectionTab.updates");
        auto* picker = child<QComboBox>(view, "languagePicker");
        EXPECT_EQ(picker->itemText(0), "Português");
        EXPECT_EQ(picker->itemText(1), "English");
        picker->setFocus();
        // One step down moves the picker from index 0 to index 1, so the language changes through
        // the control itself and not through the model.
        QTest::keyClick(picker, Qt::Key_Down);
        test_support::processEvents();

        EXPECT_EQ(view.language().language(), "en");
        EXPECT_EQ(shownTexts(view), englishTexts);
        // The same widgets, in the same state: nothing was rebuilt.
        EXPECT_EQ(child<ManagerSectionTab>(view, "sectionTab.updates"), tab);
        EXPECT_EQ(view.section(), ManagerSection::updates);
        EXPECT_TRUE(child(view, "updatesPage")->isVisible());
        EXPECT_EQ(picker->currentIndex(), 1);
        QSettings defaults(QString::fromStdString(defaultsFile), QSettings::IniFormat);
        EXPECT_EQ(defaults.value("ManagerLanguage").toString(), "en");
    }
    // Built after the first window is gone, like a new start. The system still prefers pt-BR, so
    // English can come only from the saved choice.
    ManagerView restarted(std::nullopt, setup(std::nullopt, {"pt-BR"}));
    EXPECT_EQ(child<QComboBox>(restarted, "languagePicker")->currentIndex(), 1);
    EXPECT_EQ(shownTexts(restarted), englishTexts);
}

TEST_F(RootView, AnUnknownStoredLanguageSelectsNoEntryAndShowsPortuguese) {
    // The system prefers English here, yet the texts come out Portuguese: an unknown saved
    // language counts as saved, and the preferred list is not consulted.
    ManagerView view(std::nullopt, setup(std::string("fr"), {"en-US"}));
    EXPECT_EQ(view.language().language(), "fr");
    EXPECT_EQ(child<QComboBox>(view, "languagePicker")->currentIndex(), -1);
    EXPECT_EQ(shownTexts(view), portugueseTexts);
}

TEST_F(RootView, ASectionChangeShowsItsPageAndClosesTheSeriesMode) {
    Window w = window(setup());
    w.widget->show();
    ManagerView& view = *w.view;
    EXPECT_EQ(view.section(), ManagerSection::products);
    EXPECT_TRUE(child(view, "productsPage")->isVisible());

    ASSERT_TRUE(test_support::click(view, "sectionTab.catalog"));
    EXPECT_EQ(view.section(), ManagerSection::catalog);
    // The workspace keeps a selection of its own, which has to follow the view's.
    EXPECT_EQ(view.workspace().selection(), ManagerSection::catalog);
    view.setSeriesOpen(true);
    ASSERT_TRUE(test_support::click(view, "sectionTab.products"));
    EXPECT_FALSE(view.seriesOpen());
    ASSERT_TRUE(test_support::click(view, "sectionTab.catalog"));
    // Coming back must not reopen the series. Leaving the catalog closed it for good, not just
    // while another page was shown.
    EXPECT_FALSE(view.seriesOpen());
    EXPECT_TRUE(child(view, "catalogPage")->isVisible());
    EXPECT_FALSE(child(view, "productsPage")->isVisible());
    EXPECT_FALSE(child(view, "updatesPage")->isVisible());
    // The window is 1280 wide and its layout has no margins, so the 48 pixels missing from 1232
    // are the view's own spacing.
    EXPECT_EQ(child(view, "catalogPage")->width(), 1232);
    EXPECT_EQ(view.contentWidth(), 1232);
}

TEST_F(RootView, TheWindowTaskRunsOnEachShowAndStartsTheCatalogOnce) {
    Window w = window(setup());
    ManagerView& view = *w.view;
    // Building the view must not reach a service; the first show does.
    EXPECT_TRUE(journal->all().empty());
    w.widget->show();
    ASSERT_TRUE(waitUntil([&] { return journal->count("post") == 1 && journal->count("fetch") == 1 && idle(view); }));
    w.widget->hide();
    w.widget->show();
    ASSERT_TRUE(waitUntil([&] { return journal->count("post") == 2 && idle(view); }));
    // Read once both models are idle, so a second catalog run would already have left its entry.
    EXPECT_EQ(journal->count("fetch"), 1);
}

// A staged start builds with the view only what the window's first picture
// shows. The other pages, the tools popover, the service configuration and
// the window's work follow that picture; the window then reads as after an
// ordinary start, and a later show starts the work at once again.
TEST_F(RootView, AStagedStartLeavesWhatTheFirstPictureDoesNotShowForAfterIt) {
    ManagerViewSetup s = setup();
    s.stagedStart = true;
    int loads = 0;
    // Counts the calls and passes them on. The old loader is copied into the lambda before the
    // assignment replaces it, so the wrapper does not call itself. `loads` is declared before the
    // window and so outlives it.
    s.loadConfiguration = [&loads, load = s.loadConfiguration] {
        ++loads;
        return load();
    };
    Window w = window(std::move(s));
    ManagerView& view = *w.view;
    EXPECT_NE(child(view, "productsPage"), nullptr);
    for (const char* later : {"catalogPage", "updatesPage", "toolsTitle"})
        EXPECT_EQ(child(view, later), nullptr) << later;

    // The first paint needs a turn of the event loop, and none runs before the checks below.
    // Processing events in between would start the very work they expect to be absent.
    w.widget->show();
    // Shown, not painted yet: nothing has been loaded or started.
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(view.updates().busy());
    EXPECT_TRUE(journal->all().empty());

    ASSERT_TRUE(waitUntil([&] { return journal->count("post") == 1 && journal->count("fetch") == 1 && idle(view); }));
    EXPECT_EQ(loads, 1);
    // This lookup would fail on a missing widget, so it also shows that the tools popover has been
    // built by now.
    EXPECT_EQ(shownTexts(view), portugueseTexts);
    EXPECT_TRUE(child(view, "productsPage")->isVisible());
    EXPECT_FALSE(child(view, "catalogPage")->isVisible());
    EXPECT_FALSE(child(view, "updatesPage")->isVisible());

    w.widget->hide();
    w.widget->show();
    // Checked with no event loop turn after the show: once the first paint is past, the work
    // starts inside show itself.
    EXPECT_TRUE(view.updates().busy());
    ASSERT_TRUE(waitUntil([&] { return journal->count("post") == 2 && idle(view); }));
    // The second show uses the configuration loaded by the first one.
    EXPECT_EQ(loads, 1);
}

// A page or the tools popover asked for before the first paint is built
// then, in the window's current language.
TEST_F(RootView, AStagedStartBuildsWhatIsAskedForFirstInTheCurrentLanguage) {
    for (const std::string& language : test_support::languages) {
        ManagerViewSetup s = setup(language);
        s.stagedStart = true;
        ManagerView view(std::nullopt, std::move(s));
        view.setSection(ManagerSection::catalog);
        ASSERT_NE(child(view, "catalogPage"), nullptr) << language;
        // This view is never shown, so isVisible would be false for each page. isHidden tells
        // whether the page itself was hidden, whatever its parents' state.
        EXPECT_FALSE(child(view, "catalogPage")->isHidden());
        EXPECT_FALSE(view.seriesOpen());
        view.setSection(ManagerSection::updates);
        ASSERT_NE(child(view, "updatesPage"), nullptr) << language;
        EXPECT_TRUE(child(view, "catalogPage")->isHidden());
        EXPECT_FALSE(child(view, "updatesPage")->isHidden());
        // Called for its effect: it builds the popover, whose title, heading and close button
        // shownTexts reads.
        view.toolsPopover();
        EXPECT_EQ(shownTexts(view), language == "en" ? englishTexts : portugueseTexts);
    }
}

TEST_F(RootView, ClosingCancelsTheOnlineCatalogThenTheInstallers) {
    // Both requests stay open, so closing has running work to cancel on either side. The flags
    // must be set before the models are made.
    holdCatalog = true;
    holdInstallers = true;
    Window w = window(setup());
    ManagerView& view = *w.view;
    w.widget->show();
    // Does not wait for idle, which could not come while both workers are held.
    ASSERT_TRUE(waitUntil([&] { return journal->count("post") == 1 && journal->count("fetch") == 1; }));
    w.widget->close();
    // The two workers may arrive in either order, so the first two entries are taken from the
    // journal itself. What is tested is that exactly two more follow, with the catalog's stop
    // first. No wait is needed, since the notes are written on the closing thread before close
    // returns.
    EXPECT_EQ(journal->all(),
              (std::vector<std::string>{journal->all()[0], journal->all()[1], "catalog stopped", "installers stopped"}));
    // Lets both workers finish before the window and the fixture are torn down.
    ASSERT_TRUE(waitUntil([&] { return idle(view); }));
}

TEST_F(RootView, ClosingWhileTheCatalogStreamsKeepsTheAcceptedCatalog) {
    // The server and the reader come before the windows, so they outlive the models that hold
    // references to them.
    test_support::TestHttpsServer server;
    ManagerCatalogHTTPReader reader{server.hooks()};
    auto catalogFromServer = [&] {
        ManagerViewSetup s = setup();
        s.makeOnlineCatalog = [&] {
            return std::make_unique<ManagerOnlineCatalogModel>(test_support::onlineCatalogEnvironment(
                signer, token(1), container, keychain,
                [&reader](std::stop_token stop) { return reader.fetchCandidate(stop); }, issued + 100));
        };
        return s;
    };
    // The keychain account under which the store keeps its accepted state. The test compares this
    // item before and after the interrupted fetch.
    const std::string account =
        ManagerCatalogProtectedStore::storageNamespace("production") + ":state:" + ManagerCatalogProtectedStore::slot;

    // A first window accepts revision 2.
    server.reply("GET", catalogPath, test_support::ScriptedReply(200, {{"Content-Type", "text/plain"}}, token(2)));
    {
        // Its environment is made with revision 1 and the server answers with 2, so a snapshot at
        // 2 proves that the fetched catalog was accepted. The window is then destroyed, and the
        // next one can know revision 2 only through the shared container and keychain.
        Window first = window(catalogFromServer());
        first.widget->show();
        ASSERT_TRUE(waitUntil([&] { return idle(*first.view); }));
        ASSERT_EQ(first.view->onlineCatalog().snapshot()->payload.revision, 2);
    }
    const auto accepted = keychain->item("com.orvanta.manager", account);
    ASSERT_TRUE(accepted.has_value());

    // The next one is closed while the service is still sending.
    test_support::ScriptedReply slow(200, {{"Content-Type", "text/plain"}}, "OVCAT1.partial");
    // The server sends the partial body and then keeps the reply open until release is called.
    slow.hold = true;
    server.reply("GET", catalogPath, slow);
    Window second = window(catalogFromServer());
    second.widget->show();
    // Makes sure that the close falls in the middle of the reply. Without it the window could
    // close before the request was even made.
    server.waitUntilHolding();
    second.widget->close();
    // The server is still holding the reply here, so the view falls idle because it was cancelled
    // and not because the transfer ended. Releasing earlier would blur the two.
    ASSERT_TRUE(waitUntil([&] { return idle(*second.view); }));
    server.release();
    EXPECT_EQ(second.view->onlineCatalog().status(), "Consulta interrompida. Catálogo anterior preservado.");
    EXPECT_EQ(second.view->onlineCatalog().snapshot()->payload.revision, 2);
    EXPECT_EQ(keychain->item("com.orvanta.manager", account), accepted);
}

TEST_F(RootView, WithoutAServiceConfigurationTheInstallerListOnlySaysSo) {
    ManagerViewSetup s = setup();
    s.loadConfiguration = [] { return std::optional<ManagerServiceConfiguration>(); };
    Window w = window(std::move(s));
    w.widget->show();
    // The catalog does not need the configuration, so its fetch still happens. Its entry shows
    // that the window's work has run, which gives the missing post below its meaning.
    ASSERT_TRUE(waitUntil([&] { return journal->count("fetch") == 1 && idle(*w.view); }));
    EXPECT_EQ(journal->count("post"), 0);
    EXPECT_FALSE(w.view->configuration().has_value());
    EXPECT_EQ(w.view->updates().status(), "A lista de instaladores não pode ser consultada nesta versão do Manager.");
    bool loaded = false;
    // The callback must not be taken as success: with no configuration it is not called.
    w.view->refreshInstallers([&loaded] { loaded = true; });
    EXPECT_FALSE(loaded);
}

TEST_F(RootView, TheLibraryLinkOpensTheLibraryInTheInterfaceLanguage) {
    test_support::UrlRecorder recorder;
    // URL handlers are process-wide and this one points at a local object, so it is removed before
    // the recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    Window w = window(setup());
    w.widget->show();
    ASSERT_TRUE(test_support::click(*w.view, "libraryLink"));
    w.view->language().setLanguage("en");
    ASSERT_TRUE(test_support::click(*w.view, "libraryLink"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The link carries the short code, so the interface language pt-BR becomes "pt".
    EXPECT_EQ(recorder.urls, (std::vector<QUrl>{QUrl("https://api.orvanta.example/plugins/library?lang=pt"),
                                               QUrl("https://api.orvanta.example/plugins/library?lang=en")}));
}

TEST_F(RootView, TheToolsPopoverOffersTheAdvancedOptionsOnlyInProduction) {
    for (bool production : {true, false}) {
        ManagerViewSetup s = setup();
        s.production = production;
        Window w = window(std::move(s));
        w.widget->show();
        ManagerView& view = *w.view;
        EXPECT_FALSE(view.showTools());
        ASSERT_TRUE(test_support::click(view, "toolsButton"));
        ASSERT_TRUE(view.showTools());
        ManagerToolsPopover& popover = view.toolsPopover();
        // The panel is the popover without its arrow; the popover's own window is taller by the
        // arrow's height.
        EXPECT_EQ(popover.panel().size(), QSize(490, 380));
        EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
        EXPECT_TRUE(child(popover, "toolsTitle")->isVisible());
        auto* heading = child<QLabel>(popover, "advancedOptionsHeading");
        if (production) {
            ASSERT_NE(heading, nullptr);
            EXPECT_TRUE(heading->isVisible());
            ASSERT_NE(popover.advancedOptions(), nullptr);
            EXPECT_EQ(child(popover, "advancedOptions"), popover.advancedOptions());
            auto* uninstall = child<QPushButton>(*popover.advancedOptions(), "uninstallPluginsButton");
            ASSERT_NE(uninstall, nullptr);
            EXPECT_TRUE(uninstall->isVisible());
            EXPECT_EQ(uninstall->text().toStdString(), "Desinstalar plugins…");
        } else {
            // In a development build the options are absent from the widget tree, not merely
            // hidden.
            EXPECT_EQ(heading, nullptr);
            EXPECT_EQ(popover.advancedOptions(), nullptr);
            EXPECT_EQ(child(popover, "uninstallPluginsButton"), nullptr);
        }

        ASSERT_TRUE(test_support::click(popover, "toolsCloseButton"));
        EXPECT_FALSE(view.showTools());

        // A click outside the popover closes it too.
        ASSERT_TRUE(test_support::click(view, "toolsButton"));
        ASSERT_TRUE(view.showTools());
        // A point high on the left of the window, clear of the popover, which stands just above
        // the footer. The closing may arrive later through the event loop, hence the wait.
        test_support::clickAt(*w.widget, QPoint(20, 150));
        EXPECT_TRUE(waitUntil([&] { return !view.showTools(); }, std::chrono::seconds(10)));
    }
}

// The popover opens as its button's: its arrow on the button's top edge,
// pointing down at the button's middle, its panel clear of the footer's
// divider and the whole of it inside the window, on every window size down
// to the smallest and wherever the window stands.
TEST_F(RootView, TheToolsPopoverPointsAtItsButtonInsideTheWindow) {
    struct Row {
        QSize size;
        QPoint position;
    };
    for (const Row& row : {Row{{1280, 860}, {0, 0}}, Row{{800, 680}, {0, 0}}, Row{{1024, 720}, {300, 150}},
                           Row{{800, 680}, {1500, 900}}}) {
        Window w = window(setup());
        // Replaces the default 1280 by 860 before the show, so the layout and the popover work
        // with the row's size from the start.
        w.widget->resize(row.size);
        w.widget->move(row.position);
        w.widget->show();
        test_support::processEvents();
        ManagerView& view = *w.view;
        ASSERT_TRUE(test_support::click(view, "toolsButton"));
        ASSERT_TRUE(view.showTools());
        ManagerToolsPopover& popover = view.toolsPopover();
        QWidget* button = child(view, "toolsButton");
        QWidget* divider = child(view, "footerDivider");
        // Everything is brought to screen coordinates. The popover is a window of its own, so its
        // geometry already is; its panel and arrow tip are relative to it and are shifted by its
        // top left corner.
        const QRect windowArea(w.widget->mapToGlobal(QPoint(0, 0)), w.widget->size());
        const QRect buttonArea(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect popoverArea = popover.geometry();
        const QRect panel = popover.panel().translated(popoverArea.topLeft());
        const QPoint tip = popover.arrowTip() + popoverArea.topLeft();
        const std::string what = std::to_string(row.size.width()) + "x" + std::to_string(row.size.height());
        EXPECT_TRUE(windowArea.contains(popoverArea)) << what;
        // Above the button (the footer leaves no room below), the arrow's
        // tip just over the button's middle.
        EXPECT_EQ(tip.y() + 1 + ManagerToolsPopover::anchorGap, buttonArea.top()) << what;
        // The middle of an even width falls between two pixels, and rounding may move it by one.
        EXPECT_LE(std::abs(tip.x() - buttonArea.center().x()), 1) << what;
        EXPECT_LT(panel.bottom(), divider->mapToGlobal(QPoint(0, 0)).y()) << what;
        EXPECT_EQ(popover.windowTitle(), "Ferramentas do Manager") << what;

        // Drawn so: rounded corners, an arrow down to the button, and the
        // divider under the panel still seen where the arrow does not cross.
        const QImage drawn = test_support::render(popover);
        const QPoint inArrow = popover.arrowTip() - QPoint(0, 3);
        // A full arrow width to the left of the tip, twice the arrow's half width, so this point
        // lies outside the arrow and must be transparent.
        const QPoint besideArrow = inArrow - QPoint(ManagerToolsPopover::arrowWidth, 0);
        EXPECT_EQ(drawn.pixelColor(popover.panel().topLeft()).alpha(), 0) << what;
        EXPECT_EQ(drawn.pixelColor(popover.panel().bottomRight()).alpha(), 0) << what;
        EXPECT_LE(test_support::distance(drawn.pixelColor(inArrow), ManagerTheme::raised()), 3) << what;
        EXPECT_EQ(drawn.pixelColor(inArrow).alpha(), 255) << what;
        EXPECT_EQ(drawn.pixelColor(besideArrow).alpha(), 0) << what;
        const QImage behind = test_support::render(*w.widget);
        QImage seen = behind;
        // Lays the popover over the window's picture as the screen would. The temporary painter
        // ends with this statement, so the image is complete when it is read below.
        QPainter(&seen).drawImage(popoverArea.topLeft() - windowArea.topLeft(), drawn);
        // On the divider, 40 pixels in from the panel's left edge and away from the arrow. An
        // opaque strip around the arrow would change this pixel.
        const QPoint onDivider(panel.left() + 40 - windowArea.left(), divider->mapTo(w.widget.get(), QPoint(0, 0)).y());
        EXPECT_EQ(seen.pixelColor(onDivider), behind.pixelColor(onDivider)) << what;
        view.setShowTools(false);
    }
}

// Where the popover goes for an anchor anywhere in a window: above it when
// there is room, otherwise below; centred on it, moved in from the window's
// edges, the arrow on the anchor's middle as long as the panel's corners
// allow.
TEST(ToolsPopoverPlacement, AboveWhenThereIsRoomElseBelowAlwaysInsideTheWindow) {
    // Spans x from 100 to 900 and y from 100 to 780, and does not start at zero, so a placement
    // that forgot the window's own offset would fail.
    const QRect window(100, 100, 800, 680);
    const QSize size(490, 380);
    const int gap = ManagerToolsPopover::anchorGap;
    const int margin = ManagerToolsPopover::windowMargin;
    const int arrow = ManagerToolsPopover::arrowHeight;
    // The nearest the arrow's middle may come to the panel's side: past the rounded corner, plus
    // half the arrow's width.
    const int inset = ManagerToolsPopover::cornerRadius + ManagerToolsPopover::arrowWidth / 2;
    const QSize whole(490, 380 + arrow);
    struct Row {
        const char* what;
        QRect anchor;
        ManagerToolsPopover::Placement expected;
    };
    // First row: the anchor's middle is 760 + 60 = 820, and a centred panel would run from 575 to
    // 1065, past the edge at 900, so it moves left while the arrow stays on 820. Third row: the
    // anchor starts 50 pixels below the window's top, far too little for 380, so the popover goes
    // below, from 180 plus the gap. Last row: the middle is 112, only 12 from the window's edge,
    // so the arrow stops at the inset.
    for (const Row& row : {
             Row{"footer, right: above, moved in from the right edge", QRect(760, 740, 120, 30),
                 {QRect(QPoint(900 - margin - 490, 740 - gap - 380 - arrow), whole), true, 820 - (900 - margin - 490)}},
             Row{"middle: above, centred", QRect(450, 600, 100, 30),
                 {QRect(QPoint(500 - 245, 600 - gap - 380 - arrow), whole), true, 245}},
             Row{"top: no room above, below", QRect(450, 150, 100, 30),
                 {QRect(QPoint(500 - 245, 180 + gap), whole), false, 245}},
             Row{"top left: below, moved in, the arrow clear of the corner", QRect(102, 150, 20, 30),
                 {QRect(QPoint(100 + margin, 180 + gap), whole), false, inset}},
         }) {
        const ManagerToolsPopover::Placement placed = ManagerToolsPopover::placement(row.anchor, window, size);
        EXPECT_EQ(placed.geometry, row.expected.geometry) << row.what;
        EXPECT_EQ(placed.above, row.expected.above) << row.what;
        EXPECT_EQ(placed.arrowX, row.expected.arrowX) << row.what;
        EXPECT_TRUE(window.contains(placed.geometry)) << row.what;
    }
}

// Every window the root view opens over itself says what it is in the
// interface language, never only the program's name.
TEST_F(RootView, SheetsAndThePopoverCarryAWindowTitle) {
    struct Row {
        std::string language;
        std::vector<std::string> titles;
    };
    for (const Row& row :
         {Row{"pt-BR", {"Ferramentas do Manager", "Desinstalar plugins", "Organizar plugins instalados",
                        "Restaurar backup de plugin"}},
          Row{"en", {"Manager tools", "Uninstall plug-ins", "Organize installed plug-ins", "Restore plug-in backup"}}}) {
        Window w = window(setup(row.language));
        w.widget->show();
        ManagerView& view = *w.view;
        std::vector<std::string> titles;
        ASSERT_TRUE(test_support::click(view, "toolsButton"));
        titles.push_back(view.toolsPopover().windowTitle().toStdString());
        ASSERT_TRUE(test_support::click(view.toolsPopover(), "uninstallPluginsButton"));
        // Records the title of an open sheet and then closes it, so the next button can be
        // clicked. A sheet that is not found adds no title, and the comparison at the end fails as
        // well.
        auto title = [&](const char* name) {
            auto* sheet = child<QDialog>(*w.widget, name);
            EXPECT_NE(sheet, nullptr) << name;
            if (sheet == nullptr) return;
            EXPECT_TRUE(sheet->isVisible()) << name;
            titles.push_back(sheet->windowTitle().toStdString());
            sheet->reject();
            test_support::processEvents();
        };
        title("uninstallSheet");
        // The organize and restore buttons belong to the updates page, so it has to be shown
        // before they are clicked.
        view.setSection(ManagerSection::updates);
        ASSERT_TRUE(test_support::click(view, "organizeInstalledButton"));
        // The click starts the organizer's work; the sheet is read and closed once that has ended.
        ASSERT_TRUE(waitUntil([&] { return !view.organizer().organizeState().busy; }));
        title("organizeSheet");
        ASSERT_TRUE(test_support::click(view, "restoreBackupButton"));
        title("restoreSheet");
        EXPECT_EQ(titles, row.titles) << row.language;
    }
}

TEST_F(RootView, UninstallingOpensItsSheetOverTheWindowFromTheAdvancedOptions) {
    ManagerViewSetup s = setup();
    s.production = true;
    Window w = window(std::move(s));
    w.widget->show();
    ManagerView& view = *w.view;
    ASSERT_TRUE(test_support::click(view, "toolsButton"));
    ASSERT_TRUE(test_support::click(view.toolsPopover(), "uninstallPluginsButton"));
    // Looked up from the window's widget and by its exact type, so a plain dialog under the same
    // name would not pass.
    auto* sheet = child<ManagerUninstallView>(*w.widget, "uninstallSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());
    // The popover gives way to the sheet it opened.
    EXPECT_FALSE(view.showTools());
    // This build does not run from the installed application.
    EXPECT_FALSE(view.organizer().uninstallState().ready);
    // Closes the modal sheet before its window is destroyed.
    sheet->reject();
}

}  // namespace
