#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "platform/Bundle.h"

class CatalogGradientText;
class CatalogPictureButton;
class CatalogProductPreview;
class ManagerLanguageModel;
class ManagerLink;
class QLabel;
class QPushButton;

// One cell of the catalog grid: a dark rounded card with the product's
// picture (or a placeholder), its badge or the free-download button, its name
// in a cyan-to-magenta gradient, a description, the listing's detail line,
// and the links to the preview and to the product's page.
//
// The page hands it plain values and may hand it new ones on every rebuild;
// the card keeps one piece of state, whether its preview is open, which a
// rebuild with the same product does not close.
class CatalogProductCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultImageHeight = 288;

    struct Values {
        std::string productID;
        std::string name;
        std::string subtitle;
        std::string badge;
        std::optional<std::string> page;
        bool freeDownload = false;
        double imageHeight = defaultImageHeight;
        bool operator==(const Values&) const = default;
    };

    // `bundle` is where the pictures are looked up.
    CatalogProductCard(const ManagerLanguageModel& language, const platform::Bundle& bundle, Values values,
                       QWidget* parent = nullptr);
    ~CatalogProductCard() override;

    const Values& values() const { return values_; }
    // New values; the picture is read again only for another product.
    void setValues(Values values);
    void setImageHeight(double height);

    const QImage& image() const { return image_; }

    // Whether the preview is open.
    bool expanded() const;
    void setExpanded(bool expanded);
    CatalogProductPreview* preview() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Fixed texts; the card follows the language model by itself.
    void retranslate();
    void showValues();
    void showPicture();
    int pictureAreaHeight() const;

    const ManagerLanguageModel& language_;
    platform::Bundle bundle_;
    Values values_;
    QImage image_;

    QWidget* pictureArea_ = nullptr;
    CatalogPictureButton* pictureButton_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QPushButton* freeDownloadButton_ = nullptr;
    QLabel* badge_ = nullptr;
    CatalogGradientText* name_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ManagerLink* viewInterfaceButton_ = nullptr;
    ManagerLink* pageLink_ = nullptr;
    QPointer<CatalogProductPreview> preview_;
};
