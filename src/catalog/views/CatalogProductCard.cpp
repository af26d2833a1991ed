/*
 * Builds one catalog card and keeps it in step with its values, its picture and the language. The
 * constructor creates the widgets once; afterwards showPicture loads the image for the product,
 * showValues fills in what depends on the values, and retranslate sets the fixed texts and ends in
 * showValues. showPicture must run before showValues, because the latter reads image_ to decide
 * whether the preview link appears. The preview is created on demand, deletes itself on closing,
 * and while it exists receives the same name, image and language changes as the card.
 */
#include "catalog/views/CatalogProductCard.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerLink.h"
#include "app/views/ManagerSymbolButton.h"
#include "app/views/ManagerTheme.h"
#include "catalog/CatalogArtwork.h"
#include "catalog/views/CatalogGradientText.h"
#include "catalog/views/CatalogPicture.h"
#include "catalog/views/CatalogPictureButton.h"
#include "catalog/views/CatalogProductPreview.h"

namespace {

constexpr double cornerRadius = 16;
// Added above and below the picture. It equals the margin that CatalogPictureButton takes off
// again when painting; if only one of them changed, the picture would no longer get a height of
// imageHeight.
constexpr int pictureMargin = 12;

QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, opacity); }


QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Plain text format keeps markup characters in catalog or translated text from being interpreted.
// The label is created without a parent and gets one from the layout it is added to.
QLabel* textLabel(const char* objectName, const QFont& font, const QColor& color, bool wrap) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The links and the preview button of the action row: cyan, semibold,
// 12 pixels, without button chrome.
void actionRowLook(ManagerLink& link) {
    // Setting a style sheet replaces the previous one, so the rule is appended to the sheet the
    // link already has.
    link.setStyleSheet(link.styleSheet() + QStringLiteral("QPushButton { font-size: 12px; font-weight: 600; }"));
}

QString capsuleStyle(int height) {
    // Half the height as radius makes the ends round: a height of 34 gives a radius of 17. The
    // height must therefore be the one the button is fixed to.
    return QStringLiteral("QPushButton { color: black; background-color: %1; border: none;"
                          " border-radius: %2px; padding: 0px 14px; font-size: 13px; font-weight: 600; }")
        .arg(ManagerTheme::rgba(ManagerTheme::cyan()))
        .arg(height / 2);
}

}  // namespace

