#pragma once
#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress spinner: a ring of twelve ticks whose
// brightness turns while the spinner is shown. It animates only while
// visible.
class ManagerProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ManagerProgressSpinner(int size = 16, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int step_ = 0;
    QTimer timer_;
};
