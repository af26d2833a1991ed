/*
 * Assembles the manager window from models made by the setup's functions, and keeps the state its
 * parts share: the section, the series mode and the optional service configuration. Changes from
 * the workspace or the catalog page go through setSection() and setSeriesOpen(), which store the
 * value and then announce it. Showing the window starts the catalog and installer work, and hiding
 * it cancels both. retranslate() fills in the texts once at construction and again whenever the
 * language model reports a change.
 */
#include "app/views/ManagerView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerLink.h"
#include "app/views/ManagerTheme.h"
#include "app/views/ManagerToolsPopover.h"
#include "app/views/ManagerWorkspace.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/views/ManagerInstallationControls.h"
#include "updates/ManagerUpdatesModel.h"

namespace {

// Status text that refreshInstallers() sets when there is no configuration to query with.
constexpr char configurationNotice[] = "A lista de instaladores não pode ser consultada nesta versão do Manager.";

// The title is both the text shown and the key given to the language model for translation; the
// value is what setLanguage() receives and what the picker is searched by.
struct LanguageEntry {
    const char* title;
    const char* value;
};
constexpr LanguageEntry languageEntries[] = {{"Português", ManagerLanguage::portuguese},
                                             {"English", ManagerLanguage::english}};

// Plain text format keeps QLabel from reading a translated string as rich text. The label has no
// parent until a layout takes it in.
QLabel* titleLabel(const char* objectName, const QFont& font) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// A section page that, for now, shows its screen's title.
QWidget* titlePage(const char* objectName, QLabel* title) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
    return page;
}

}  // namespace

// The functions only describe how to make each model; nothing is created or loaded until the
// ManagerView constructor calls them. A test or another host can therefore replace any one of them
// before passing the setup on.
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
    return setup;
}

// makeOrganizer may be left empty, in which case a default organizer is made. The other makers and
// loadConfiguration are called without a test, so a setup must supply them. The workspace has to
// exist before the pages and the footer, because both are attached to it.
ManagerView::ManagerView(std::optional<Catalog> catalog, ManagerViewSetup setup, QWidget* parent)
    : QWidget(parent),
      catalog_(std::move(catalog)),
      language_(setup.makeLanguage()),
      onlineCatalog_(setup.makeOnlineCatalog()),
      updates_(setup.makeUpdates()),
      organizer_(setup.makeOrganizer ? setup.makeOrganizer() : std::make_unique<ManagerOrganizerModel>()),
      configuration_(setup.loadConfiguration()) {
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
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    productsPage_ = makeProductsPage();
    catalogPage_ = makeCatalogPage(setup);
    updatesPage_ = makeUpdatesPage();
    // The cast gives the braced list a single element type. A box layout gives hidden widgets no
    // room, so the selected page starts at the top whatever its position in the stack.
    for (QWidget* page : {productsPage_, static_cast<QWidget*>(catalogPage_), updatesPage_}) stack->addWidget(page, 0, Qt::AlignTop);
    workspace_->setContent(content);

    // Footer: the language picker and the tools.
    workspace_->addFooterControl(makeLanguagePicker());
    toolsButton_ = new QPushButton;
    toolsButton_->setObjectName(QStringLiteral("toolsButton"));
    toolsButton_->setIcon(ManagerIcons::icon("gearshape", ManagerTheme::actionText(), 14));
    toolsButton_->setIconSize(QSize(14, 14));
    workspace_->addFooterControl(toolsButton_);
    toolsPopover_ = new ManagerToolsPopover(*language_, setup.production, this);
    // Outside production the popover has no slot, and the installation controls are then not
    // created at all.
    if (QWidget* advanced = toolsPopover_->advancedOptions()) addInstallationControls(*advanced);
    connect(toolsButton_, &QPushButton::clicked, this, [this] { setShowTools(true); });

    connect(workspace_, &ManagerWorkspace::selectionChanged, this, &ManagerView::setSection);
    connect(workspace_, &ManagerWorkspace::contentWidthChanged, this, &ManagerView::contentWidthChanged);
    connect(language_.get(), &ManagerLanguageModel::languageChanged, this, &ManagerView::retranslate);
    // Both calls set the first state by hand: the language signal only reports later changes, and
    // setSection() returns early for the section that is already current, so neither would fill in
    // the texts or hide the other pages.
    retranslate();
    showSectionPage();
}

ManagerView::~ManagerView() {
    // The pages go after the models; a model that reports while it stops
    // must find nobody listening.
    onlineCatalog_->disconnect();
    updates_->disconnect();
    organizer_->disconnect();
    language_->disconnect();
}

// Runs for the workspace's own selection signal as well as for direct calls. The section is stored
// before setSelection(), so a signal sent back by the workspace meets the first test and stops
// there. The series mode is closed before sectionChanged goes out, so listeners already see it
// closed.
void ManagerView::setSection(ManagerSection section) {
    if (section == section_) return;
    section_ = section;
    workspace_->setSelection(section);
    // The catalog always opens on its main view.
    setSeriesOpen(false);
    showSectionPage();
    emit sectionChanged(section);
}

// The catalog page is connected to this in both directions. When the page reports true, the value
// is stored and sent back to the page; should the page report true again, the comparison ends the
// round trip.
void ManagerView::setSeriesOpen(bool open) {
    if (open == seriesOpen_) return;
    seriesOpen_ = open;
    emit seriesOpenChanged(open);
}

