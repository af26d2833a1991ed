/*
 * Lays out the updates screen and redraws parts of it as the installers model and the language
 * model send signals. The constructor builds the fixed widgets, connects each signal to the
 * narrowest redraw that covers it, then draws once from the models' current values. Release rows
 * are the only part rebuilt at run time: showRows replaces them, and the other redraws pass
 * through rows_ to update them. showState is the common end of showRows and retranslate, and it
 * decides whether the status line sits above the list or in a row.
 */
#include "updates/views/ManagerUpdatesView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerLink.h"
#include "app/views/ManagerPanel.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "app/views/ManagerWrappingRow.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerReleaseRow.h"
#include "updates/views/ManagerStatusGroup.h"

namespace {

constexpr int margin = 16;
constexpr int spacing = 12;
constexpr int boxMargin = 14;
constexpr int boxSpacing = 6;

// The font must be sized in pixels, since QFont::pixelSize returns -1 for one sized in points. The
// size rule is appended after the link's own style sheet so that it wins over an equal earlier
// rule. The link has no parent until the caller adds it to a layout.
ManagerLink* link(const char* objectName, const QFont& font) {
    auto* result = new ManagerLink;
    result->setObjectName(QString::fromLatin1(objectName));
    // The link's own look sets its size; this one follows the screen's.
    result->setStyleSheet(result->styleSheet() + QStringLiteral(" QPushButton { font-size: %1px; }")
                                                     .arg(font.pixelSize()));
    return result;
}

}  // namespace

