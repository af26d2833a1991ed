#pragma once
#include <QImage>
#include <QRectF>

#include <cstdint>
#include <span>
#include <string_view>

class QPainter;

namespace platform {
class Bundle;
}

// Reading a card's picture. The pictures are files in the bundle, but a
// damaged or enormous file must cost a placeholder, not the memory of the
// machine: the file is read up to a byte limit, its header is checked against
// a size limit before any pixel is decoded, and the decoder itself may not
// allocate more than a fixed amount.
namespace CatalogPicture {

// Largest width or height accepted, in pixels.
inline constexpr int maximumSide = 8192;
// Largest allocation the decoder may make, in megabytes.
inline constexpr int allocationLimitMegabytes = 256;
// Pictures larger than this on their longer side are scaled down once read:
// no card or preview draws them larger.
inline constexpr int keptSide = 2400;

// The PNG picture in `data`; a null image when it does not decode within the
// limits.
QImage read(std::span<const std::uint8_t> data);

// The picture of a product from the bundle (CatalogArtwork), or a null image.
QImage load(std::string_view productID, const platform::Bundle& bundle);

// Paints the picture as large as fits in `area` with its aspect ratio kept,
// centred, smoothly scaled.
void paintFitted(QPainter& painter, const QImage& image, const QRectF& area);

}  // namespace CatalogPicture
