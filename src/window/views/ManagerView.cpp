/*
 * Builds the window's root widget and ties its models to the section pages, the tools popover and
 * the install confirmation. The constructor makes the frame and the selected page; in a staged
 * start the other pages and the popover follow the first paint. Showing the view starts the online
 * catalog and a refresh of the installers, hiding it cancels both. An install goes from
 * installProduct through a refresh to decide, then to startDownload directly or by way of the
 * alert. Pages, popover and configuration are made on first need and kept, so their accessors work
 * at any stage.
 */
#include "window/views/ManagerView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerBuildProfileConfiguration.h"
#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerAlert.h"
#include "app/views/ManagerLink.h"
#include "app/views/ManagerPicker.h"
#include "app/views/ManagerSymbolButton.h"
#include "catalog/ManagerCatalogListings.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/views/ManagerInstallationControls.h"
#include "organizer/views/ManagerOrganizeInstalledView.h"
#include "organizer/views/ManagerRestoreOrganizerBackupView.h"
#include "updates/ManagerInstallFlow.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerProductsView.h"
#include "updates/views/ManagerUpdatesView.h"
#include "window/views/ManagerToolsPopover.h"
#include "window/views/ManagerWorkspace.h"

namespace {

// The title is the text shown, passed through the translation first; the value is kept as the
// picker's item data and compared with the language model's current language.
struct LanguageEntry {
    const char* title;
    const char* value;
};
constexpr LanguageEntry languageEntries[] = {{"Português", ManagerLanguage::portuguese},
                                             {"English", ManagerLanguage::english}};

}  // namespace

// The setup carries factories instead of finished models, so that each view built from it gets
// models of its own.
ManagerViewSetup ManagerViewSetup::application() {
    ManagerViewSetup setup;
    setup.makeLanguage = [] { return std::make_unique<ManagerLanguageModel>(); };
    setup.makeOnlineCatalog = [] {
        return std::make_unique<ManagerOnlineCatalogModel>(ManagerOnlineCatalogModel::Environment::system());
    };
    setup.makeUpdates = [] { return std::make_unique<ManagerUpdatesModel>(); };
    setup.makeOrganizer = [] { return std::make_unique<ManagerOrganizerModel>(); };
    setup.loadConfiguration = []() -> std::optional<ManagerServiceConfiguration> {
        // Any failure leaves the window without a configuration; the install
        // flow says so when it is asked to reload.
        try {
            return ManagerBuildProfile::configuration(platform::Bundle::main());
        } catch (...) {
            return std::nullopt;
        }
    };
    setup.bundle = platform::Bundle::main();
    setup.production = ManagerBuildProfile::production;
    setup.stagedStart = true;
    return setup;
}

