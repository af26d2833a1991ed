/*
 * Turns PNG bytes into an image of bounded size and paints images fitted into a rectangle. load
 * finds a product's bytes and hands them to read, which checks the claimed size, decodes and then
 * shrinks; a failure at any of these steps gives a null image, which paintFitted skips.
 */
#include "catalog/views/CatalogPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include "catalog/CatalogArtwork.h"

namespace CatalogPicture {

QImage read(std::span<const std::uint8_t> data) {
    // The bytes are not copied, so data must stay valid until the decoding below is done.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "png");
    // Keeps the reader to the PNG format named above instead of choosing a decoder from the
    // content.
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocationLimitMegabytes);
    // The size comes from the header alone; a picture claiming more pixels
    // than any card could show is refused before it is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maximumSide || size.height() > maximumSide) return {};
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A picture of 4800 by 3000 becomes 2400 by 1500; smaller ones are not enlarged.
    if (image.width() > keptSide || image.height() > keptSide)
        image = image.scaled(keptSide, keptSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage load(std::string_view productID, const platform::Bundle& bundle) {
    auto data = CatalogArtwork::pictureData(productID, bundle);
    if (!data) return {};
    return read(*data);
}

void paintFitted(QPainter& painter, const QImage& image, const QRectF& area) {
    if (image.isNull() || area.isEmpty()) return;
    // An image of 1200 by 600 in an area of 300 by 300 is drawn 300 by 150, with 75 free above and
    // below.
    QSizeF size = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(area.center());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

}  // namespace CatalogPicture
