#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ManagerSection.h"
#include "app/views/ManagerAlert.h"
#include "catalog/Catalog.h"
#include "catalog/views/ManagerCatalogPage.h"
#include "platform/Bundle.h"
#include "service/ManagerServiceConfiguration.h"
#include "updates/ManagerUpdateRow.h"
#include "updates/OwnedProduct.h"

class ManagerLanguageModel;
class ManagerLink;
class ManagerOnlineCatalogModel;
class ManagerOrganizerModel;
class ManagerPicker;
class ManagerProductsView;
class ManagerSymbolButton;
class ManagerToolsPopover;
class ManagerUpdatesModel;
class ManagerUpdatesView;
class ManagerWorkspace;
class QLabel;
class QPushButton;
class QVBoxLayout;

// What the root view is built from. The application takes
// ManagerViewSetup::application(); tests give their own models and places.
struct ManagerViewSetup {
    // Each runs once, when the view is built.
    std::function<std::unique_ptr<ManagerLanguageModel>()> makeLanguage;
    std::function<std::unique_ptr<ManagerOnlineCatalogModel>()> makeOnlineCatalog;
    std::function<std::unique_ptr<ManagerUpdatesModel>()> makeUpdates;
    // The organizer's sheets' model; the application's when not given.
    std::function<std::unique_ptr<ManagerOrganizerModel>()> makeOrganizer;
    // The service configuration; nothing when it cannot be loaded.
    std::function<std::optional<ManagerServiceConfiguration>()> loadConfiguration;
    // Where the window's pictures (the header's, the catalog cards') are
    // looked up.
    platform::Bundle bundle{std::string()};
    // The catalog page's web site and stale-notice clock.
    ManagerCatalogPageSetup catalogPage;
    // Whether the tools popover offers the advanced options.
    bool production = false;
    // Whether the view builds with itself only what the window's first
    // picture shows (the frame and the selected section's page), and leaves
    // for after that picture is on the screen the other pages and the tools
    // popover (built sooner when one of them is asked for), the service
    // configuration and the window's first work. The application starts
    // so; otherwise everything is built and loaded with the view and the
    // work starts when it is shown.
    bool stagedStart = false;

    static ManagerViewSetup application();
};

// The window's content and its spine. It owns, for the window's lifetime,
// the language, the online catalog model and the installers model, and the
// window's state: the section, the series mode of the catalog, the selected
// product, the package waiting for confirmation, the tools popover and the
// service configuration. It fills the workspace frame: the library link in
// the header, one page per section in the content, and the language picker
// and the tools button in the footer.
//
// Each non-spontaneous show starts the window's work (the online catalog,
// then an installer list reload); a non-spontaneous hide (closing the
// window) cancels the online catalog, then the installers model. Minimising
// does neither.
//
// With a staged start (ManagerViewSetup::stagedStart) the first show's
// work, the loading of the service configuration and the building of the
// other sections' pages and of the tools popover wait for the window's
// first paint; a page or the popover asked for sooner is built then. Each
// is built or loaded once and then kept, as in an ordinary start.
class ManagerView : public QWidget {
    Q_OBJECT
public:
    explicit ManagerView(std::optional<Catalog> catalog, ManagerViewSetup setup = ManagerViewSetup::application(),
                         QWidget* parent = nullptr);
    ~ManagerView() override;

    const std::optional<Catalog>& catalog() const { return catalog_; }
    ManagerLanguageModel& language() const { return *language_; }
    ManagerOnlineCatalogModel& onlineCatalog() const { return *onlineCatalog_; }
    ManagerUpdatesModel& updates() const { return *updates_; }
    // The model of the uninstall, organize and restore sheets.
    ManagerOrganizerModel& organizer() const { return *organizer_; }
    // Loaded first when it is not yet.
    const std::optional<ManagerServiceConfiguration>& configuration();
    ManagerWorkspace& workspace() const { return *workspace_; }

    ManagerSection section() const { return section_; }
    void setSection(ManagerSection section);
    bool seriesOpen() const { return seriesOpen_; }
    void setSeriesOpen(bool open);
    const std::optional<OwnedProduct::ID>& selectedProduct() const { return selectedProduct_; }
    const std::optional<ManagerUpdateRow>& confirmPackage() const { return confirmPackage_; }
    bool showTools() const;
    void setShowTools(bool show);
    // Built first when it is not yet.
    ManagerToolsPopover& toolsPopover();

    // The width the section pages are built for.
    int contentWidth() const;