// makeLanguage, makeOnlineCatalog and makeUpdates are called without a test and must be set, since
// an empty std::function throws; a missing makeOrganizer falls back to a default model.
ManagerView::ManagerView(std::optional<Catalog> catalog, ManagerViewSetup setup, QWidget* parent)
    : QWidget(parent),
      catalog_(std::move(catalog)),
      bundle_(setup.bundle),
      catalogPageSetup_(setup.catalogPage),
      production_(setup.production),
      language_(setup.makeLanguage()),
      onlineCatalog_(setup.makeOnlineCatalog()),
      updates_(setup.makeUpdates()),
      organizer_(setup.makeOrganizer ? setup.makeOrganizer() : std::make_unique<ManagerOrganizerModel>()),
      loadConfiguration_(std::move(setup.loadConfiguration)) {
    setObjectName(QStringLiteral("managerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    workspace_ = new ManagerWorkspace(*language_, setup.bundle);
    layout->addWidget(workspace_);

    // Header: the user's library page.
    libraryLink_ = new ManagerLink;
    libraryLink_->setObjectName(QStringLiteral("libraryLink"));
    workspace_->addHeaderAction(libraryLink_);

    // Content: one page per section, only the selected one shown.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sectionContent"));
    pages_ = new QVBoxLayout(content);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->setSpacing(24);
    workspace_->setContent(content);

    // Footer: the language picker and the tools.
    workspace_->addFooterControl(makeLanguagePicker());
    toolsButton_ = new ManagerSymbolButton("gearshape", 14);
    toolsButton_->setObjectName(QStringLiteral("toolsButton"));
    workspace_->addFooterControl(toolsButton_);
    connect(toolsButton_, &QPushButton::clicked, this, [this] { setShowTools(true); });

    connect(workspace_, &ManagerWorkspace::selectionChanged, this, &ManagerView::setSection);
    connect(workspace_, &ManagerWorkspace::contentWidthChanged, this, &ManagerView::contentWidthChanged);
    connect(language_.get(), &ManagerLanguageModel::languageChanged, this, &ManagerView::retranslate);
    // Has to follow the creation of the link, the picker and the tools button, because it sets the
    // texts of all three.
    retranslate();
    showSectionPage();
    if (setup.stagedStart) {
        // The rest follows the first paint of the frame, which covers the
        // whole window.
        awaitingFirstPaint_ = true;
        workspace_->installEventFilter(this);
    } else {
        configuration();
        buildRest();
    }
}

ManagerView::~ManagerView() {
    // The pages go after the models; a model that reports while it stops
    // must find nobody listening.
    onlineCatalog_->disconnect();
    updates_->disconnect();
    organizer_->disconnect();
    language_->disconnect();
}

// section_ changes before the workspace is told, so a selectionChanged that comes back from
// setSelection meets the test above and ends there. The page is switched before the scroll and the
// signal, so listeners find the new page already in place.
void ManagerView::setSection(ManagerSection section) {
    if (section == section_) return;
    section_ = section;
    workspace_->setSelection(section);
    // The catalog always opens on its main view.
    setSeriesOpen(false);
    showSectionPage();
    // Every page opens at its top, not where the last one was left.
    workspace_->scrollToTop();
    emit sectionChanged(section);
}

// The catalog page and this view report the mode to each other through signals. The equality test
// is what ends that loop: the page's signal changes the mode here, the emitted signal goes back to
// the page, and a further call with the same value returns.
void ManagerView::setSeriesOpen(bool open) {
    if (open == seriesOpen_) return;
    seriesOpen_ = open;
    workspace_->scrollToTop();
    emit seriesOpenChanged(open);
}

// Visibility is asked of the popover itself and not kept in a flag, because a click outside hides
// it without passing through setShowTools.
bool ManagerView::showTools() const { return toolsPopover_ != nullptr && toolsPopover_->isVisible(); }

// Opening builds the popover if needed; closing one that was never built does nothing.
void ManagerView::setShowTools(bool show) {
    if (show)
        toolsPopover().popUp(*toolsButton_);
    else if (toolsPopover_ != nullptr)
        toolsPopover_->hide();
}

ManagerToolsPopover& ManagerView::toolsPopover() {
    buildToolsPopover();
    return *toolsPopover_;
}

ManagerProductsView& ManagerView::productsView() {
    buildPage(ManagerSection::products);
    return *productsView_;
}

ManagerUpdatesView& ManagerView::updatesView() {
    buildPage(ManagerSection::updates);
    return *updatesView_;
}

int ManagerView::contentWidth() const { return workspace_->contentWidth(); }

// The flag is set before the loader runs, so the loader is called once whatever the result. A load
// that gave nothing is not repeated, and the view stays without a configuration until it is
// destroyed.
const std::optional<ManagerServiceConfiguration>& ManagerView::configuration() {
    if (!configurationLoaded_) {
        configurationLoaded_ = true;
        configuration_ = loadConfiguration_();
    }
    return configuration_;
}

// Without a configuration the status text is the whole result and onLoaded is not called, so an
// install that waits for it stops there.
void ManagerView::refreshInstallers(std::function<void()> onLoaded) {
    if (!configuration()) {
        updates_->setStatus(std::string(ManagerInstallFlow::configurationMissing));
        return;
    }
    updates_->refresh(*configuration_, std::move(onLoaded));
}

void ManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimized or
    // restored; they neither start work here nor cancel it in hideEvent.
    if (event->spontaneous()) return;
    // Before the first paint the task is only noted; firstPaintShown picks it up.
    if (awaitingFirstPaint_)
        windowTaskWaiting_ = true;
    else
        runWindowTask();
}

void ManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // A view hidden before its first paint drops the noted task, so firstPaintShown does not start
    // work for a window nobody sees.
    windowTaskWaiting_ = false;
    cancelWindowWork();
}

// The filter sees the paint event before the workspace handles it, which is why the follow-up goes
// through a zero timer instead of running here. Removing the filter at once keeps later paints
// from scheduling it again, and the event is passed on so that the frame is painted.
bool ManagerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == workspace_ && event->type() == QEvent::Paint) {
        workspace_->removeEventFilter(this);
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &ManagerView::firstPaintShown);
    }
    return QWidget::eventFilter(watched, event);
}

