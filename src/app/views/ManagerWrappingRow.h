#pragma once
#include <QLayout>

#include <vector>

// A header row that gives way on a narrow window: a leading group (a title)
// at the leading edge and a trailing group (the header's buttons) at the
// trailing edge, on one line while the line can hold both; otherwise the
// trailing group moves below the leading one, from the leading edge, and
// its items wrap onto as many lines as they need. Items keep their size
// hint (never squeezed below it) and are centred vertically on their line.
class ManagerWrappingRow : public QLayout {
public:
    explicit ManagerWrappingRow(QWidget* parent = nullptr);
    ~ManagerWrappingRow() override;

    void addLeading(QWidget* widget);
    void addTrailing(QWidget* widget);
    // The gap between lines when the row wraps.
    void setLineSpacing(int spacing) { lineSpacing_ = spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false) and
    // returns the height used.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
    std::size_t leading_ = 0;
    int lineSpacing_ = 10;
};
