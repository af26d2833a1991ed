#pragma once
#include <QDialog>
#include <QImage>
#include <QString>

class CatalogPictureView;
class ManagerLanguageModel;
class QLabel;
class QPushButton;

// The full-size preview of a catalog card's picture: a window-modal sheet
// with the product's name, "Fechar" (also Escape), the picture when there is
// one, and a caption saying that the picture is only an illustration.
class CatalogProductPreview : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{620, 460};
    static constexpr QSize idealSheetSize{850, 650};
    static constexpr QSize maximumSheetSize{1100, 800};

    // The room kept between the sheet and the edges of its window.
    static constexpr int windowMargin = 20;
    // The sheet's size over a window of `window`: the ideal size where the
    // window has room for it, smaller where it has not, never below the
    // minimum.
    static QSize sizeFor(QSize window);

    CatalogProductPreview(const ManagerLanguageModel& language, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setImage(const QImage& image);
    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const ManagerLanguageModel& language_;
    QLabel* name_ = nullptr;
    QPushButton* close_ = nullptr;
    CatalogPictureView* picture_ = nullptr;
    QLabel* caption_ = nullptr;
};
