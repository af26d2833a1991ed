/*
 * Judges a button by the pixels its window paints, comparing a sample of the fill and the
 * brightest label pixel with the theme's disabled colours.
 */
#include "support/screens/ButtonLook.h"

#include <QImage>
#include <QWidget>

#include "app/views/ManagerTheme.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"

namespace test_support {

::testing::AssertionResult looksDisabled(QWidget& button) {
    QWidget& window = *button.window();
    const QImage image = render(window);
    // Widget coordinates are used directly as image pixels, which needs a device pixel ratio of 1.
    const QRect area = QRect(button.mapTo(&window, QPoint(0, 0)), button.size()).intersected(image.rect());
    const int middle = area.center().y();
    // What the button stands on, just beside it.
    const QColor below =
        image.pixelColor(area.left() >= 2 ? QPoint(area.left() - 2, middle) : QPoint(area.right() + 2, middle));
    const QColor fill = image.pixelColor(area.left() + 4, middle);
    const QColor expectedFill = over(ManagerTheme::disabled(ManagerTheme::actionFill()), below);
    const QColor label = brightest(image, area);
    // Laid over the expected fill, not the measured one, so a wrong fill does not shift what the
    // label is compared with.
    const QColor expectedLabel = over(ManagerTheme::disabled(ManagerTheme::actionText()), expectedFill);
    // The fill may be off by 3 in all, such as 1 in each channel. The label gets more room because
    // smoothed strokes may not reach the full text colour.
    if (distance(fill, expectedFill) > 3 || distance(label, expectedLabel) > 24)
        return ::testing::AssertionFailure()
               << button.objectName().toStdString() << " is filled " << fill.name().toStdString() << " (off: "
               << expectedFill.name().toStdString() << ") with its label at " << label.name().toStdString()
               << " (off: " << expectedLabel.name().toStdString() << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
