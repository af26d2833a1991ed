#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

// A product name painted with a linear gradient from one colour at its
// leading edge to another at its trailing edge, wrapping onto further lines
// rather than being cut. The text is painted as plain text.
class CatalogGradientText : public QWidget {
    Q_OBJECT
public:
    CatalogGradientText(QColor leading, QColor trailing, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text laid out in `width`.
    QRect textRect(int width) const;

    QString text_;
    QColor leading_;
    QColor trailing_;
};
