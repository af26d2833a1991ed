#pragma once
#include <QImage>
#include <QWidget>

// A picture scaled to fit all the room it is given, centred; used by the
// preview of a catalog card.
class CatalogPictureView : public QWidget {
    Q_OBJECT
public:
    explicit CatalogPictureView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
