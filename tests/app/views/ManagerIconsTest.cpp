#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>

#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"

namespace {

// The most opaque pixel of the picture, and whether every drawn pixel has
// the colour asked for.
struct Ink {
    int maximumAlpha = 0;
    bool oneColour = true;
};

Ink inkOf(const QPixmap& pixmap, const QColor& colour) {
    Ink ink;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ink.maximumAlpha = std::max(ink.maximumAlpha, pixel.alpha());
            const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                 std::abs(pixel.blue() - colour.blue());
            if (pixel.alpha() > 128 && distance > 6) ink.oneColour = false;
        }
    }
    return ink;
}

// An icon draws its symbol at the size and in the state it is asked for: in
// its colour, dimmed to 40 % when disabled; a symbol without a picture is an
// empty icon.
TEST(ManagerIcons, IconsDrawTheirSymbolAtTheSizeAndInTheStateAskedFor) {
    const QColor colour = ManagerTheme::cyan();
    const QIcon icon = ManagerIcons::icon("gearshape", colour, 14);
    ASSERT_FALSE(icon.isNull());
    struct Row {
        int size;
        QIcon::Mode mode;
        int alpha;  // the most opaque pixel, about
    };
    for (const Row& row : {Row{14, QIcon::Normal, 255}, Row{28, QIcon::Normal, 255}, Row{14, QIcon::Disabled, 102},
                           Row{28, QIcon::Disabled, 102}, Row{14, QIcon::Active, 255}}) {
        const QPixmap pixmap = icon.pixmap(QSize(row.size, row.size), 1.0, row.mode);
        ASSERT_EQ(pixmap.size(), QSize(row.size, row.size)) << row.size;
        const Ink ink = inkOf(pixmap, colour);
        EXPECT_NEAR(ink.maximumAlpha, row.alpha, 3) << row.size << " " << row.mode;
        EXPECT_TRUE(ink.oneColour) << row.size << " " << row.mode;
    }
    EXPECT_TRUE(ManagerIcons::icon("no.such.symbol", colour, 14).isNull());
    EXPECT_TRUE(ManagerIcons::pixmap("no.such.symbol", colour, 14).isNull());
}

// A symbol is drawn from its picture once per size and colour; drawing it
// again (every paint of a tab does) hands back the same pixmap.
TEST(ManagerIcons, EachSizeAndColourIsDrawnOnce) {
    const QPixmap first = ManagerIcons::pixmap("chevron.right", Qt::white, 16, 2.0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(32, 32));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    EXPECT_EQ(ManagerIcons::pixmap("chevron.right", Qt::white, 16, 2.0).cacheKey(), first.cacheKey());
    for (const QPixmap& other : {ManagerIcons::pixmap("chevron.right", Qt::red, 16, 2.0),
                                 ManagerIcons::pixmap("chevron.right", Qt::white, 16, 1.0),
                                 ManagerIcons::pixmap("chevron.right", Qt::white, 14, 2.0),
                                 ManagerIcons::pixmap("chevron.left", Qt::white, 16, 2.0)})
        EXPECT_NE(other.cacheKey(), first.cacheKey());
}

}  // namespace
