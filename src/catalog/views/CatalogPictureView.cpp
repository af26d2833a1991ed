/*
 * Keeps an image and fits it into the whole widget on each paint, so resizing needs no rescaled
 * copy, and a null image paints nothing.
 */
#include "catalog/views/CatalogPictureView.h"

#include <QPainter>

#include "catalog/views/CatalogPicture.h"

CatalogPictureView::CatalogPictureView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CatalogPictureView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CatalogPictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CatalogPicture::paintFitted(painter, image_, QRectF(rect()));
}