    // Reloads the installer list with the window's service configuration and
    // runs `onLoaded` after a successful reload. Without a configuration it
    // only says so in the installers model's status line.
    void refreshInstallers(std::function<void()> onLoaded);

    // A product's display name: the verified online catalog's, else the
    // presentation catalog's, else the identifier itself.
    std::string productName(std::string_view id) const;
    // The products of the presentation catalog as the products screen lists
    // them, named by productName; computed afresh on every call, so a newer
    // online catalog renames them.
    std::vector<OwnedProduct> ownedProducts() const;
    // The section pages, built first when they are not yet.
    ManagerProductsView& productsView();
    ManagerUpdatesView& updatesView();
    void setSelectedProduct(const OwnedProduct::ID& id);

    // The install flow. Reloads the installer list, then downloads the
    // product's best package at once when it installs this product alone,
    // asks first (confirmPackage) when it installs other products too, or
    // only says why nothing is installed. Nothing while the installers model
    // works or a package waits.
    void installProduct(const OwnedProduct& product);
    // Downloads the row of the current list that offers exactly the release
    // the user saw, while the list is fresh; otherwise says that the package
    // changed or the lookup expired.
    void startDownload(const ManagerUpdateRow& row);
    // The confirmation shown while confirmPackage() holds a row; nullptr
    // otherwise. It is window-modal and never runs an event loop of its own.
    ManagerAlert* confirmationAlert() const { return alert_; }

signals:
    void sectionChanged(ManagerSection section);
    void seriesOpenChanged(bool open);
    // The pages' usable width changed.
    void contentWidthChanged(int width);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's work, each time the window is shown.
    void runWindowTask();
    // Stops the models' work when the window goes away: the online catalog
    // first, then the installers model.
    void cancelWindowWork();

    // The section pages, one per section.
    ManagerProductsView* makeProductsPage();
    ManagerCatalogPage* makeCatalogPage();
    ManagerUpdatesView* makeUpdatesPage();
    // Builds the page of `section` when it is not built yet.
    void buildPage(ManagerSection section);
    void buildToolsPopover();
    // Builds whatever the staged start left for later.
    void buildRest();
    // Once the window's first paint is on the screen.
    void firstPaintShown();

    // What installing the product means once its list has been reloaded.
    void decide(const OwnedProduct::ID& id);
    // The confirmation follows confirmPackage_: shown while it holds a row.
    void setConfirmPackage(std::optional<ManagerUpdateRow> row);
    void showConfirmation();
    void retranslateConfirmation();
    void confirmationFinished();
    void showSectionPage();
    // The tools popover's advanced options.
    void addInstallationControls(QWidget& advancedOptions);

    QWidget* makeLanguagePicker();
    void retranslate();

    std::optional<Catalog> catalog_;
    // What the pages built later are built from.
    platform::Bundle bundle_;
    ManagerCatalogPageSetup catalogPageSetup_;
    bool production_ = false;
    std::unique_ptr<ManagerLanguageModel> language_;
    std::unique_ptr<ManagerOnlineCatalogModel> onlineCatalog_;
    std::unique_ptr<ManagerUpdatesModel> updates_;
    std::unique_ptr<ManagerOrganizerModel> organizer_;
    std::function<std::optional<ManagerServiceConfiguration>()> loadConfiguration_;
    std::optional<ManagerServiceConfiguration> configuration_;
    bool configurationLoaded_ = false;
    // A staged start's window: the first paint has not come yet, and whether
    // the window was shown meanwhile (its work then starts after the paint).
    bool awaitingFirstPaint_ = false;
    bool windowTaskWaiting_ = false;

    ManagerSection section_ = ManagerSection::products;
    bool seriesOpen_ = false;
    std::optional<OwnedProduct::ID> selectedProduct_;
    std::optional<ManagerUpdateRow> confirmPackage_;

    ManagerWorkspace* workspace_ = nullptr;
    QVBoxLayout* pages_ = nullptr;
    ManagerLink* libraryLink_ = nullptr;
    ManagerProductsView* productsView_ = nullptr;
    ManagerCatalogPage* catalogPage_ = nullptr;
    ManagerUpdatesView* updatesView_ = nullptr;
    QPointer<ManagerAlert> alert_;
    QLabel* languageLabel_ = nullptr;
    ManagerPicker* languagePicker_ = nullptr;
    ManagerSymbolButton* toolsButton_ = nullptr;
    ManagerToolsPopover* toolsPopover_ = nullptr;
};
