/*
 * Measures and paints word-wrapped text in a horizontal two-colour gradient. The height for a
 * given width and the extent of the gradient both come from textRect, which uses the same font and
 * flags as the painting, so the lines measured are the lines drawn. A change of text or font makes
 * the layout ask for the sizes again.
 */
#include "catalog/views/CatalogGradientText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <climits>

namespace {
constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}

CatalogGradientText::CatalogGradientText(QColor leading, QColor trailing, QWidget* parent)
    : QWidget(parent), leading_(leading), trailing_(trailing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CatalogGradientText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// The height is practically unbounded so that it does not limit the wrapped lines; the width is at
// least 1 even for a widget with no width yet.
QRect CatalogGradientText::textRect(int width) const {
    return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(width, 1), INT_MAX / 2), flags, text_);
}

int CatalogGradientText::heightForWidth(int width) const { return textRect(width).height(); }

QSize CatalogGradientText::sizeHint() const {
    // So wide that nothing needs to wrap: the hint is the text on one line, unless it contains
    // line breaks.
    QRect line = textRect(INT_MAX / 4);
    return {line.width(), line.height()};
}

QSize CatalogGradientText::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void CatalogGradientText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    // The gradient spans the text itself, from its leading edge to the end
    // of its longest line, as wide as the name is.
    QRect bounds = textRect(width());
    // At least 1 wide, so that the ends stay apart for empty text. Text 120 wide in a widget of
    // 300 runs its colours from 0 to 120.
    QLinearGradient gradient(bounds.left(), 0, bounds.left() + std::max(bounds.width(), 1), 0);
    gradient.setColorAt(0, leading_);
    gradient.setColorAt(1, trailing_);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.drawText(QRect(0, 0, width(), height()), flags, text_);
}

void CatalogGradientText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}
