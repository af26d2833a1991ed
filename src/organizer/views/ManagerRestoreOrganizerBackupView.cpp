/*
 * Lists backups on request and restores the chosen one, with the model holding the list, the
 * selection and the busy state. Data goes round in a loop: a selection in the list is passed to
 * the model as a backup id, and restoreChanged leads to showState(), which redraws the list, the
 * selection and the details from the model. Signal blockers keep that redraw from being taken for
 * the user's choice. Restoring goes through confirm(), which keeps its own copy of the backup, so
 * a later change of selection does not alter what was agreed to.
 */
#include "organizer/views/ManagerRestoreOrganizerBackupView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerProgressSpinner.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/ManagerOrganizerTexts.h"
#include "platform/DateFormat.h"

namespace {

using ManagerTheme::TextStyle;

constexpr int listHeight = 205;
// Its second sentence says that presets stay.
constexpr char description[] =
    "Escolha um backup de AU criado pelo organizador ou por um instalador da Orvanta. Seus presets são preservados.";
constexpr char notListedText[] = "Autorize no macOS para consultar a pasta de backups protegida.";
constexpr char emptyText[] = "Nenhum backup de AU compatível foi encontrado neste Mac.";
constexpr char blockedText[] = "A cópia no destino precisa de revisão antes da restauração.";
constexpr char alternateText[] =
    "Há outra cópia deste AU no Mac. Restaurar neste local pode voltar a deixar duas cópias disponíveis.";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ManagerRestoreOrganizerBackupView::ManagerRestoreOrganizerBackupView(ManagerOrganizerModel& model,
                                                                     ManagerLanguageModel& language, QWidget* parent)
    : ManagerSheet(655, 16, parent), model_(&model), language_(language) {
    setObjectName(QStringLiteral("restoreSheet"));
    auto& stack = this->stack();

    title_ = addTitle("restoreTitle");
    description_ = ManagerTextLabel::make("restoreDescription", ManagerTheme::font(TextStyle::body), {.wrap = true});
    stack.addWidget(description_);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("restoreList"));
    // Fixed, so the sheet's height does not depend on the number of backups; a longer list
    // scrolls.
    list_->setFixedHeight(listHeight);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reacts to the user's selection, since the changes made in showList() are blocked. The item's
    // UserRole holds the backup id, and an empty selection is passed on as nullopt.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!model_) return;
        auto selected = list_->selectedItems();
        if (selected.isEmpty())
            model_->select(std::nullopt);
        else
            model_->select(selected.front()->data(Qt::UserRole).toString().toStdString());
    });
    stack.addWidget(list_);
    notListed_ = ManagerTextLabel::make("restoreNotListed", ManagerTheme::font(TextStyle::body), {.wrap = true});
    stack.addWidget(notListed_);
    empty_ = ManagerTextLabel::make("restoreEmpty", ManagerTheme::font(TextStyle::body), {.wrap = true});
    stack.addWidget(empty_);

    // Groups the labels about the selected backup, so that showDetails() can hide them in one call
    // when nothing is selected.
    details_ = new QWidget;
    details_->setObjectName(QStringLiteral("restoreDetails"));
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    // The typeface is the system's fixed-width one, for a path; just the pixel size comes from the
    // theme.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(ManagerTheme::font(TextStyle::caption).pixelSize());
    destination_ = ManagerTextLabel::make("restoreDestination", mono, {.wrap = true, .selectable = true});
    details->addWidget(destination_);
    const QFont callout = ManagerTheme::font(TextStyle::callout);
    blocked_ = ManagerTextLabel::make("restoreBlocked", callout, ManagerTheme::orange(), {.wrap = true});
    details->addWidget(blocked_);
    installedVersion_ = ManagerTextLabel::make("restoreInstalledVersion", callout, {.wrap = true});
    details->addWidget(installedVersion_);
    alternateCopy_ = ManagerTextLabel::make("restoreAlternateCopy", callout, ManagerTheme::orange(), {.wrap = true});
    details->addWidget(alternateCopy_);
    stack.addWidget(details_);

    progress_ = new ManagerProgressSpinner(16);
    progress_->setObjectName(QStringLiteral("restoreProgress"));
    stack.addWidget(progress_, 0, Qt::AlignLeft);
    message_ = ManagerTextLabel::make("restoreMessage", callout, {.wrap = true});
    stack.addWidget(message_);

    auto* buttons = new QHBoxLayout;
    load_ = button("restoreLoadButton");
    connect(load_, &QPushButton::clicked, this, [this] {
        if (model_) model_->load();
    });
    buttons->addWidget(load_);
    buttons->addStretch(1);
    close_ = closeButton("restoreCloseButton");
    buttons->addWidget(close_);
    restore_ = button("restoreButton");
    ManagerActionButtonStyle::setProminent(*restore_);
    connect(restore_, &QPushButton::clicked, this, &ManagerRestoreOrganizerBackupView::confirm);
    buttons->addWidget(restore_);
    stack.addLayout(buttons);

    connect(&model, &ManagerOrganizerModel::restoreChanged, this, &ManagerRestoreOrganizerBackupView::showState);
    connect(&language_, &ManagerLanguageModel::languageChanged, this,
            &ManagerRestoreOrganizerBackupView::retranslate);
    // Fills the labels created without text above and, through showState(), sets the first
    // visibility, so it has to follow their creation.
    retranslate();
}

