/*
 * Paints a clickable picture with a zoom badge over its corner and a focus outline. The image is
 * kept as given and fitted on each paint, so a resize needs no further work here. The painting
 * order matters: the badge must come after the picture and the outline last, or they could be
 * covered.
 */
#include "catalog/views/CatalogPictureButton.h"

#include <QPainter>
#include <QPainterPath>

#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"
#include "catalog/views/CatalogPicture.h"

namespace {
constexpr int margin = 12;
constexpr int badgeSymbol = 14;
constexpr int badgePadding = 7;
constexpr int badgeInset = 8;
constexpr double badgeRadius = 6;
}  // namespace

CatalogPictureButton::CatalogPictureButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key, so a mouse click does not leave the focus outline behind.
    setFocusPolicy(Qt::TabFocus);
    // It fills the picture band the card gives it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CatalogPictureButton::setImage(const QImage& image) {
    image_ = image;
    update();
}

// Only the two margins, 24 by 24; the real size comes from the layout through the expanding
// policy.
QSize CatalogPictureButton::sizeHint() const { return {2 * margin, 2 * margin}; }

void CatalogPictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CatalogPicture::paintFitted(painter, image_, QRectF(rect()).adjusted(margin, margin, -margin, -margin));

    const int side = badgeSymbol + 2 * badgePadding;
    // The side is 14 + 2 * 7 = 28, so in a button of 300 by 200 the badge starts at 264, 164.
    QRectF badge(width() - badgeInset - side, height() - badgeInset - side, side, side);
    QPainterPath shape;
    shape.addRoundedRect(badge, badgeRadius, badgeRadius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.8));
    QPixmap symbol = ManagerIcons::pixmap("arrow.up.left.and.arrow.down.right", Qt::white, badgeSymbol,
                                          devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QPointF(badge.left() + badgePadding, badge.top() + badgePadding), symbol);
    if (hasFocus()) {
        painter.setPen(QPen(ManagerTheme::cyan(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-pixel line on the pixels at the edge, so none of it
        // falls outside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
