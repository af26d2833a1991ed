#include "app/views/ManagerIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "app/views/ManagerTheme.h"

namespace ManagerIcons {

namespace {

QString resourcePath(std::string_view symbol) {
    return QStringLiteral(":/icons/") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
           QStringLiteral(".svg");
}

}  // namespace

bool has(std::string_view symbol) { return !symbol.empty() && QFile::exists(resourcePath(symbol)); }

QPixmap pixmap(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio) {
    if (!has(symbol) || size <= 0) return {};
    QSvgRenderer renderer(resourcePath(symbol));
    if (!renderer.isValid()) return {};
    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The pictures are drawn in one colour; take their shape and paint
        // it in the colour of the text they stand beside.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(std::string_view symbol, const QColor& color, int size) {
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap normal = pixmap(symbol, color, size, ratio);
        if (normal.isNull()) return {};
        QColor dimmed = color;
        dimmed.setAlphaF(static_cast<float>(color.alphaF() * ManagerTheme::disabledOpacity));
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(pixmap(symbol, dimmed, size, ratio), QIcon::Disabled);
    }
    return result;
}

}  // namespace ManagerIcons
