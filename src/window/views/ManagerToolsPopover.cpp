#include "window/views/ManagerToolsPopover.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr int popoverWidth = 490;
constexpr int popoverHeight = 380;

}  // namespace

ManagerToolsPopover::ManagerToolsPopover(ManagerLanguageModel& language, bool production, QWidget* parent)
    : QWidget(parent, Qt::Popup), language_(language) {
    setObjectName(QStringLiteral("toolsPopover"));
    ManagerTheme::apply(*this);
    // A floating surface, a step lighter than the window under it.
    setStyleSheet(styleSheet() + QStringLiteral("QScrollArea#toolsScrollArea, QWidget#toolsContent"
                                                " { background-color: %1; }")
                                     .arg(ManagerTheme::rgba(ManagerTheme::raised())));
    setFixedSize(popoverWidth, popoverHeight);

    auto* outer = new QVBoxLayout(this);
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
    content->setObjectName(QStringLiteral("toolsContent"));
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

QRect ManagerToolsPopover::placement(const QRect& anchor, const QRect& window, QSize size) {
    const QRect room = window.adjusted(windowMargin, windowMargin, -windowMargin, -windowMargin);
    const int below = anchor.bottom() + 1 + anchorGap;
    const int above = anchor.top() - anchorGap - size.height();
    int y = below;
    if (below + size.height() - 1 > room.bottom()) y = above;
    // Neither fits: as much of it as the window shows, from its top.
    if (y < room.top() && below + size.height() - 1 > room.bottom()) y = room.top();
    const int x = std::clamp(anchor.right() + 1 - size.width(), room.left(),
                             std::max(room.left(), room.right() + 1 - size.width()));
    return {QPoint(x, y), size};
}

void ManagerToolsPopover::popUp(QWidget& anchor) {
    QWidget& window = *anchor.window();
    const QRect anchorArea(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QRect windowArea(window.mapToGlobal(QPoint(0, 0)), window.size());
    setGeometry(placement(anchorArea, windowArea, size()));
    show();
    raise();
}

void ManagerToolsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

void ManagerToolsPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ManagerTheme::raised());
    painter.setPen(QPen(ManagerTheme::actionOutline(), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ManagerToolsPopover::retranslate() {
    title_->setText(language_.text("Ferramentas do Manager"));
    setWindowTitle(title_->text());
    close_->setText(language_.text("Fechar"));
    if (advancedHeading_ != nullptr) advancedHeading_->setText(language_.text("Opções avançadas"));
}
