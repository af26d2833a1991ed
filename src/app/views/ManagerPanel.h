#pragma once
#include <QWidget>

class QPainter;

// A faint rounded panel that groups a screen's items: white at a low
// opacity on the dark window, corners of radius 10.
class ManagerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ManagerPanel(double opacity, QWidget* parent = nullptr);

    // Paints the panel's shape over `rect`; for widgets that draw
    // themselves (a row that is also a button).
    static void paint(QPainter& painter, const QRectF& rect, double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
};
