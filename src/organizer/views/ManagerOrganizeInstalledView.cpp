/*
 * Previews and applies the organizing plan held by the model. The constructor builds the widgets
 * without their texts, then retranslate() fills them and ends in showState(), which also runs on
 * organizeChanged and redraws from the model's state. open() and done() bracket the model's
 * organize session, with open_ recording whether it still has to be closed. confirm() asks first,
 * and the model's apply() runs from the confirmation's action button.
 */
#include "organizer/views/ManagerOrganizeInstalledView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerProgressSpinner.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "organizer/ManagerOrganizerModel.h"
#include "organizer/ManagerOrganizerTexts.h"

namespace {

using ManagerTheme::TextStyle;

// Also the base for measuring wrapped rows in showPlan(), so the sheet's width and the measured
// width change together.
constexpr int sheetWidth = 655;
constexpr int rowsMaximumHeight = 300;
constexpr char description[] =
    "Os contêineres de Audio Units serão reunidos em Aplicativos › Orvanta › Audio Units. O Manager usa as cópias "
    "deste Mac e guarda backups dos itens organizados.";
constexpr char emptyPlan[] = "Nenhum contêiner da Orvanta encontrado na pasta principal de Aplicativos.";
constexpr char notReadyText[] = "A organização está disponível no Manager comercial instalado em Aplicativos.";
// Its second sentence says that presets stay.
constexpr char confirmationMessage[] = "O macOS vai pedir autorização de administrador. Seus presets são preservados.";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ManagerOrganizeInstalledView::ManagerOrganizeInstalledView(ManagerOrganizerModel& model,
                                                           ManagerLanguageModel& language, QWidget* parent)
    : ManagerSheet(sheetWidth, 16, parent), model_(&model), language_(language) {
    setObjectName(QStringLiteral("organizeSheet"));
    auto& stack = this->stack();

    title_ = addTitle("organizeTitle");
    description_ = ManagerTextLabel::make("organizeDescription", ManagerTheme::font(TextStyle::body), {.wrap = true});
    stack.addWidget(description_);

    progress_ = new ManagerProgressSpinner(16);
    progress_->setObjectName(QStringLiteral("organizeProgress"));
    stack.addWidget(progress_, 0, Qt::AlignLeft);

    rowsArea_ = new QScrollArea;
    rowsArea_->setObjectName(QStringLiteral("organizeRows"));
    rowsArea_->setFrameShape(QFrame::NoFrame);
    rowsArea_->setWidgetResizable(true);
    rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rowsArea_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    rowsStack_ = new QVBoxLayout(rows_);
    rowsStack_->setContentsMargins(0, 4, 0, 4);
    rowsStack_->setSpacing(12);
    rowsArea_->setWidget(rows_);
    stack.addWidget(rowsArea_);

    empty_ = ManagerTextLabel::make("organizeEmptyPlan", ManagerTheme::font(TextStyle::body),
                                    ManagerTheme::secondaryText(), {.wrap = true});
    stack.addWidget(empty_);
    message_ = ManagerTextLabel::make("organizeMessage", ManagerTheme::font(TextStyle::callout),
                                      ManagerTheme::secondaryText(), {.wrap = true, .selectable = true});
    stack.addWidget(message_);
    notReady_ = ManagerTextLabel::make("organizeNotReady", ManagerTheme::font(TextStyle::caption),
                                       ManagerTheme::orange(), {.wrap = true});
    stack.addWidget(notReady_);

    auto* buttons = new QHBoxLayout;
    refresh_ = button("organizeRefreshButton");
    // model_ is a QPointer and turns null when the model is destroyed, hence the check; language_
    // is a plain reference and must outlive the sheet.
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_) model_->refresh(false);
    });
    buttons->addWidget(refresh_);
    buttons->addStretch(1);
    close_ = closeButton("organizeCloseButton");
    buttons->addWidget(close_);
    apply_ = button("organizeApplyButton");
    ManagerActionButtonStyle::setProminent(*apply_);
    connect(apply_, &QPushButton::clicked, this, &ManagerOrganizeInstalledView::confirm);
    buttons->addWidget(apply_);
    stack.addLayout(buttons);

    connect(&model, &ManagerOrganizerModel::organizeChanged, this, &ManagerOrganizeInstalledView::showState);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerOrganizeInstalledView::retranslate);
    // Must come last: it writes to labels and buttons created above and then calls showState().
    retranslate();
}