ManagerRestoreOrganizerBackupView* ManagerRestoreOrganizerBackupView::present(ManagerOrganizerModel& model,
                                                                              ManagerLanguageModel& language,
                                                                              QWidget* parent) {
    auto* sheet =
        new ManagerRestoreOrganizerBackupView(model, language, parent != nullptr ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// openRestore() comes before showState() so that the sheet is drawn from the newly started state
// before it appears. showState() is called directly and so does not depend on the model sending
// restoreChanged.
void ManagerRestoreOrganizerBackupView::open() {
    if (model_) model_->openRestore();
    showState();
    ManagerSheet::open();
}

void ManagerRestoreOrganizerBackupView::retranslate() {
    setTitle(language_.text("Restaurar backup de plugin"));
    description_->setText(language_.text(description));
    notListed_->setText(language_.text(notListedText));
    empty_->setText(language_.text(emptyText));
    blocked_->setText(language_.text(blockedText));
    alternateCopy_->setText(language_.text(alternateText));
    close_->setText(language_.text("Fechar"));
    restore_->setText(language_.text("Restaurar selecionado…"));
    // The rows carry translated words and dates in the language's form.
    shownBackups_.reset();
    // With shownBackups_ empty, a loaded list differs from it and showList() rebuilds the rows;
    // with no list loaded the two are equal and nothing needs rebuilding.
    showState();
}

// Rebuilds the rows when the list differs from the shown one, but applies the selection on every
// call. showState() has already checked model_.
void ManagerRestoreOrganizerBackupView::showList() {
    const auto& backups = model_->restoreState().backups;
    // The optionals themselves are compared, so no list and an empty list count as different,
    // though both give no rows.
    if (backups != shownBackups_) {
        shownBackups_ = backups;
        // clear() drops the selection, which would otherwise emit itemSelectionChanged and make
        // the handler send nullopt to the model, losing its selection.
        const QSignalBlocker block(list_);
        list_->clear();
        QFont nameFont = ManagerTheme::font(TextStyle::body);
        nameFont.setWeight(QFont::DemiBold);
        // The conditional produces a temporary vector that lives as long as the loop; without a
        // list it is empty and the body is skipped.
        for (const OrganizerBackup& backup : backups ? *backups : std::vector<OrganizerBackup>{}) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("restoreRow"));
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(6, 5, 6, 5);
            lines->setSpacing(4);
            QLabel* name = ManagerTextLabel::make("restoreRowName", nameFont);
            name->setText(qs(ManagerOrganizerTexts::backupName(backup.name)));
            lines->addWidget(name);
            const std::string created =
                platform::DateFormat::abbreviatedDateShortTime(backup.created, language_.language());
            QLabel* line = ManagerTextLabel::make("restoreRowLine", ManagerTheme::font(TextStyle::caption),
                                                  ManagerTheme::secondaryText());
            line->setText(qs(language_.text(ManagerOrganizerTexts::backupLine(backup, created))));
            lines->addWidget(line);
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, qs(backup.id));
            // A list item does not take its height from the widget placed in it, so the row's hint
            // is copied over once both labels have their text. setItemWidget() then passes
            // ownership of the row to the list.
            item->setSizeHint(row->sizeHint());
            list_->setItemWidget(item, row);
        }
    }
    // The selection follows the model's; the chosen row's second line
    // brightens with its tint.
    const auto& selection = model_->restoreState().selection;
    // Without this, setSelected() would reach the selection handler and write back to the model
    // while its state is being drawn.
    const QSignalBlocker block(list_);
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        // With ids a, b and c and the selection b, rows a and c are deselected and b is selected;
        // with no selection all three are deselected.
        const bool selected = selection && item->data(Qt::UserRole).toString().toStdString() == *selection;
        item->setSelected(selected);
        // NoUpdate moves the current row, from which the arrow keys start, without touching the
        // selection.
        if (selected) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        if (auto* line = list_->itemWidget(item)->findChild<QLabel*>(QStringLiteral("restoreRowLine")))
            ManagerTextLabel::setColour(*line, selected ? ManagerTheme::listHighlightSecondaryText()
                                                        : ManagerTheme::secondaryText());
    }
}