// The flag is cleared first, so that a later show runs the window task directly. The task is
// started before the remaining pages are built, so its start does not wait for them.
void ManagerView::firstPaintShown() {
    awaitingFirstPaint_ = false;
    if (windowTaskWaiting_) {
        windowTaskWaiting_ = false;
        runWindowTask();
    }
    buildRest();
}

void ManagerView::runWindowTask() {
    // Neither waits for the other: each model runs its own work.
    onlineCatalog_->start();
    refreshInstallers([] {});
}

void ManagerView::cancelWindowWork() {
    onlineCatalog_->cancel();
    updates_->cancel();
}

// The page holds no copies of this view's state: the bindings read the products and the selection
// when they are called, so names from a newer online snapshot appear on the next showProducts.
ManagerProductsView* ManagerView::makeProductsPage() {
    ManagerProductsView::Bindings bindings;
    bindings.products = [this] { return ownedProducts(); };
    bindings.selected = [this] { return selectedProduct_; };
    bindings.select = [this](const OwnedProduct::ID& id) { setSelectedProduct(id); };
    bindings.install = [this](const OwnedProduct& product) { installProduct(product); };
    bindings.refresh = [this] { refreshInstallers([] {}); };
    auto* view = new ManagerProductsView(*updates_, *language_, std::move(bindings));
    view->setObjectName(QStringLiteral("productsPage"));
    // A newer online catalog may rename the products.
    connect(onlineCatalog_.get(), &ManagerOnlineCatalogModel::snapshotChanged, view,
            &ManagerProductsView::showProducts);
    return view;
}

ManagerCatalogPage* ManagerView::makeCatalogPage() {
    auto* page = new ManagerCatalogPage(catalog_, *onlineCatalog_, *language_, bundle_, catalogPageSetup_);
    // The series mode is the window's: the page's buttons change it, and a
    // section change closes it.
    connect(page, &ManagerCatalogPage::seriesOpenChanged, this, &ManagerView::setSeriesOpen);
    connect(this, &ManagerView::seriesOpenChanged, page, &ManagerCatalogPage::setSeriesOpen);
    connect(workspace_, &ManagerWorkspace::contentWidthChanged, page, &ManagerCatalogPage::setContentWidth);
    // The signal reports later changes; the width the workspace already has must be handed over
    // once.
    page->setContentWidth(workspace_->contentWidth());
    // A page built after the window's start follows the mode it already has.
    page->setSeriesOpen(seriesOpen_);
    return page;
}

// Both sheets work on the view's one organizer model, which the installation controls in the tools
// popover use too.
ManagerUpdatesView* ManagerView::makeUpdatesPage() {
    ManagerUpdatesView::Sheets sheets;
    sheets.organize = [this](QWidget* parent) -> QDialog* {
        return ManagerOrganizeInstalledView::present(*organizer_, *language_, parent);
    };
    sheets.restore = [this](QWidget* parent) -> QDialog* {
        return ManagerRestoreOrganizerBackupView::present(*organizer_, *language_, parent);
    };
    auto* view = new ManagerUpdatesView(*updates_, *language_, [this] { refreshInstallers([] {}); }, sheets);
    view->setObjectName(QStringLiteral("updatesPage"));
    return view;
}

// Builds a page once and inserts it by section order, whatever the order of the calls. Starting on
// updates puts that page at 0; products then goes in at 0 and catalog at 1, which leaves updates
// at 2. If catalog comes first it takes 0, and products later pushes it to 1.
void ManagerView::buildPage(ManagerSection section) {
    // The pages keep the sections' order in the content.
    QWidget* page = nullptr;
    int index = 0;
    if (section == ManagerSection::products) {
        if (productsView_ != nullptr) return;
        page = productsView_ = makeProductsPage();
    } else if (section == ManagerSection::catalog) {
        if (catalogPage_ != nullptr) return;
        page = catalogPage_ = makeCatalogPage();
        if (productsView_ != nullptr) ++index;
    } else {
        if (updatesView_ != nullptr) return;
        page = updatesView_ = makeUpdatesPage();
        index = pages_->count();
    }
    pages_->insertWidget(index, page, 0, Qt::AlignTop);
    // A page built in advance stays hidden until its section is selected.
    page->setVisible(section == section_);
}

// advancedOptions() is null outside production builds, and the popover then gets no installation
// controls.
void ManagerView::buildToolsPopover() {
    if (toolsPopover_ != nullptr) return;
    toolsPopover_ = new ManagerToolsPopover(*language_, production_, this);
    if (QWidget* advanced = toolsPopover_->advancedOptions()) addInstallationControls(*advanced);
}

