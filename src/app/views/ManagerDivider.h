#pragma once
#include <QColor>
#include <QWidget>

// A one-pixel divider line, horizontal (full width) or vertical (a given
// height), in one colour.
class ManagerDivider : public QWidget {
    Q_OBJECT
public:
    ManagerDivider(Qt::Orientation orientation, const QColor& color, QWidget* parent = nullptr);

    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};