ManagerOrganizeInstalledView* ManagerOrganizeInstalledView::present(ManagerOrganizerModel& model,
                                                                    ManagerLanguageModel& language,
                                                                    QWidget* parent) {
    // The parent's top-level window is used so that the sheet is attached to the whole window and
    // not to a nested widget; without a parent the sheet stands alone.
    auto* sheet = new ManagerOrganizeInstalledView(model, language, parent != nullptr ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Handles destruction that bypasses done(), such as the parent window being deleted. After a
// normal close done() has already cleared open_, so closeOrganize() is not called a second time.
ManagerOrganizeInstalledView::~ManagerOrganizeInstalledView() {
    if (open_ && model_) model_->closeOrganize();
}

// The model starts its session before showState(), so the sheet first appears with the new state
// and not with one left by an earlier sheet.
void ManagerOrganizeInstalledView::open() {
    open_ = true;
    if (model_) model_->openOrganize();
    showState();
    ManagerSheet::open();
}

void ManagerOrganizeInstalledView::done(int result) {
    if (open_ && model_) model_->closeOrganize();
    open_ = false;
    ManagerSheet::done(result);
}

void ManagerOrganizeInstalledView::retranslate() {
    setTitle(language_.text("Organizar plugins instalados"));
    description_->setText(language_.text(description));
    empty_->setText(language_.text(emptyPlan));
    notReady_->setText(language_.text(notReadyText));
    refresh_->setText(language_.text("Conferir novamente"));
    close_->setText(language_.text("Fechar"));
    apply_->setText(language_.text("Organizar todos…"));
    // Row messages are translated when the rows are built, so forgetting the shown plan makes
    // showPlan() rebuild them in the new language. Without a plan both sides are empty and nothing
    // is rebuilt.
    shownPlan_.reset();
    showState();
}

// Needs a live model, which showState() checks before calling. The early return leaves the rows
// alone when just the busy flag or the message changed.
void ManagerOrganizeInstalledView::showPlan() {
    const auto& plan = model_->organizeState().plan;
    if (plan == shownPlan_) return;
    shownPlan_ = plan;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. For the trailing stretch widget() is null and the first delete does nothing.
    while (QLayoutItem* item = rowsStack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!plan) return;
    QFont nameFont = ManagerTheme::font(TextStyle::body);
    nameFont.setWeight(QFont::DemiBold);
    // As high as the rows need at the sheet's width, at most 300: the
    // labels know their wrapped height at once, before any layout pass.
    const int width = sheetWidth - 48;
    // With 4 px margins, 12 px between rows and 3 px between lines, two rows whose labels are each
    // 16 px high need 8 + 35 + 12 + 35 = 90. Ten such rows need 8 + 350 + 108 = 466, so the area
    // is held at 300 and scrolls.
    int needed = rowsStack_->contentsMargins().top() + rowsStack_->contentsMargins().bottom();
    for (const OrganizationRow& row : plan->rows) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("organizeRow"));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        QLabel* name = ManagerTextLabel::make("organizeRowName", nameFont, {.wrap = true});
        name->setText(qs(row.name));
        lines->addWidget(name);
        const bool manual = row.action == OrganizationRow::Action::manual;
        QLabel* message = ManagerTextLabel::make("organizeRowMessage", ManagerTheme::font(TextStyle::callout),
                                                 manual ? ManagerTheme::orange() : ManagerTheme::secondaryText(),
                                                 {.wrap = true});
        message->setText(qs(language_.text(row.message)));
        lines->addWidget(message);
        // Counted before the row is added, so the first row brings no spacing.
        if (rowsStack_->count() > 0) needed += rowsStack_->spacing();
        needed += name->heightForWidth(width) + lines->spacing() + message->heightForWidth(width);
        rowsStack_->addWidget(entry);
    }
    // Absorbs spare height below the rows so that they stay together at the top.
    rowsStack_->addStretch(1);
    rowsArea_->setFixedHeight(std::min(needed, rowsMaximumHeight));
}

void ManagerOrganizeInstalledView::showState() {
    if (!model_) return;
    const auto& state = model_->organizeState();
    showPlan();
    progress_->setVisible(state.busy);
    // No plan hides both the rows and the empty note; a plan without rows shows the note, and one
    // with rows shows the list.
    rowsArea_->setVisible(state.plan && !state.plan->rows.empty());
    empty_->setVisible(state.plan && state.plan->rows.empty());
    message_->setText(qs(language_.text(state.message)));
    message_->setVisible(!state.message.empty());
    notReady_->setVisible(!state.ready);
    refresh_->setEnabled(!state.busy);
    close_->setEnabled(!state.busy);
    apply_->setEnabled(model_->canApply());
    setDismissable(!state.busy);
    // Comes after the text and visibility changes, which alter the height the sheet needs.
    fitHeight();
}

void ManagerOrganizeInstalledView::confirm() {
    if (!model_ || !model_->canApply()) return;
    const auto& plan = model_->organizeState().plan;
    auto* box = ManagerSheet::makeConfirmation("organizeConfirmation", language_.text("Organizar os plugins deste Mac?"),
                                               language_.text(confirmationMessage));
    auto* go = box->addButton(qs(language_.text(ManagerOrganizerTexts::organizeAction(plan ? plan->actionable() : 0))),
                              ManagerAlert::Role::action);
    go->setObjectName(QStringLiteral("organizeConfirmButton"));
    auto* cancel = box->addButton(language_.text("Cancelar"), ManagerAlert::Role::cancel);
    cancel->setObjectName(QStringLiteral("organizeCancelButton"));
    box->setDefaultButton(go);
    box->setEscapeButton(cancel);
    // box->open() returns at once, so the answer arrives here later; the model may be gone by
    // then, hence another check.
    connect(go, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->apply();
    });
    confirmation_ = box;
    box->open();
}
