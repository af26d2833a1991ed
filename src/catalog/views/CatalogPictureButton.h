#pragma once
#include <QAbstractButton>
#include <QImage>

// The picture area of a catalog card that has a picture: the picture scaled
// to fit inside 12 pixels of margin, and a zoom badge in its bottom-trailing
// corner. Pressing it opens the card's preview. It has no button chrome; the
// card paints the dark band behind it.
class CatalogPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CatalogPictureButton(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
