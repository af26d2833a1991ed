/*
 * Lays out two groups kept in one vector: the first `leading_` items are the leading group, the
 * rest the trailing one. Measuring and placing both run through arrange(), so the height reported
 * for a width is the height later used. It breaks each group into lines with flow() and decides
 * whether the trailing group fits beside the last leading line. Items of hidden widgets are
 * skipped throughout.
 */
#include "app/views/ManagerWrappingRow.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace {

// The width counts the gaps between the items but none after the last; the height is that of the
// tallest item.
struct Line {
    std::vector<QLayoutItem*> items;
    int width = 0;
    int height = 0;
};

// Gaps count only between shown items: widths 80, 60 and 100 with a gap of 12 give 240 + 24 = 264,
// and no shown item gives 0.
int visibleWidth(const std::vector<QLayoutItem*>& items, int spacing) {
    int width = 0, shown = 0;
    for (QLayoutItem* item : items) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        ++shown;
    }
    return width + std::max(shown - 1, 0) * spacing;
}

// `items` in lines no wider than `width` (an item wider than that has a
// line of its own).
std::vector<Line> flow(const std::vector<QLayoutItem*>& items, int width, int spacing) {
    std::vector<Line> lines;
    for (QLayoutItem* item : items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // With a width of 200, a gap of 12 and items of 80, 60 and 100, the first two fill 152;
        // the third would need 264 and opens a new line.
        if (lines.empty() || (!lines.back().items.empty() && lines.back().width + spacing + hint.width() > width))
            lines.emplace_back();
        Line& line = lines.back();
        line.width += (line.items.empty() ? 0 : spacing) + hint.width();
        line.height = std::max(line.height, hint.height());
        line.items.push_back(item);
    }
    return lines;
}

}  // namespace

ManagerWrappingRow::ManagerWrappingRow(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(12);
}

// The layout owns its items, but deleting a widget's item leaves the widget to its parent.
ManagerWrappingRow::~ManagerWrappingRow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ManagerWrappingRow::addLeading(QWidget* widget) {
    addChildWidget(widget);
    // Inserting at the boundary keeps the groups apart even if trailing items were added first.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(leading_), new QWidgetItem(widget));
    ++leading_;
    invalidate();
}

void ManagerWrappingRow::addTrailing(QWidget* widget) { addWidget(widget); }

void ManagerWrappingRow::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int ManagerWrappingRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ManagerWrappingRow::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ManagerWrappingRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    // Removing a leading item moves the boundary back; otherwise the first trailing item would
    // join the leading group. The caller now owns the returned item.
    if (static_cast<std::size_t>(index) < leading_) --leading_;
    invalidate();
    return item;
}

// The width both groups need on one line: a title of 200 and buttons of 90 and 110 with gaps of 12
// give 200 + 12 + 212 = 424.
QSize ManagerWrappingRow::sizeHint() const {
    const std::vector<QLayoutItem*> leading(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(leading_));
    const std::vector<QLayoutItem*> trailing(items_.begin() + static_cast<std::ptrdiff_t>(leading_), items_.end());
    int width = visibleWidth(leading, spacing());
    const int trailingWidth = visibleWidth(trailing, spacing());
    if (width > 0 && trailingWidth > 0) width += spacing();
    width += trailingWidth;
    int height = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) height = std::max(height, item->sizeHint().height());
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize ManagerWrappingRow::minimumSize() const {
    // As narrow as its widest item.
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) width = std::max(width, item->sizeHint().width());
    const QMargins margins = contentsMargins();
    // heightForWidth() expects the outer width, so the margins are added before the call.
    return {width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right())};
}

int ManagerWrappingRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void ManagerWrappingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ManagerWrappingRow::arrange(const QRect& rect, bool place) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int gap = spacing();
    const std::vector<QLayoutItem*> leading(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(leading_));
    const std::vector<QLayoutItem*> trailing(items_.begin() + static_cast<std::ptrdiff_t>(leading_), items_.end());

    std::vector<Line> lines = flow(leading, area.width(), gap);
    const int trailingWidth = visibleWidth(trailing, gap);
    // Whether the trailing group shares the last leading line.
    bool shared = false;
    if (trailingWidth > 0) {
        if (lines.empty()) {
            lines.emplace_back();
            shared = true;
        } else if (lines.back().width + gap + trailingWidth <= area.width()) {
            shared = true;
        }
    }
    std::size_t firstTrailingLine = lines.size();
    if (shared) {
        firstTrailingLine = lines.size() - 1;
        // The shared line must grow to the tallest trailing item before placing, since items are
        // centred on its height.
        for (QLayoutItem* item : trailing)
            if (!item->isEmpty()) lines.back().height = std::max(lines.back().height, item->sizeHint().height());
    } else {
        for (Line& line : flow(trailing, area.width(), gap)) lines.push_back(std::move(line));
    }

    int y = area.top();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        if (place) {
            auto put = [&](QLayoutItem* item, int x) {
                const QSize hint = item->sizeHint();
                // An item wider than the whole area is given the area's width.
                const int width = std::min(hint.width(), area.width());
                item->setGeometry(QRect(x, y + (line.height - hint.height()) / 2, width, hint.height()));
                return x + width + gap;
            };
            int x = area.left();
            for (QLayoutItem* item : line.items) x = put(item, x);
            if (shared && index == firstTrailingLine) {
                // QRect::right() is the last pixel inside, so 1 is added: in an area from 0 to
                // 423, a group of 212 starts at 424 - 212 = 212.
                x = area.right() + 1 - trailingWidth;
                for (QLayoutItem* item : trailing)
                    if (!item->isEmpty()) x = put(item, x);
            }
        }
        // Lines of 30 and 28 with a line spacing of 10 use 68; nothing is added after the last.
        y += line.height + (index + 1 < lines.size() ? lineSpacing_ : 0);
    }
    return y - area.top() + margins.top() + margins.bottom();
}
