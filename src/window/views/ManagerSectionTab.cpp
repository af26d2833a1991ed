/*
 * Draws a section tab by hand and reports its chosen state to assistive tools. The selection is
 * set from outside through setSelected; a click does not change it here. sizeHint and paintEvent
 * share the paddings, symbol size and font, so a change to one has to be made in the other or the
 * text no longer fits.
 */
#include "window/views/ManagerSectionTab.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

#include "app/views/ManagerChoiceAccessible.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 12;
constexpr int symbolSize = 16;
constexpr int iconSpacing = ManagerTheme::symbolTextSpacing;
constexpr qreal cornerRadius = 10;

// Qt offers each class name of an object's hierarchy to the factory; nullptr passes the object on.
// The name check comes first because it is what makes the static_cast valid.
QAccessibleInterface* sectionTabAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("ManagerSectionTab") || !object->isWidgetType()) return nullptr;
    auto* tab = static_cast<ManagerSectionTab*>(object);
    // A page tab that says whether it is the selected one.
    return new ManagerChoiceAccessible(tab, QAccessible::PageTab, false, [tab] { return tab->selected(); });
}

QFont tabFont() { return ManagerTheme::systemFont(14, QFont::DemiBold); }

}  // namespace

ManagerSectionTab::ManagerSectionTab(ManagerSection section, QWidget* parent)
    : QAbstractButton(parent), section_(section) {
    // A function-local static runs its initializer once, so the factory is installed with the
    // first tab and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(&sectionTabAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("sectionTab.") + QString::fromUtf8(section.rawValue().data()));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFont(tabFont());
}

void ManagerSectionTab::setSelected(bool selected) {
    // Setting the same value again causes neither a repaint nor an accessibility notification.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
    ManagerChoiceAccessible::chosenChanged(this, false);
}

QSize ManagerSectionTab::sizeHint() const {
    const QFontMetrics metrics(tabFont());
    const int textWidth = metrics.horizontalAdvance(text());
    // A section without a symbol reserves no room for one: a text 60 wide then gives 16 * 2 + 0 +
    // 60 = 92.
    const int iconWidth = ManagerIcons::has(section_.symbol()) ? symbolSize + iconSpacing : 0;
    const int height = std::max(metrics.height(), symbolSize);
    return {horizontalPadding * 2 + iconWidth + textWidth, verticalPadding * 2 + height};
}

void ManagerSectionTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = selected_ ? ManagerTheme::cyan() : ManagerTheme::unselectedTabText();
    if (selected_) {
        QPainterPath shape;
        // The half-pixel inset centres the one-pixel pen on the edge pixels.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.fillPath(shape, ManagerTheme::selectedTabFill());
        painter.setPen(QPen(ManagerTheme::selectedTabOutline(), 1));
        painter.drawPath(shape);
    }
    // The focus ring only after the keyboard moved the focus, as on the
    // platform: a window opening with focus on its first tab shows none.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(ManagerTheme::cyan(), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius, cornerRadius);
    }

    int x = horizontalPadding;
    const QPixmap symbol =
        ManagerIcons::pixmap(section_.symbol(), foreground, symbolSize, devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
        x += symbolSize + iconSpacing;
    }
    painter.setFont(tabFont());
    painter.setPen(foreground);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