// Safe to run after some parts were already requested through their accessors: both builders
// return early for what exists.
void ManagerView::buildRest() {
    for (ManagerSection section : ManagerSection::allCases) buildPage(section);
    buildToolsPopover();
}

std::string ManagerView::productName(std::string_view id) const {
    return ManagerCatalogListings::productName(id, catalog_, onlineCatalog_->snapshot());
}

std::vector<OwnedProduct> ManagerView::ownedProducts() const {
    return OwnedProduct::list(catalog_, [this](const std::string& id) { return productName(id); });
}

// productsView_ is assigned after makeProductsPage returns, so the page must not call its select
// binding from its constructor; that would come back here and start building another page.
void ManagerView::setSelectedProduct(const OwnedProduct::ID& id) {
    selectedProduct_ = id;
    productsView().showProducts();
}

// Does nothing while the updates model is busy or already holds a ready package. Otherwise the
// list is refreshed first and the decision is made on the new rows. The callback keeps a copy of
// the id, as the product reference may be gone by then, and a QPointer, as the view may be.
void ManagerView::installProduct(const OwnedProduct& product) {
    if (updates_->busy() || updates_->readyPackage()) return;
    QPointer<ManagerView> guard(this);
    refreshInstallers([guard, id = product.id] {
        if (guard) guard->decide(id);
    });
}

// Acts on the step the install flow chose from the current products and rows. A download step must
// carry a row, since it is dereferenced without a test.
void ManagerView::decide(const OwnedProduct::ID& id) {
    auto compatible = [this](const PluginUpdateRelease& release) { return updates_->compatible(release); };
    ManagerInstallFlow::Step step = ManagerInstallFlow::decide(ownedProducts(), id, updates_->rows(), compatible);
    switch (step.kind) {
        case ManagerInstallFlow::Step::Kind::download:
            startDownload(*step.row);
            break;
        case ManagerInstallFlow::Step::Kind::confirm:
            setConfirmPackage(std::move(step.row));
            break;
        case ManagerInstallFlow::Step::Kind::status:
            updates_->setStatus(std::move(step.status));
            break;
    }
}

// Reached straight from decide and after a confirmation. The row passed in serves to look up the
// current one, and it is the looked-up row that is downloaded.
void ManagerView::startDownload(const ManagerUpdateRow& row) {
    // The confirmation may have stayed open for any time: the list may have
    // expired or been replaced by one that offers another package under the
    // same id.
    if (auto current = ManagerInstallFlow::current(updates_->fresh(), updates_->rows(), row))
        updates_->download(*current);
    else
        updates_->setStatus(std::string(ManagerInstallFlow::changedOrExpired));
}

// The stored row decides the alert: a value opens it or updates an open one, nullopt takes it
// down.
void ManagerView::setConfirmPackage(std::optional<ManagerUpdateRow> row) {
    confirmPackage_ = std::move(row);
    showConfirmation();
}

