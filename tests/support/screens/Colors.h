#pragma once
#include <QColor>
#include <QImage>
#include <QRect>

// Colours as a screen test compares them with what a window paints.
namespace test_support {

// `color`, with its opacity, laid over the opaque `below`.
QColor over(const QColor& color, const QColor& below);

// How far apart two colours are: the sum of the differences of their red,
// green and blue (0 to 255 each).
int distance(const QColor& a, const QColor& b);

// Whether some pixel of `area` (the part inside `image`) is within
// `tolerance` of `color`.
bool shows(const QImage& image, const QRect& area, const QColor& color, int tolerance = 12);

// The brightest pixel of `area` (inside `image`): the colour light text on a
// dark ground is drawn in, where its strokes cover whole pixels.
QColor brightest(const QImage& image, const QRect& area);

}  // namespace test_support