void ManagerRestoreOrganizerBackupView::showDetails() {
    auto backup = model_->selected();
    details_->setVisible(backup.has_value());
    // The labels inside keep their former texts, unseen, until another backup is selected.
    if (!backup) return;
    destination_->setText(qs(backup->destination));
    blocked_->setVisible(backup->isBlocked);
    // A blocked destination takes precedence: its warning shows and the installed version stays
    // hidden even when it is known. The alternate copy warning below is independent and can appear
    // with either.
    installedVersion_->setVisible(!backup->isBlocked && backup->installedVersion.has_value());
    if (backup->installedVersion)
        installedVersion_->setText(
            qs(language_.text(ManagerOrganizerTexts::installedVersionLine(*backup->installedVersion))));
    alternateCopy_->setVisible(backup->alternateCopyExists);
}

void ManagerRestoreOrganizerBackupView::showState() {
    if (!model_) return;
    const auto& state = model_->restoreState();
    showList();
    // Exactly one of these three shows: nullopt gives the authorization note, an empty list the
    // nothing-found note, and a list with entries the list itself.
    list_->setVisible(state.backups && !state.backups->empty());
    notListed_->setVisible(!state.backups);
    empty_->setVisible(state.backups && state.backups->empty());
    showDetails();
    progress_->setVisible(state.busy);
    message_->setText(qs(language_.text(state.message)));
    message_->setVisible(!state.message.empty());
    // An empty list counts as loaded, so the button offers a refresh once a listing has arrived,
    // whatever it held.
    load_->setText(language_.text(state.backups ? "Atualizar lista…" : "Consultar backups…"));
    load_->setEnabled(model_->canLoad());
    close_->setEnabled(!state.busy);
    restore_->setEnabled(model_->canRestore());
    setDismissable(!state.busy);
    fitHeight();
}

void ManagerRestoreOrganizerBackupView::confirm() {
    // Asked again here because the model's state decides, not how the button looked when it was
    // clicked.
    if (!model_ || !model_->canRestore()) return;
    auto backup = model_->selected();
    if (!backup) return;
    confirmation_ = backup;
    // The destination is a path: kept on one line where the alert has room.
    auto* box = ManagerSheet::makeConfirmation(
        "restoreConfirmation", language_.text("Restaurar este backup?"),
        qs(language_.text(ManagerOrganizerTexts::restoreConfirmation(backup->destination))),
        {qs(backup->destination)});
    auto* go = box->addButton(language_.text("Restaurar backup"), ManagerAlert::Role::action);
    go->setObjectName(QStringLiteral("restoreConfirmButton"));
    auto* cancel = box->addButton(language_.text("Cancelar"), ManagerAlert::Role::cancel);
    cancel->setObjectName(QStringLiteral("restoreCancelButton"));
    box->setDefaultButton(go);
    box->setEscapeButton(cancel);
    // Closing the dialog in any way forgets the backup it presented.
    connect(box, &QDialog::finished, this, [this] { confirmation_.reset(); });
    // The backup is captured by value: confirmation_ may be cleared before this handler runs and
    // the model's selection may have moved on, yet the backup named in the dialog is the one
    // restored.
    connect(go, &QAbstractButton::clicked, this, [this, presented = *backup] {
        if (model_) model_->restore(presented);
    });
    confirmationBox_ = box;
    box->open();
}