void ManagerView::showConfirmation() {
    if (!confirmPackage_) {
        // alert_ is cleared and the connection cut before hiding, so nothing the alert emits on
        // its way out reaches confirmationFinished. Deletion is deferred because this can run
        // inside the alert's own finished signal.
        if (ManagerAlert* alert = alert_) {
            alert_ = nullptr;
            alert->disconnect(this);
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    // An alert that is already open is reused and gets the new row's text. New buttons start
    // without a label; retranslateConfirmation below fills them in.
    if (!alert_) {
        alert_ = new ManagerAlert(this);
        alert_->setObjectName(QStringLiteral("confirmPackageAlert"));
        QPushButton* install = alert_->addButton(QString(), ManagerAlert::Role::action);
        install->setObjectName(QStringLiteral("confirmInstallButton"));
        QPushButton* cancel = alert_->addButton(QString(), ManagerAlert::Role::cancel);
        cancel->setObjectName(QStringLiteral("confirmCancelButton"));
        alert_->setDefaultButton(install);
        alert_->setEscapeButton(cancel);
        connect(alert_, &QDialog::finished, this, &ManagerView::confirmationFinished);
    }
    // Product and release names come from outside: shown as plain text.
    alert_->setInformativeText(QString::fromStdString(ManagerInstallFlow::alertMessage(
        confirmPackage_->release, [this](const std::string& id) { return productName(id); })));
    retranslateConfirmation();
    // open(), never exec(): a nested event loop would let a model signal
    // delete what opened the alert while it is still on the stack.
    if (!alert_->isVisible()) alert_->open();
}

// Finds the buttons by object name, so the names given in showConfirmation must match those here
// and in confirmationFinished.
void ManagerView::retranslateConfirmation() {
    if (!alert_) return;
    alert_->setText(language_->text(QString::fromUtf8(ManagerInstallFlow::alertTitle.data())));
    if (auto* install = alert_->findChild<QPushButton*>(QStringLiteral("confirmInstallButton")))
        install->setText(language_->text(QString::fromUtf8(ManagerInstallFlow::alertInstall.data())));
    if (auto* cancel = alert_->findChild<QPushButton*>(QStringLiteral("confirmCancelButton")))
        cancel->setText(language_->text(QString::fromUtf8(ManagerInstallFlow::alertCancel.data())));
}

void ManagerView::confirmationFinished() {
    // Must be read before setConfirmPackage, which clears alert_. Closing without a button leaves
    // this null and counts as a cancel.
    QAbstractButton* clicked = alert_ ? alert_->clickedButton() : nullptr;
    const bool install = clicked != nullptr && clicked->objectName() == QLatin1String("confirmInstallButton");
    // Either button dismisses the alert, which forgets the waiting row.
    std::optional<ManagerUpdateRow> row = std::move(confirmPackage_);
    // Moving out of an optional leaves it engaged with a moved-from row; this call is what empties
    // it, and it also takes the alert down before a download starts.
    setConfirmPackage(std::nullopt);
    if (install && row) startDownload(*row);
}

// Runs on every section change and once from the constructor, when just one page exists; the null
// tests cover pages not built yet.
void ManagerView::showSectionPage() {
    // The selected section's page is built when it is first shown.
    buildPage(section_);
    if (productsView_ != nullptr) productsView_->setVisible(section_ == ManagerSection::products);
    if (catalogPage_ != nullptr) catalogPage_->setVisible(section_ == ManagerSection::catalog);
    if (updatesView_ != nullptr) updatesView_->setVisible(section_ == ManagerSection::updates);
}

// The widget passed in must already have a layout, as the popover's has; adding the controls to it
// gives them their parent.
void ManagerView::addInstallationControls(QWidget& advancedOptions) {
    advancedOptions.layout()->addWidget(new ManagerInstallationControls(*organizer_, *language_));
}

QWidget* ManagerView::makeLanguagePicker() {
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("languagePickerRow"));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    languageLabel_ = new QLabel;
    languageLabel_->setObjectName(QStringLiteral("languageLabel"));
    languageLabel_->setTextFormat(Qt::PlainText);
    row->addWidget(languageLabel_);
    languagePicker_ = new ManagerPicker;
    languagePicker_->setObjectName(QStringLiteral("languagePicker"));
    languagePicker_->setFixedWidth(144);
    for (const LanguageEntry& entry : languageEntries)
        languagePicker_->addItem(QString::fromUtf8(entry.title), QString::fromLatin1(entry.value));
    languageLabel_->setBuddy(languagePicker_);
    row->addWidget(languagePicker_);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the index
    // set in retranslate does not come back here as a language change.
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = languagePicker_->itemData(index);
        if (value.isValid()) language_->setLanguage(value.toString().toStdString());
    });
    return picker;
}

// Also brings an open confirmation into the new language. The picker's items are renamed by index
// from languageEntries, so the picker must hold exactly those entries in the same order; an extra
// item would read past the table.
void ManagerView::retranslate() {
    const ManagerLanguageModel& language = *language_;
    libraryLink_->setText(language.text("Minha biblioteca ↗"));
    libraryLink_->setToolTip(language.text("Abrir sua conta, produtos adquiridos e downloads no navegador"));
    // The address comes from the language model, so it is set again with each language change and
    // not just once.
    libraryLink_->setUrl(QUrl(QString::fromStdString(language.libraryHome())));

    retranslateConfirmation();

    languageLabel_->setText(language.text("Idioma"));
    languagePicker_->setAccessibleName(language.text("Idioma"));
    for (int index = 0; index < languagePicker_->count(); ++index)
        languagePicker_->setItemText(index, language.text(QString::fromUtf8(languageEntries[index].title)));
    // A stored value other than the two entries selects neither.
    languagePicker_->setCurrentIndex(languagePicker_->findData(QString::fromStdString(language.language())));

    toolsButton_->setText(language.text("Ferramentas…"));
    toolsButton_->setToolTip(language.text("Ferramentas do Manager: desinstalar plugins e outras opções avançadas"));
}
