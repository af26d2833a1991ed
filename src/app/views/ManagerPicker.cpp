/*
 * Replaces a combo box's closed appearance with hand-drawn painting, while the open list stays a
 * real item view styled by the window's sheet. The size hint and the painting share the same
 * margins, chevron size and label font, so a change to one must be matched in the other. Opening
 * the list also names and titles the window that holds it.
 */
#include "app/views/ManagerPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>

#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"

namespace {

// The action button's margins and corner, with room for the chevron.
constexpr int horizontalMargin = 12;
constexpr int verticalMargin = 9;
constexpr int chevronSize = 12;
constexpr qreal cornerRadius = 8;

QFont labelFont() { return ManagerTheme::systemFont(12, QFont::DemiBold); }

}  // namespace

ManagerPicker::ManagerPicker(QWidget* parent) : QComboBox(parent) {
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    // A plain list below the picker rather than a menu over it, so the
    // list's look (and its highlight) is the window's.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // Entries are drawn by the list's style sheet.
    setItemDelegate(new QStyledItemDelegate(this));
    // The picker has no object name yet during construction, so showPopup sets this again from the
    // name given later.
    view()->setObjectName(objectName() + QStringLiteral("List"));
}

// Measures every entry, not just the current one, so choosing another does not change the width.
// With a widest entry of 80 the result is 12 + 80 + 12 + 12 = 116, plus the gap before the
// chevron.
QSize ManagerPicker::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    return {horizontalMargin + widest + ManagerTheme::symbolTextSpacing + chevronSize + horizontalMargin,
            verticalMargin * 2 + std::max(metrics.height(), chevronSize)};
}

QSize ManagerPicker::minimumSizeHint() const { return sizeHint(); }

void ManagerPicker::showPopup() {
    view()->setObjectName(objectName() + QStringLiteral("List"));
    QComboBox::showPopup();
    // The list sits in a popup window of its own; the check keeps the picker's own window from
    // being renamed.
    if (QWidget* list = view()->window(); list != nullptr && list != window()) {
        list->setWindowTitle(accessibleName());
        list->setFont(font());
    }
}

void ManagerPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(ManagerTheme::disabledOpacity);
    // Half a pixel inwards, so the one-pixel outline falls on whole pixels and is not cut off at
    // the edge.
    const QRectF shapeRect = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(shapeRect, cornerRadius, cornerRadius);
    const bool open = view() != nullptr && view()->isVisible();
    painter.fillPath(shape, open ? ManagerTheme::actionFillPressed() : ManagerTheme::actionFill());
    painter.setPen(QPen(ManagerTheme::actionOutline(), 1));
    painter.drawPath(shape);
    // The focus ring only after the keyboard moved the focus.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // One pixel inside the outline, with the radius reduced by one to keep the corners
        // parallel.
        painter.setPen(QPen(ManagerTheme::cyan(), 1));
        painter.drawRoundedRect(shapeRect.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    }

    const QPixmap chevron =
        ManagerIcons::pixmap("chevron.up.chevron.down", ManagerTheme::actionText(), chevronSize, devicePixelRatioF());
    const int chevronLeft = width() - horizontalMargin - chevronSize;
    if (!chevron.isNull()) painter.drawPixmap(chevronLeft, (height() - chevronSize) / 2, chevron);

    painter.setFont(labelFont());
    painter.setPen(ManagerTheme::actionText());
    // At a width of 150 the chevron starts at 126, and the label gets 114 less the gap. A very
    // narrow picker gets zero, not a negative width.
    const QRect label(horizontalMargin, 0, std::max(chevronLeft - ManagerTheme::symbolTextSpacing - horizontalMargin, 0),
                      height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(currentText(), Qt::ElideRight, label.width()));
}