ManagerUpdatesView::ManagerUpdatesView(ManagerUpdatesModel& model, ManagerLanguageModel& language,
                                       std::function<void()> refresh, Sheets sheets, QWidget* parent)
    : QWidget(parent), model_(model), language_(language), refresh_(std::move(refresh)), sheets_(std::move(sheets)) {
    using ManagerTheme::TextStyle;
    const QFont callout = ManagerTheme::font(TextStyle::callout);
    const QFont headline = ManagerTheme::font(TextStyle::headline);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    // On a narrow window the buttons go below the title.
    auto* header = new ManagerWrappingRow;
    QFont titleFont = ManagerTheme::font(TextStyle::title2);
    titleFont.setBold(true);
    title_ = ManagerTextLabel::make("updatesTitle", titleFont);
    header->addLeading(title_);
    organize_ = ManagerActionButtonStyle::button("organizeInstalledButton");
    restore_ = ManagerActionButtonStyle::button("restoreBackupButton");
    search_ = ManagerActionButtonStyle::button("checkUpdatesButton");
    // openSheet takes the pointer member by reference, so the dialog it opens is remembered for
    // the next click and for organizeInstalled.
    connect(organize_, &QPushButton::clicked, this, [this] { openSheet(organizeSheet_, sheets_.organize); });
    connect(restore_, &QPushButton::clicked, this, [this] { openSheet(restoreSheet_, sheets_.restore); });
    // One button starts two separate checks: the manager's own release, through the model, and the
    // installer list, through the callback given by the window.
    connect(search_, &QPushButton::clicked, this, [this] {
        model_.checkManager();
        refresh_();
    });
    for (QPushButton* control : {organize_, restore_, search_}) header->addTrailing(control);
    stack->addLayout(header);

    caption_ = ManagerTextLabel::make("updatesCaption", callout, ManagerTheme::secondaryText());
    stack->addWidget(caption_);

    managerBox_ = new ManagerPanel(ManagerTheme::panelOpacity);
    managerBox_->setObjectName(QStringLiteral("managerBox"));
    auto* box = new QVBoxLayout(managerBox_);
    box->setContentsMargins(boxMargin, boxMargin, boxMargin, boxMargin);
    box->setSpacing(boxSpacing);
    managerHeading_ = ManagerTextLabel::make("managerHeading", headline);
    box->addWidget(managerHeading_);
    managerStatus_ = ManagerTextLabel::make("managerStatus", callout);
    managerStatus_->setWordWrap(true);
    box->addWidget(managerStatus_);
    managerDownload_ = link("managerDownloadLink", callout);
    box->addWidget(managerDownload_, 0, Qt::AlignLeft);
    stack->addWidget(managerBox_);
    pluginsHeading_ = ManagerTextLabel::make("pluginsHeading", headline);
    stack->addWidget(pluginsHeading_);

    // No fraction is needed here: progress values are passed to the rows only.
    statusGroup_ = new ManagerStatusGroup(QStringLiteral("updates"), ManagerStatusGroup::Progress::indeterminate);
    connect(statusGroup_, &ManagerStatusGroup::cancelRequested, this, [this] { model_.cancel(); });
    stack->addWidget(statusGroup_);

    installMissingGroup_ = new QWidget;
    installMissingGroup_->setObjectName(QStringLiteral("installMissingGroup"));
    auto* missing = new QVBoxLayout(installMissingGroup_);
    missing->setContentsMargins(0, 0, 0, 0);
    missing->setSpacing(boxSpacing);
    installMissing_ = ManagerActionButtonStyle::button("installMissingButton");
    ManagerActionButtonStyle::setProminent(*installMissing_);
    connect(installMissing_, &QPushButton::clicked, this, [this] { model_.installMissing(); });
    missing->addWidget(installMissing_, 0, Qt::AlignLeft);
    installMissingCaption_ = ManagerTextLabel::make("installMissingCaption", ManagerTheme::font(TextStyle::caption),
                                                    ManagerTheme::secondaryText());
    installMissingCaption_->setWordWrap(true);
    missing->addWidget(installMissingCaption_);
    stack->addWidget(installMissingGroup_);

    // The rows get a widget of their own so that showRows can hide the whole block; it reaches
    // this widget as the layout's parent.
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("releaseRows"));
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(spacing);
    stack->addWidget(rows);

    library_ = link("openLibraryLink", callout);
    stack->addWidget(library_, 0, Qt::AlignLeft);
    // Takes up the spare height, which keeps the content at the top when the list is short.
    stack->addStretch(1);

    // The rows have no model connections, so a signal that concerns them must be connected here
    // and passed on. With this view as the receiver, the connections end when it is destroyed.
    connect(&model_, &ManagerUpdatesModel::checkingManagerChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::managerStatusChanged, this, &ManagerUpdatesView::showManager);
    connect(&model_, &ManagerUpdatesModel::managerDownloadChanged, this, &ManagerUpdatesView::showManager);
    connect(&model_, &ManagerUpdatesModel::rowsChanged, this, &ManagerUpdatesView::showRows);
    connect(&model_, &ManagerUpdatesModel::busyChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::freshChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::readyPackageChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::readyReleaseChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::selectedReleaseIDChanged, this, &ManagerUpdatesView::showState);
    connect(&model_, &ManagerUpdatesModel::statusChanged, this, &ManagerUpdatesView::showStatus);
    connect(&model_, &ManagerUpdatesModel::progressChanged, this, &ManagerUpdatesView::showProgress);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerUpdatesView::retranslate);
    // The models may already hold values whose signals were sent before the connections above, so
    // the first drawing is done by hand. Rows come first, because retranslate goes through them as
    // well.
    showRows();
    retranslate();
}

// The QPointer turns null when the dialog is deleted, so it is tested before isVisible. A sheet
// that is hidden but not yet deleted counts as closed.
bool ManagerUpdatesView::organizeInstalled() const { return organizeSheet_ && organizeSheet_->isVisible(); }

bool ManagerUpdatesView::restoreBackup() const { return restoreSheet_ && restoreSheet_->isVisible(); }

// Does nothing while the sheet is visible or when no opener was given, as calling an empty
// std::function would throw. A sheet that was closed but still exists does not block a new one;
// the pointer then follows the new dialog.
void ManagerUpdatesView::openSheet(QPointer<QDialog>& sheet, const std::function<QDialog*(QWidget*)>& open) {
    if ((sheet && sheet->isVisible()) || !open) return;
    sheet = open(this);
}

// Without a manager status both the box and the plugins heading are hidden, leaving the release
// list without section titles. The download link is decided separately, by whether the model has
// an address for it.
void ManagerUpdatesView::showManager() {
    const auto& status = model_.managerStatus();
    managerBox_->setVisible(status.has_value());
    pluginsHeading_->setVisible(status.has_value());
    if (status) managerStatus_->setText(language_.text(QString::fromStdString(*status)));
    const auto& download = model_.managerDownload();
    managerDownload_->setVisible(download.has_value());
    // The address is cleared when there is no download, so the hidden link keeps no earlier
    // target.
    managerDownload_->setUrl(download ? QUrl(QString::fromStdString(*download)) : QUrl());
}

