#pragma once
#include <QComboBox>

// A picker of the window (the language, the product to uninstall): drawn as
// the action buttons are, a rounded dark button with a light semibold label,
// here followed by a small up-and-down chevron at its trailing edge; 40 %
// opacity while disabled. Its open list has the look of the window's lists
// (ManagerControlStyle): the raised surface, the chosen entry on a cyan tint.
class ManagerPicker : public QComboBox {
    Q_OBJECT
public:
    explicit ManagerPicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Opens the list with the window's look and its window title.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
