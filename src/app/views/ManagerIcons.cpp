#include "app/views/ManagerIcons.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <string>

#include "app/views/ManagerTheme.h"

namespace ManagerIcons {

namespace {

QString resourcePath(std::string_view symbol) {
    return QStringLiteral(":/icons/") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
           QStringLiteral(".svg");
}

QPixmap render(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio) {
    if (!has(symbol)) return {};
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

// Draws the symbol only when a button first paints it, at the size and
// for the state it is painted in (the normal colour, or faded when
// disabled), instead of drawing every size and state when the button is
// made: a window opens without drawing icons it does not show yet.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(std::string symbol, const QColor& color, int size)
        : symbol_(std::move(symbol)), color_(color), size_(size) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        const QColor color = mode == QIcon::Disabled ? ManagerTheme::disabled(color_) : color_;
        return ManagerIcons::pixmap(symbol_, color, side, 1.0);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), image);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(size_, size_), QSize(2 * size_, 2 * size_)};
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("ManagerSymbol"); }

private:
    std::string symbol_;
    QColor color_;
    int size_;
};

}  // namespace

bool has(std::string_view symbol) { return !symbol.empty() && QFile::exists(resourcePath(symbol)); }

QPixmap pixmap(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio) {
    if (symbol.empty() || size <= 0) return {};
    // Symbols are drawn again on every paint of a tab or a picture badge;
    // each size and colour is drawn from its SVG once.
    const QString key = QStringLiteral("ManagerSymbol/%1/%2/%3/%4")
                            .arg(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())))
                            .arg(color.rgba(), 0, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = render(symbol, color, size, devicePixelRatio);
    if (!cached.isNull()) QPixmapCache::insert(key, cached);
    return cached;
}

QIcon icon(std::string_view symbol, const QColor& color, int size) {
    if (!has(symbol) || size <= 0) return {};
    return QIcon(new SymbolIconEngine(std::string(symbol), color, size));
}

}  // namespace ManagerIcons