// The old rows are deleted at once and rows_ is refilled in the model's order. Pointers taken
// earlier from releaseRows() are invalid after this runs.
void ManagerUpdatesView::showRows() {
    for (ManagerReleaseRow* row : rows_) delete row;
    rows_.clear();
    for (const ManagerUpdateRow& row : model_.rows()) {
        // Each row receives its own copy of the model's entry and gets its parent when it is added
        // to the layout.
        auto* widget = new ManagerReleaseRow(row, model_, language_);
        rowsLayout_->addWidget(widget);
        rows_.push_back(widget);
    }
    // An empty list takes no place, not even the spacing around it.
    rowsLayout_->parentWidget()->setVisible(!rows_.empty());
    // The new rows may change which one holds the status line, so the group above the list has to
    // be decided again.
    showState();
}

void ManagerUpdatesView::showState() {
    const bool busy = model_.busy();
    const bool fresh = model_.fresh();
    organize_->setEnabled(!busy);
    restore_->setEnabled(!busy);
    // Searching also waits for the manager's own check, which can be running while the model is
    // not busy.
    search_->setEnabled(!busy && !model_.checkingManager());

    // Asks the rows instead of testing whether the model has a selected release. If the selected
    // release is no longer listed, no row holds the status, inRow stays false and the status
    // appears above the list.
    bool inRow = false;
    for (ManagerReleaseRow* row : rows_) {
        row->showState();
        inRow = inRow || row->holdsStatus();
    }
    statusGroup_->setVisible(!inRow);
    statusGroup_->setBusy(busy);

    // Offered only while something is missing and no package is ready. A ready package has its own
    // buttons, so the next missing one waits until that package is dealt with.
    installMissingGroup_->setVisible(model_.nextMissing().has_value() && !model_.readyPackage().has_value());
    installMissing_->setEnabled(!busy && fresh);
    showStatus();
}

// The group above the list gets the text even while hidden, so it is up to date as soon as
// showState brings it back. Rows that do not hold the status ignore the call.
void ManagerUpdatesView::showStatus() {
    const QString status = language_.text(QString::fromStdString(model_.status()));
    statusGroup_->setStatus(status);
    for (ManagerReleaseRow* row : rows_) row->showStatus();
}

// The fraction belongs to a single download, so just the row that holds the status is updated;
// while there is none, the signal has no effect.
void ManagerUpdatesView::showProgress() {
    for (ManagerReleaseRow* row : rows_) {
        if (row->holdsStatus()) row->showProgress();
    }
}

void ManagerUpdatesView::retranslate() {
    title_->setText(language_.text("Instalar e atualizar"));
    organize_->setText(language_.text("Organizar plugins instalados…"));
    restore_->setText(language_.text("Restaurar backup…"));
    search_->setText(language_.text("Buscar atualizações"));
    caption_->setText(language_.text("A instalação só começa quando você a confirma no macOS."));
    managerHeading_->setText(language_.text("Plugins Manager"));
    managerDownload_->setText(language_.text("Baixar instalador do Manager ↗"));
    pluginsHeading_->setText(language_.text("Plugins"));
    statusGroup_->setCancelText(language_.text("Cancelar"));
    installMissing_->setText(language_.text("Instalar plugins que faltam"));
    installMissingCaption_->setText(language_.text(
        "Começa pelo pacote que instala mais plugins. Confirme cada pacote no Instalador do macOS e volte para conferir."));
    library_->setText(language_.text("Abrir minha biblioteca ↗"));
    // The library's address comes from the language model, so it is set again together with the
    // texts.
    library_->setUrl(QUrl(QString::fromStdString(language_.libraryHome())));
    for (ManagerReleaseRow* row : rows_) row->retranslate();
    // The manager's status and the model's status line are translated when they are drawn, so both
    // redraws are needed for a language change to reach them.
    showManager();
    showState();
}
