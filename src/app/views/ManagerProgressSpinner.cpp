/*
 * Draws a ring of fading ticks and turns it by moving the brightest one. The timer advances step_
 * and asks for a repaint, and paintEvent derives each tick's opacity from step_ alone. Show and
 * hide events start and stop the timer, and the step is kept between them.
 */
#include "app/views/ManagerProgressSpinner.h"

#include <QPainter>

#include <algorithm>

#include "app/views/ManagerTheme.h"

namespace {
constexpr int ticks = 12;
}

ManagerProgressSpinner::ManagerProgressSpinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    // Twelve steps of 80 ms make a full turn in 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % ticks;
        update();
    });
}

void ManagerProgressSpinner::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void ManagerProgressSpinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ManagerProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = size_ / 2.0;
    const double inner = outer * 0.45;
    QColor color = ManagerTheme::text();
    for (int i = 0; i < ticks; ++i) {
        // The tick at the current step is brightest; the ones behind it fade.
        const int age = (step_ - i + ticks) % ticks;
        // Age 0 gives full opacity and age 11 gives 0.25, so the oldest tick stays visible.
        color.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (ticks - 1)));
        painter.setPen(QPen(color, std::max(1.5, size_ / 10.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + 1.5));
        painter.rotate(360.0 / ticks);
    }
}
