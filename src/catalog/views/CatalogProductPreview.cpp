/*
 * Shows a product's picture in a window-modal sheet sized to the window it belongs to. The
 * constructor lays out the widgets and sets the translated texts; the owner supplies name and
 * image through the setters, before or while the sheet is open. On each show the sheet takes its
 * size from sizeFor, so it follows a window resized since the last time.
 */
#include "catalog/views/CatalogProductPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "catalog/views/CatalogPictureView.h"

CatalogProductPreview::CatalogProductPreview(const ManagerLanguageModel& language, QWidget* parent)
    : QDialog(parent), language_(language) {
    setObjectName(QStringLiteral("catalogPreview"));
    setWindowModality(Qt::WindowModal);
    ManagerTheme::apply(*this);
    setMinimumSize(minimumSheetSize);
    setMaximumSize(maximumSheetSize);
    resize(idealSheetSize);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    name_ = new QLabel;
    name_->setObjectName(QStringLiteral("previewName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(ManagerTheme::font(ManagerTheme::TextStyle::headline));
    row->addWidget(name_);
    row->addStretch(1);
    close_ = new QPushButton;
    close_->setObjectName(QStringLiteral("previewCloseButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then close the
    // sheet.
    close_->setAutoDefault(false);
    // Escape reaches the dialog's own reject(), as "Fechar" does.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_);
    stack->addLayout(row);

    picture_ = new CatalogPictureView;
    picture_->setObjectName(QStringLiteral("previewPicture"));
    // Hidden until setImage brings an image that is not null.
    picture_->hide();
    stack->addWidget(picture_, 1);
    // Has no share while the picture is visible with its stretch of 1; when the picture is hidden,
    // this takes the spare height and keeps the caption at the bottom.
    stack->addStretch(0);

    caption_ = new QLabel;
    caption_->setObjectName(QStringLiteral("previewCaption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setWordWrap(true);
    caption_->setFont(ManagerTheme::font(ManagerTheme::TextStyle::caption));
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, ManagerTheme::secondaryText());
    caption_->setPalette(palette);
    stack->addWidget(caption_);

    retranslate();
}

// A window of 800 by 600 leaves 760 by 560, which is used as it is. One of 600 by 400 leaves 560
// by 360 and is raised to 620 by 460, larger than the window: the minimum is applied last and
// wins.
QSize CatalogProductPreview::sizeFor(QSize window) {
    const QSize room = window - QSize(2 * windowMargin, 2 * windowMargin);
    return idealSheetSize.boundedTo(room).expandedTo(minimumSheetSize);
}

void CatalogProductPreview::showEvent(QShowEvent* event) {
    // Measures the top-level window and not the parent itself, which may be a single card. Without
    // a parent the size stays as it was.
    if (QWidget* owner = parentWidget()) resize(sizeFor(owner->window()->size()));
    QDialog::showEvent(event);
}

void CatalogProductPreview::setName(const QString& name) {
    name_->setText(name);
    setWindowTitle(name);
}

void CatalogProductPreview::setImage(const QImage& image) {
    picture_->setImage(image);
    picture_->setVisible(!image.isNull());
}

// Covers only the fixed texts. The sheet does not listen to the language model, so its owner has
// to call this after a change.
void CatalogProductPreview::retranslate() {
    close_->setText(language_.text("Fechar"));
    caption_->setText(language_.text("Prévia da interface · imagem ilustrativa, não interativa"));
}