// Asks the popover itself instead of keeping a flag, since a click outside can hide it without
// setShowTools() being called.
bool ManagerView::showTools() const { return toolsPopover_->isVisible(); }

void ManagerView::setShowTools(bool show) {
    if (show)
        toolsPopover_->popUp(*toolsButton_);
    else
        toolsPopover_->hide();
}

int ManagerView::contentWidth() const { return workspace_->contentWidth(); }

// Without a configuration only the status changes and `onLoaded` is dropped uncalled, so a caller
// must not count on it to finish its own work.
void ManagerView::refreshInstallers(std::function<void()> onLoaded) {
    if (!configuration_) {
        updates_->setStatus(configurationNotice);
        return;
    }
    updates_->refresh(*configuration_, std::move(onLoaded));
}

void ManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program starts the work, and hideEvent() uses the same
    // test so that minimising doesn't cancel it.
    if (!event->spontaneous()) runWindowTask();
}

void ManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) cancelWindowWork();
}

void ManagerView::runWindowTask() {
    // Neither waits for the other: each model runs its own work.
    onlineCatalog_->start();
    refreshInstallers([] {});
}

// Stops just the two models that runWindowTask() starts. The next show by the program starts them
// again.
void ManagerView::cancelWindowWork() {
    onlineCatalog_->cancel();
    updates_->cancel();
}

QWidget* ManagerView::makeProductsPage() {
    productsTitle_ = titleLabel("productsTitle", ManagerTheme::systemFont(22, QFont::Bold));
    return titlePage("productsPage", productsTitle_);
}

ManagerCatalogPage* ManagerView::makeCatalogPage(const ManagerViewSetup& setup) {
    auto* page = new ManagerCatalogPage(catalog_, *onlineCatalog_, *language_, setup.bundle, setup.catalogPage);
    // The series mode is the window's: the page's buttons change it, and a
    // section change closes it.
    connect(page, &ManagerCatalogPage::seriesOpenChanged, this, &ManagerView::setSeriesOpen);
    connect(this, &ManagerView::seriesOpenChanged, page, &ManagerCatalogPage::setSeriesOpen);
    connect(workspace_, &ManagerWorkspace::contentWidthChanged, page, &ManagerCatalogPage::setContentWidth);
    // The signal tells only of later changes, so the page is given the present width here.
    page->setContentWidth(workspace_->contentWidth());
    return page;
}

QWidget* ManagerView::makeUpdatesPage() {
    updatesTitle_ = titleLabel("updatesTitle", ManagerTheme::systemFont(17, QFont::Bold));
    return titlePage("updatesPage", updatesTitle_);
}

// Compares all three pages with the one stored section, so at most one is visible and a page left
// earlier is hidden in the same pass.
void ManagerView::showSectionPage() {
    productsPage_->setVisible(section_ == ManagerSection::products);
    catalogPage_->setVisible(section_ == ManagerSection::catalog);
    updatesPage_->setVisible(section_ == ManagerSection::updates);
}

// Needs a widget that already has a layout, as the popover's slot does. Adding the controls to it
// makes them children of that slot, which then deletes them.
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
    languagePicker_ = new QComboBox;
    languagePicker_->setObjectName(QStringLiteral("languagePicker"));
    languagePicker_->setFixedWidth(144);
    for (const LanguageEntry& entry : languageEntries)
        languagePicker_->addItem(QString::fromUtf8(entry.title), QString::fromLatin1(entry.value));
    languageLabel_->setBuddy(languagePicker_);
    row->addWidget(languagePicker_);
    // `activated` fires only when the user chooses an entry, not when retranslate() calls
    // setCurrentIndex(), so updating the picker can't set the language again.
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = languagePicker_->itemData(index);
        if (value.isValid()) language_->setLanguage(value.toString().toStdString());
    });
    return picker;
}

void ManagerView::retranslate() {
    const ManagerLanguageModel& language = *language_;
    libraryLink_->setText(language.text("Minha biblioteca ↗"));
    libraryLink_->setToolTip(language.text("Abrir sua conta, produtos adquiridos e downloads no navegador"));
    libraryLink_->setUrl(QUrl(QString::fromStdString(language.libraryHome())));

    productsTitle_->setText(language.text("Meus produtos"));
    updatesTitle_->setText(language.text("Instalar e atualizar"));

    languageLabel_->setText(language.text("Idioma"));
    languagePicker_->setAccessibleName(language.text("Idioma"));
    // The picker was filled from languageEntries in order, so a row number is also an index into
    // that array. Only the visible text changes; the item data keeps the language value that
    // findData() looks for below.
    for (int index = 0; index < languagePicker_->count(); ++index)
        languagePicker_->setItemText(index, language.text(QString::fromUtf8(languageEntries[index].title)));
    // A stored value other than the two entries selects neither.
    languagePicker_->setCurrentIndex(languagePicker_->findData(QString::fromStdString(language.language())));

    toolsButton_->setText(language.text("Ferramentas…"));
    toolsButton_->setToolTip(language.text("Ferramentas do Manager: desinstalar plugins e outras opções avançadas"));
}
