#pragma once
#include <QColor>
#include <QPushButton>

#include <string>
#include <string_view>

// A push button with a symbol before its label, the two always
// ManagerTheme::symbolTextSpacing apart and centred together. The button's
// own look (fill, outline, margins, label colour) stays whatever its style
// sheet gives a push button; only the label is drawn here. The symbol is
// drawn in the label's colour unless given its own.
class ManagerSymbolButton : public QPushButton {
    Q_OBJECT
public:
    ManagerSymbolButton(std::string_view symbol, int symbolSize, QWidget* parent = nullptr);

    // A fixed colour for the symbol (the capsule's black), instead of the
    // label's.
    void setSymbolColour(const QColor& colour) { symbolColour_ = colour; update(); }

    const std::string& symbol() const { return symbol_; }
    int symbolSize() const { return symbolSize_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int symbolSize_;
    QColor symbolColour_;
};
