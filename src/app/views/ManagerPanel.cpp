/*
 * Fills a rounded rectangle with translucent white, through one static routine that the panel's
 * own paint event shares with other widgets.
 */
#include "app/views/ManagerPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal cornerRadius = 10;

}  // namespace

ManagerPanel::ManagerPanel(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {}

void ManagerPanel::paint(QPainter& painter, const QRectF& rect, double opacity) {
    // The painter belongs to the caller, so its render hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, QColor::fromRgbF(1.0, 1.0, 1.0, opacity));
    painter.restore();
}

void ManagerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), opacity_);
}
