/*
 * Fixes the widget's thickness at one pixel and lets a layout stretch its length, then fills the
 * whole rectangle with the given colour when painted.
 */
#include "app/views/ManagerDivider.h"

#include <QPainter>

ManagerDivider::ManagerDivider(Qt::Orientation orientation, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void ManagerDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}
