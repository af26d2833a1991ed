/*
 * Does the colour arithmetic and pixel searches behind the screen checks, cutting each searched
 * area to the image before reading it.
 */
#include "support/screens/Colors.h"

#include <cstdlib>

namespace test_support {

// The result is opaque. White at 40 % over black gives 1 * 0.4 + 0 * 0.6 = 0.4 in each channel,
// about 102 of 255.
QColor over(const QColor& color, const QColor& below) {
    const double a = color.alphaF();
    auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(color.redF(), below.redF())),
                            static_cast<float>(mix(color.greenF(), below.greenF())),
                            static_cast<float>(mix(color.blueF(), below.blueF())));
}

// Runs from 0 to 765 and ignores opacity.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

bool shows(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (distance(image.pixelColor(x, y), color) <= tolerance) return true;
    return false;
}

// Lightness is the middle between the strongest and weakest channel, so pure red counts only half
// as light as white. Black comes back for an area outside the image.
QColor brightest(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    QColor result(Qt::black);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixelColor(x, y).lightness() > result.lightness()) result = image.pixelColor(x, y);
    return result;
}

}  // namespace test_support
