/*
 * Builds the tools panel once, then places, shows and hides that same widget for as long as its
 * parent lives. The constructor lays out the title row and, in production, an empty slot that the
 * owner fills through advancedOptions(). popUp() works out a place on the anchor's screen before
 * showing, and every hide ends in hideEvent(), which emits closed(). Texts come from the language
 * model and are set again at each language change.
 */
#include "app/views/ManagerToolsPopover.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr int popoverWidth = 490;
constexpr int popoverHeight = 380;
constexpr int anchorGap = 6;

}  // namespace

ManagerToolsPopover::ManagerToolsPopover(ManagerLanguageModel& language, bool production, QWidget* parent)
    : QWidget(parent, Qt::Popup), language_(language) {
    setObjectName(QStringLiteral("toolsPopover"));
    ManagerTheme::apply(*this);
    setFixedSize(popoverWidth, popoverHeight);

    auto* outer = new QVBoxLayout(this);
    // Leaves one pixel free on each side, so the scroll area doesn't cover the outline drawn in
    // paintEvent().
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("toolsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Window);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("toolsTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ManagerTheme::systemFont(15, QFont::Bold));
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    close_ = new QPushButton;
    close_->setObjectName(QStringLiteral("toolsCloseButton"));
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    titleRow->addWidget(close_);
    stack->addLayout(titleRow);

    // Outside production both pointers stay null, which advancedOptions() passes on and
    // retranslate() tests for.
    if (production) {
        advancedHeading_ = new QLabel;
        advancedHeading_->setObjectName(QStringLiteral("advancedOptionsHeading"));
        advancedHeading_->setTextFormat(Qt::PlainText);
        advancedHeading_->setFont(ManagerTheme::font(ManagerTheme::TextStyle::headline));
        stack->addWidget(advancedHeading_);
        advancedOptions_ = new QWidget;
        advancedOptions_->setObjectName(QStringLiteral("advancedOptions"));
        auto* slot = new QVBoxLayout(advancedOptions_);
        slot->setContentsMargins(0, 0, 0, 0);
        slot->setSpacing(12);
        stack->addWidget(advancedOptions_);
    }
    stack->addStretch(1);
    scroll->setWidget(content);

    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerToolsPopover::retranslate);
    retranslate();
}

void ManagerToolsPopover::popUp(QWidget& anchor) {
    const QPoint anchorTop = anchor.mapToGlobal(QPoint(0, 0));
    // The x term may be negative: an anchor 120 wide at x 1000 gives 1000 + (120 - 490) / 2 = 815.
    QPoint position(anchorTop.x() + (anchor.width() - width()) / 2, anchorTop.y() + anchor.height() + anchorGap);
    if (QScreen* screen = anchor.screen()) {
        const QRect available = screen->availableGeometry();
        // Flips above only if the panel fits there. With the anchor's top at 900, its height 28
        // and a screen ending at 1079, 934 + 380 is too low, so y becomes 900 - 6 - 380 = 514.
        if (position.y() + height() > available.bottom() && anchorTop.y() - anchorGap - height() >= available.top())
            position.setY(anchorTop.y() - anchorGap - height());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // doesn't allow; on a screen smaller than the panel, the left and top edges win.
        position.setX(std::clamp(position.x(), available.left(), std::max(available.left(), available.right() - width())));
        position.setY(std::clamp(position.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    }
    move(position);
    show();
    raise();
}

// A click outside hides the popup without passing through the close button, so the signal is sent
// from here.
void ManagerToolsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

void ManagerToolsPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ManagerTheme::windowBackground());
    painter.setPen(QPen(ManagerTheme::actionOutline(), 1));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ManagerToolsPopover::retranslate() {
    title_->setText(language_.text("Ferramentas do Manager"));
    close_->setText(language_.text("Fechar"));
    if (advancedHeading_ != nullptr) advancedHeading_->setText(language_.text("Opções avançadas"));
}