// The language model is held by reference and must outlive the card, while the bundle is stored as
// a member of its own.
CatalogProductCard::CatalogProductCard(const ManagerLanguageModel& language, const platform::Bundle& bundle,
                                       Values values, QWidget* parent)
    : QWidget(parent), language_(language), bundle_(bundle), values_(std::move(values)) {
    setObjectName(QStringLiteral("catalogCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    // Picture area: the picture as a button, or the placeholder.
    pictureArea_ = new QWidget;
    pictureArea_->setObjectName(QStringLiteral("pictureArea"));
    auto* area = new QVBoxLayout(pictureArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    pictureButton_ = new CatalogPictureButton;
    pictureButton_->setObjectName(QStringLiteral("pictureButton"));
    // The picture and the "Ver interface" link both go through setExpanded, so they open the same
    // single preview.
    connect(pictureButton_, &QAbstractButton::clicked, this, [this] { setExpanded(true); });
    area->addWidget(pictureButton_);
    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("picturePlaceholder"));
    auto* placeholder = new QVBoxLayout(placeholder_);
    placeholder->setSpacing(12);
    placeholder->addStretch(1);
    auto* waveform = new QLabel;
    waveform->setObjectName(QStringLiteral("placeholderSymbol"));
    waveform->setAlignment(Qt::AlignCenter);
    waveform->setPixmap(ManagerIcons::pixmap("waveform", ManagerTheme::cyan(), 42, devicePixelRatioF()));
    placeholder->addWidget(waveform);
    placeholderText_ = textLabel("placeholderText", ManagerTheme::font(ManagerTheme::TextStyle::caption),
                                 ManagerTheme::secondaryText(), false);
    placeholderText_->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(placeholderText_);
    placeholder->addStretch(1);
    area->addWidget(placeholder_);
    stack->addWidget(pictureArea_);

    // Details.
    auto* details = new QVBoxLayout;
    details->setContentsMargins(20, 0, 20, 20);
    details->setSpacing(10);

    auto* capsule = new ManagerSymbolButton("arrow.down.circle.fill", 14);
    capsule->setSymbolColour(Qt::black);
    freeDownloadButton_ = capsule;
    freeDownloadButton_->setObjectName(QStringLiteral("freeDownloadButton"));
    freeDownloadButton_->setCursor(Qt::PointingHandCursor);
    freeDownloadButton_->setFont(ManagerTheme::font(ManagerTheme::TextStyle::headline));
    // The height follows the font, with 8 pixels above and 8 below the line, and is passed on to
    // the style for the radius.
    const int capsuleHeight = QFontMetrics(freeDownloadButton_->font()).height() + 16;
    freeDownloadButton_->setFixedHeight(capsuleHeight);
    freeDownloadButton_->setStyleSheet(capsuleStyle(capsuleHeight));
    // The address is asked for at the click and not stored, so it is the one the language model
    // gives at that moment.
    connect(freeDownloadButton_, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(fromUtf8(language_.library()))); });
    details->addWidget(freeDownloadButton_, 0, Qt::AlignLeft);

    QFont badgeFont = ManagerTheme::systemFont(10, QFont::DemiBold);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    badge_ = textLabel("badge", badgeFont, ManagerTheme::cyan(), false);
    // Badges are capitals, and at this size the accents over capitals
    // ("CATÁLOGO", "EM PREPARAÇÃO") rise above the font's ascent, where a
    // label clips its text: the label is made that much taller, with the
    // text at its bottom.
    const QFontMetrics badgeMetrics(badgeFont);
    // The top of the bounding rectangle is negative above the baseline. With a top of -12 and an
    // ascent of 10 the rise is 2 pixels; a negative rise, where the accents fit, is taken as 0
    // below.
    const int accentRise = -badgeMetrics.boundingRect(QStringLiteral("ÁÃÂÉÊÍÓÕÔÚ")).top() - badgeMetrics.ascent();
    badge_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    badge_->setMinimumHeight(badgeMetrics.height() + std::max(accentRise, 0));
    details->addWidget(badge_);

    name_ = new CatalogGradientText(ManagerTheme::cyan(), ManagerTheme::magenta());
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(ManagerTheme::systemFont(24, QFont::Bold));
    details->addWidget(name_);

    description_ = textLabel("description", ManagerTheme::systemFont(14), ManagerTheme::cardDescription(), true);
    details->addWidget(description_);
    subtitle_ = textLabel("subtitle", ManagerTheme::systemFont(12), ManagerTheme::cardDetail(), true);
    details->addWidget(subtitle_);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(8);
    viewInterfaceButton_ = new ManagerLink;
    viewInterfaceButton_->setObjectName(QStringLiteral("viewInterfaceButton"));
    actionRowLook(*viewInterfaceButton_);
    connect(viewInterfaceButton_, &QPushButton::clicked, this, [this] { setExpanded(true); });
    actions->addWidget(viewInterfaceButton_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    pageLink_ = new ManagerLink;
    pageLink_->setObjectName(QStringLiteral("pageLink"));
    actionRowLook(*pageLink_);
    actions->addWidget(pageLink_, 0, Qt::AlignVCenter);
    details->addLayout(actions);

    // The widgets added to details become children of the card here, when the layout is joined to
    // one that belongs to it.
    stack->addLayout(details);

    connect(&language_, &ManagerLanguageModel::languageChanged, this, &CatalogProductCard::retranslate);
    // The picture first: retranslate ends in showValues, which needs to know whether there is an
    // image.
    showPicture();
    retranslate();
}

CatalogProductCard::~CatalogProductCard() = default;

void CatalogProductCard::setValues(Values values) {
    if (values == values_) return;
    // Compared before the move below overwrites the old values. Reading and decoding the picture
    // is the costly part, so a change of texts or height alone does not repeat it.
    const bool otherProduct = values.productID != values_.productID;
    values_ = std::move(values);
    if (otherProduct) showPicture();
    showValues();
}

// Changes the height alone, without setting the texts again. The new height is stored in values_,
// so a later setValues compares against it.
void CatalogProductCard::setImageHeight(double height) {
    if (height == values_.imageHeight) return;
    values_.imageHeight = height;
    pictureArea_->setFixedHeight(pictureAreaHeight());
}

// The default height of 288 gives 288 + 2 * 12 = 312 pixels.
int CatalogProductCard::pictureAreaHeight() const {
    // The picture with its margin; the placeholder keeps the same height.
    return static_cast<int>(std::lround(values_.imageHeight)) + 2 * pictureMargin;
}

// Exactly one of the button and the placeholder is visible, depending on whether an image was
// loaded. An open preview is given the new image too, and the repaint is needed because the band's
// darkness depends on image_.
void CatalogProductCard::showPicture() {
    image_ = CatalogPicture::load(values_.productID, bundle_);
    pictureButton_->setImage(image_);
    pictureButton_->setVisible(!image_.isNull());
    placeholder_->setVisible(image_.isNull());
    if (preview_) preview_->setImage(image_);
    update();
}

// Applies everything that depends on the values and can be repeated at will. The badge and the
// subtitle pass through the language model; the product name is shown as it is.
void CatalogProductCard::showValues() {
    const QString name = fromUtf8(values_.name);
    pictureArea_->setFixedHeight(pictureAreaHeight());
    pictureButton_->setAccessibleName(language_.text(QStringLiteral("Ampliar interface de ") + name));

    freeDownloadButton_->setVisible(values_.freeDownload);
    // The free-download button and the badge exclude each other, and a free product shows no page
    // link either.
    badge_->setVisible(!values_.freeDownload);
    badge_->setText(fromUtf8(language_.text(values_.badge)));

    name_->setText(name);
    // The description comes from the artwork table by product and not from the values; a product
    // without a row there gets the fallback text.
    auto row = CatalogArtwork::entry(values_.productID);
    description_->setText(fromUtf8(language_.text(row ? row->description : CatalogArtwork::fallbackDescription)));
    subtitle_->setText(fromUtf8(language_.text(values_.subtitle)));

    viewInterfaceButton_->setVisible(!image_.isNull());
    const bool pageShown = !values_.freeDownload && values_.page.has_value();
    pageLink_->setVisible(pageShown);
    // A hidden link is given an empty URL, so it does not keep the page of an earlier product.
    pageLink_->setUrl(pageShown ? QUrl(fromUtf8(*values_.page)) : QUrl());

    if (preview_) preview_->setName(name);
}

void CatalogProductCard::retranslate() {
    pictureButton_->setToolTip(language_.text("Ampliar interface"));
    placeholderText_->setText(language_.text("Interface em breve"));
    freeDownloadButton_->setText(language_.text("Baixe grátis"));
    freeDownloadButton_->setToolTip(language_.text("Resgate o plugin gratuito na sua biblioteca."));
    viewInterfaceButton_->setText(language_.text("Ver interface"));
    pageLink_->setText(language_.text("Conhecer o plugin ↗"));
    pageLink_->setToolTip(language_.text("Abrir a página deste plugin no site Orvanta"));
    if (preview_) preview_->retranslate();
    // Badge, description, subtitle and the button's accessible name are translated as well, so
    // they are set again for the new language.
    showValues();
}

CatalogProductPreview* CatalogProductCard::preview() const { return preview_; }

// A preview that exists but is not visible counts as closed.
bool CatalogProductCard::expanded() const { return preview_ && preview_->isVisible(); }

// Does nothing when the state is already the one asked for. Closing therefore finds a preview that
// exists, since expanded() was true.
void CatalogProductCard::setExpanded(bool expanded) {
    if (expanded == this->expanded()) return;
    if (!expanded) {
        // Takes the same way out as the preview's own close button and Escape.
        preview_->reject();
        return;
    }
    if (!preview_) {
        preview_ = new CatalogProductPreview(language_, this);
        // The dialog is deleted once closed, and the QPointer then turns null by itself, so the
        // next opening builds a new one.
        preview_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Name and image are set before opening, so the sheet does not appear empty. open() returns at
    // once and does not wait for the sheet to close.
    preview_->setName(fromUtf8(values_.name));
    preview_->setImage(image_);
    preview_->open();
}

void CatalogProductCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, ManagerTheme::cardBackground());

    // The band behind the picture or the placeholder, inside the card's
    // rounded corners.
    painter.save();
    painter.setClipPath(shape);
    // pictureArea_ is a direct child, so its geometry is already in the card's coordinates. The
    // band is darker behind a picture than behind the placeholder.
    painter.fillRect(pictureArea_->geometry(), black(image_.isNull() ? 0.25 : 0.35));
    painter.restore();

    // Drawn after the clip is lifted, which would cut off the outer half of the line, and after
    // the band, which would cover part of it.
    painter.setPen(QPen(ManagerTheme::cardOutline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
