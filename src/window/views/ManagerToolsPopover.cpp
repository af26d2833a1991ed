/*
 * Shows a popup panel with an arrow towards the button that opened it. popUp asks placement for
 * the geometry, shape then stores the arrow's side and position, and panel, arrowTip and outline
 * derive everything else from those two values, so the margins, the mask and the painting agree.
 * The popover is hidden rather than destroyed, and it can be opened again against another anchor.
 * Its texts follow the language model for as long as it lives.
 */
#include "window/views/ManagerToolsPopover.h"

#include <algorithm>

#include <QBitmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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
    // The popover paints its panel and arrow itself; around them the window
    // shows through.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The height holds the panel and the arrow's strip, 380 + 15 = 395. It stays the same on
    // either side: the panel moves by 15 pixels within it when the arrow is on top.
    setFixedSize(popoverWidth, popoverHeight + arrowHeight);

    frame_ = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("toolsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area and its viewport both stay unfilled, so that the panel drawn by paintEvent is
    // visible behind the content.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    frame_->addWidget(scroll);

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
    // Hiding keeps the widget for the next popUp and emits closed() through hideEvent, as a click
    // outside does.
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    titleRow->addWidget(close_);
    stack->addLayout(titleRow);

    // Without a production build both advanced pointers stay null, which retranslate and the
    // callers of advancedOptions() have to test for.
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
    // The area fills what it holds; here the panel shows through.
    content->setAutoFillBackground(false);

    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerToolsPopover::retranslate);
    retranslate();
    // Comes last because shape needs the layout in frame_ and the final size for its mask.
    shape(true, popoverWidth / 2);
}

// With a window 1280 by 860 at the origin and an anchor 100 by 30 at (1150, 800), the whole
// popover is 490 by 395. Above gives y = 800 - 2 - 395 = 403, which fits. The middle is 1200, so x
// would be 955, but the window's edge limits it to 1272 - 490 = 782, and the arrow lands at 1200 -
// 782 = 418.
ManagerToolsPopover::Placement ManagerToolsPopover::placement(const QRect& anchor, const QRect& window, QSize size) {
    const QSize whole(size.width(), size.height() + arrowHeight);
    const QRect room = window.adjusted(windowMargin, windowMargin, -windowMargin, -windowMargin);
    const int above = anchor.top() - anchorGap - whole.height();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and the - 1 in the
    // test below.
    const int below = anchor.bottom() + 1 + anchorGap;
    Placement result;
    int y = above;
    if (above < room.top() && below + whole.height() - 1 <= room.bottom()) {
        y = below;
        result.above = false;
    }
    // Neither fits: above, as much of it as the window shows from its top.
    y = std::max(y, room.top());
    const int middle = anchor.left() + anchor.width() / 2;
    // The inner std::max keeps the upper bound from falling under the lower one in a window
    // narrower than the popover; std::clamp is undefined for reversed bounds.
    const int x = std::clamp(middle - whole.width() / 2, room.left(),
                             std::max(room.left(), room.right() + 1 - whole.width()));
    result.geometry = QRect(QPoint(x, y), whole);
    // The arrow stays on the anchor, clear of the panel's rounded corners.
    const int inset = cornerRadius + arrowWidth / 2;
    result.arrowX = std::clamp(middle - x, inset, std::max(inset, whole.width() - inset));
    return result;
}

// The positions are global because a Qt::Popup is a window of its own. The panel's size does not
// depend on the arrow's side, so asking for it before shape has set the new side is fine.
void ManagerToolsPopover::popUp(QWidget& anchor) {
    QWidget& window = *anchor.window();
    const QRect anchorArea(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QRect windowArea(window.mapToGlobal(QPoint(0, 0)), window.size());
    const Placement placed = placement(anchorArea, windowArea, panel().size());
    shape(placed.above, placed.arrowX);
    setGeometry(placed.geometry);
    show();
    raise();
}

QRect ManagerToolsPopover::panel() const {
    return {QPoint(0, above_ ? 0 : arrowHeight), QSize(popoverWidth, popoverHeight)};
}

QPoint ManagerToolsPopover::arrowTip() const { return {arrowX_, above_ ? height() - 1 : 0}; }

void ManagerToolsPopover::shape(bool above, int arrowX) {
    above_ = above;
    arrowX_ = arrowX;
    // The content keeps the panel, inside its one-pixel outline.
    frame_->setContentsMargins(1, above ? 1 : arrowHeight + 1, 1, above ? arrowHeight + 1 : 1);
    // Where no compositor blends the window's edges, the mask still cuts
    // the corners and the sides of the arrow; it reaches a pixel past the
    // outline so that its smoothed edge stays.
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(QPen(Qt::color1, 2));
    painter.setBrush(Qt::color1);
    painter.drawPath(outline());
    painter.end();
    setMask(mask);
    update();
}

QPainterPath ManagerToolsPopover::outline() const {
    // Along the middle of the edge pixels, so the one-pixel line is sharp.
    const QRectF box = QRectF(panel()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath body;
    body.addRoundedRect(box, cornerRadius, cornerRadius);
    const qreal tip = arrowX_ + 0.5;
    // The arrow's base lies one pixel inside the panel, so the two paths overlap and united()
    // leaves no line between them. With the arrow below, the base is at 378.5 and the tip at
    // 394.5.
    const qreal base = above_ ? box.bottom() - 1 : box.top() + 1;
    const qreal point = above_ ? height() - 0.5 : 0.5;
    QPainterPath arrow;
    arrow.moveTo(tip - arrowWidth / 2.0, base);
    arrow.lineTo(tip, point);
    arrow.lineTo(tip + arrowWidth / 2.0, base);
    arrow.closeSubpath();
    return body.united(arrow);
}

void ManagerToolsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

void ManagerToolsPopover::paintEvent(QPaintEvent*) {
    // A floating surface, a step lighter than the window under it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ManagerTheme::actionOutline(), 1));
    painter.setBrush(ManagerTheme::raised());
    painter.drawPath(outline());
}

// Runs once from the constructor and again on every language change; the Portuguese text is the
// key given to the language model.
void ManagerToolsPopover::retranslate() {
    title_->setText(language_.text("Ferramentas do Manager"));
    setWindowTitle(title_->text());
    close_->setText(language_.text("Fechar"));
    if (advancedHeading_ != nullptr) advancedHeading_->setText(language_.text("Opções avançadas"));
}
