/*
 * Lets the style draw the button's frame, then places the symbol and label inside it as one
 * centred group. The size hint adds the same symbol and gap widths that the painting uses, so the
 * label fits at the hinted size.
 */
#include "app/views/ManagerSymbolButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"

ManagerSymbolButton::ManagerSymbolButton(std::string_view symbol, int symbolSize, QWidget* parent)
    : QPushButton(parent), symbol_(symbol), symbolSize_(symbolSize) {}

QSize ManagerSymbolButton::sizeHint() const {
    // The button as its style measures it for the label alone, widened by
    // the symbol and the gap; never shorter than the symbol.
    QSize size = QPushButton::sizeHint();
    // A symbol without a picture adds no width, just as paintEvent gives it none.
    if (ManagerIcons::has(symbol_)) size.rwidth() += symbolSize_ + ManagerTheme::symbolTextSpacing;
    return size;
}

QSize ManagerSymbolButton::minimumSizeHint() const { return sizeHint(); }

void ManagerSymbolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    // The option also carries the text, but only the bevel is drawn from it; drawing the full
    // control would show the label twice.
    initStyleOption(&option);
    // The frame as the style draws it, then symbol and label by hand.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QColor label = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // The colour is invalid until setSymbolColour is called, which means the label's colour is
    // used.
    const QColor symbolColour = symbolColour_.isValid() ? symbolColour_ : label;
    const QPixmap picture = ManagerIcons::pixmap(
        symbol_, isEnabled() ? symbolColour : ManagerTheme::disabled(symbolColour), symbolSize_, devicePixelRatioF());
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text());
    const int symbolWidth = picture.isNull() ? 0 : symbolSize_ + ManagerTheme::symbolTextSpacing;
    // With 100 pixels of contents, 20 for symbol and gap and 50 of text, the group starts 15
    // pixels in. Text that is too wide starts at the left edge and is elided.
    const int total = std::min(symbolWidth + textWidth, contents.width());
    int x = contents.left() + (contents.width() - total) / 2;
    if (!picture.isNull()) {
        painter.drawPixmap(x, contents.top() + (contents.height() - symbolSize_) / 2, picture);
        x += symbolWidth;
    }
    painter.setPen(label);
    // QRect::right is the last pixel inside, hence the added one.
    const QRect textArea(x, contents.top(), contents.right() + 1 - x, contents.height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, textArea.width()));
}
