/*
 * Creates the page's widgets once in the constructor; later calls change only their texts,
 * visibility and cards. Signals of the online catalog model and a change of series mode run
 * rebuild, which redoes the header, the cards and the stale notice from the current state. A
 * language change runs retranslate, which sets the fixed texts and ends in rebuild. Width changes
 * go through setContentWidth and touch only picture heights and grid positions. Both paths meet in
 * layoutGrid, which places whatever cards_ holds.
 */
#include "catalog/views/ManagerCatalogPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerProgressSpinner.h"
#include "app/views/ManagerSymbolButton.h"
#include "app/views/ManagerTheme.h"
#include "catalog/ManagerCatalogLayout.h"
#include "catalog/ManagerCatalogListings.h"
#include "catalog/ManagerOnlineCatalogModel.h"
#include "catalog/views/CatalogProductCard.h"

namespace {

constexpr int symbolSize = 14;

// The label has no parent yet; it gets one, and with it an owner, once its layout belongs to a
// widget.
QLabel* plainLabel(const char* objectName, const QFont& font) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

// Mouse events pass through the label, so a click on the symbol reaches the button it lies on.
QLabel* symbolLabel(std::string_view symbol) {
    auto* label = new QLabel;
    label->setPixmap(ManagerIcons::pixmap(symbol, ManagerTheme::actionText(), symbolSize));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// Both models are held by reference and must outlive the page.
ManagerCatalogPage::ManagerCatalogPage(std::optional<Catalog> catalog, ManagerOnlineCatalogModel& onlineCatalog,
                                       ManagerLanguageModel& language, platform::Bundle bundle,
                                       ManagerCatalogPageSetup setup, QWidget* parent)
    : QWidget(parent),
      catalog_(std::move(catalog)),
      onlineCatalog_(onlineCatalog),
      language_(language),
      bundle_(std::move(bundle)),
      setup_(std::move(setup)) {
    setObjectName(QStringLiteral("catalogPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(24);

    // Header row: title and status, then the busy spinner and the refresh.
    auto* header = new QHBoxLayout;
    header->setSpacing(20);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    title_ = plainLabel("catalogTitle", ManagerTheme::systemFont(26, QFont::DemiBold));
    title_->setWordWrap(true);
    heading->addWidget(title_);
    status_ = plainLabel("catalogStatus", ManagerTheme::systemFont(12));
    status_->setWordWrap(true);
    setTextColor(*status_, ManagerTheme::secondaryText());
    heading->addWidget(status_);
    // The title column takes the room up to the controls, so the status
    // line wraps only when it must.
    header->addLayout(heading, 1);
    busy_ = new ManagerProgressSpinner(16);
    busy_->setObjectName(QStringLiteral("catalogBusy"));
    header->addWidget(busy_, 0, Qt::AlignTop);
    refreshButton_ = new ManagerSymbolButton("arrow.clockwise", symbolSize);
    refreshButton_->setObjectName(QStringLiteral("refreshCatalogButton"));
    connect(refreshButton_, &QPushButton::clicked, this, [this] { onlineCatalog_.refresh(); });
    header->addWidget(refreshButton_, 0, Qt::AlignTop);
    page->addLayout(header);

    backButton_ = new ManagerSymbolButton("chevron.left", symbolSize);
    backButton_->setObjectName(QStringLiteral("backToCatalogButton"));
    connect(backButton_, &QPushButton::clicked, this, [this] { setSeriesOpen(false); });
    page->addWidget(backButton_, 0, Qt::AlignLeft);

    staleNotice_ = plainLabel("staleNotice", ManagerTheme::font(ManagerTheme::TextStyle::caption));
    setTextColor(*staleNotice_, ManagerTheme::orange());
    page->addWidget(staleNotice_);

    unavailable_ = plainLabel("catalogUnavailable", ManagerTheme::font(ManagerTheme::TextStyle::body));
    page->addWidget(unavailable_);

    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("catalogGrid"));
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(static_cast<int>(ManagerCatalogLayout::spacing));
    gridLayout_->setVerticalSpacing(24);
    page->addWidget(grid_);

    seriesButton_ = makeSeriesButton();
    page->addWidget(seriesButton_);

    staleTimer_.setTimerType(Qt::CoarseTimer);
    connect(&staleTimer_, &QTimer::timeout, this, &ManagerCatalogPage::evaluateStaleNotice);

    connect(&onlineCatalog_, &ManagerOnlineCatalogModel::snapshotChanged, this, &ManagerCatalogPage::rebuild);
    connect(&onlineCatalog_, &ManagerOnlineCatalogModel::busyChanged, this, &ManagerCatalogPage::rebuild);
    connect(&onlineCatalog_, &ManagerOnlineCatalogModel::statusChanged, this, &ManagerCatalogPage::rebuild);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerCatalogPage::retranslate);

    // Sets columns_ and imageHeight_ before retranslate, whose rebuild creates the first cards
    // with that height.
    setContentWidth(0);
    retranslate();
}

ManagerCatalogPage::~ManagerCatalogPage() = default;

QPushButton* ManagerCatalogPage::makeSeriesButton() {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("seriesButton"));
    auto* row = new QHBoxLayout(button);
    // The action button's own margins, and 8 more around the row.
    row->setContentsMargins(20, 17, 20, 17);
    row->setSpacing(ManagerTheme::symbolTextSpacing);
    const QFont font = ManagerTheme::systemFont(12, QFont::DemiBold);
    row->addWidget(symbolLabel("square.stack.3d.up"), 0, Qt::AlignVCenter);
    seriesLabel_ = plainLabel("seriesLabel", font);
    seriesLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(*seriesLabel_, ManagerTheme::actionText());
    row->addWidget(seriesLabel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    seriesExplore_ = plainLabel("seriesExplore", font);
    seriesExplore_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(*seriesExplore_, ManagerTheme::actionText());
    row->addWidget(seriesExplore_, 0, Qt::AlignVCenter);
    row->addWidget(symbolLabel("chevron.right"), 0, Qt::AlignVCenter);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QPushButton's own size hint counts its text and icon, not a layout placed in it, so the
    // height comes from the row.
    button->setFixedHeight(row->sizeHint().height());
    connect(button, &QPushButton::clicked, this, [this] { setSeriesOpen(true); });
    return button;
}

// The early return ends the round trip: an owner that answers the signal by setting the same mode
// causes neither a second rebuild nor a second signal. The rebuild comes first, so receivers find
// the page already in the new mode.
void ManagerCatalogPage::setSeriesOpen(bool open) {
    if (open == seriesOpen_) return;
    seriesOpen_ = open;
    rebuild();
    emit seriesOpenChanged(open);
}

void ManagerCatalogPage::setContentWidth(int width) {
    contentWidth_ = std::max(width, 0);
    const int columns = ManagerCatalogLayout::count(contentWidth_);
    const double imageHeight = ManagerCatalogLayout::imageHeight(contentWidth_);
    // Existing cards get the new height here; later ones receive it through their Values in
    // showProducts.
    if (imageHeight != imageHeight_) {
        imageHeight_ = imageHeight;
        for (CatalogProductCard* card : cards_) card->setImageHeight(imageHeight_);
    }
    if (columns != columns_) {
        columns_ = columns;
        layoutGrid();
    }
}

void ManagerCatalogPage::retranslate() {
    refreshButton_->setText(language_.text("Atualizar catálogo"));
    refreshButton_->setToolTip(language_.text("Procura novidades no catálogo. Nenhum plugin é instalado."));
    backButton_->setText(language_.text("Voltar ao catálogo"));
    staleNotice_->setText(language_.text("Catálogo salvo desatualizado."));
    unavailable_->setText(language_.text("Catálogo indisponível."));
    seriesLabel_->setText(language_.text("Strenk Series"));
    seriesExplore_->setText(language_.text("Explorar a série"));
    // The visible words sit in child labels and the button's own text is empty, so assistive tools
    // need this name. It reads the labels back and must follow their setText calls.
    seriesButton_->setAccessibleName(seriesLabel_->text() + QStringLiteral(" · ") + seriesExplore_->text());
    rebuild();
}

void ManagerCatalogPage::rebuild() {
    showHeader();
    showProducts();
    showStaleNotice();
}

void ManagerCatalogPage::showHeader() {
    title_->setText(language_.text(seriesOpen_ ? "Strenk Series" : "Encontre seu próximo som."));
    status_->setText(QString::fromStdString(language_.text(onlineCatalog_.status())));
    busy_->setVisible(onlineCatalog_.busy());
    refreshButton_->setEnabled(!onlineCatalog_.busy() && onlineCatalog_.configured());
    backButton_->setVisible(seriesOpen_);
}

void ManagerCatalogPage::showProducts() {
    const auto& snapshot = onlineCatalog_.snapshot();
    // Either source is enough for a grid. A catalog that is present but yields no listings gives
    // an empty grid, not the message.
    const bool unavailable = !catalog_ && !snapshot;
    unavailable_->setVisible(unavailable);
    grid_->setVisible(!unavailable);
    const std::string_view origin = setup_.websiteOrigin;
    // The series is grouped here just to learn whether it has a listing, so the button is not
    // offered for an empty one.
    seriesButton_->setVisible(!unavailable && !seriesOpen_ &&
                              !ManagerCatalogListings::groupedCatalog(catalog_, snapshot, true, origin).empty());

    const std::vector<CatalogListing> listings =
        ManagerCatalogListings::groupedCatalog(catalog_, snapshot, seriesOpen_, origin);
    // A card of the same product is kept, so an open preview stays open.
    std::vector<CatalogProductCard*> previous = std::move(cards_);
    // A moved-from vector has unspecified content, so it is emptied before cards go in again.
    cards_.clear();
    // Matching is by product id. With old cards A, B and listings B, C, the card of B gets new
    // values, C gets a new card, and A stays in previous for removal. cards_ ends up in the order
    // of the listings.
    for (const CatalogListing& listing : listings) {
        CatalogProductCard::Values values{listing.id,     listing.displayName(),  listing.detail, listing.badge,
                                          listing.page,   listing.freeDownload(), imageHeight_};
        auto same = std::find_if(previous.begin(), previous.end(), [&](CatalogProductCard* card) {
            return card && card->values().productID == listing.id;
        });
        // The slot of a reused card becomes null, so the removal loop below spares it and a second
        // listing with the same id gets a card of its own.
        if (same != previous.end()) {
            (*same)->setValues(std::move(values));
            cards_.push_back(*same);
            *same = nullptr;
        } else {
            cards_.push_back(new CatalogProductCard(language_, bundle_, std::move(values), grid_));
        }
    }
    for (CatalogProductCard* gone : previous) {
        if (!gone) continue;
        gridLayout_->removeWidget(gone);
        // deleteLater acts only when control is back in the event loop; hiding keeps the card off
        // the screen until then.
        gone->hide();
        gone->deleteLater();
    }
    layoutGrid();
}

// Empties the layout and places the cards anew. takeAt hands over the layout item, and deleting
// that item leaves its widget alive, so the cards survive.
void ManagerCatalogPage::layoutGrid() {
    while (gridLayout_->count() > 0) delete gridLayout_->takeAt(0);
    // columns_ starts at 0; a minimum of 1 keeps the division and remainder below defined.
    const int columns = std::max(columns_, 1);
    // QGridLayout keeps the settings of columns no longer in use, so going from 3 to 2 must reset
    // the third, or its stretch would still claim width.
    for (int column = 0; column < 3; ++column) {
        const bool used = column < columns;
        gridLayout_->setColumnStretch(column, used ? 1 : 0);
        gridLayout_->setColumnMinimumWidth(column, used ? 10 : 0);
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const int index = static_cast<int>(i);
        // Fills row by row: with 2 columns, index 3 goes to row 1, column 1.
        gridLayout_->addWidget(cards_[i], index / columns, index % columns, Qt::AlignTop);
        cards_[i]->show();
    }
}

// The timer repeats, so the notice can appear once the expiry passes even if no model signal
// comes.
void ManagerCatalogPage::showStaleNotice() {
    if (onlineCatalog_.snapshot()) {
        // The period counts from the latest rebuild.
        staleTimer_.start(setup_.staleCheckPeriod);
    } else {
        staleTimer_.stop();
    }
    evaluateStaleNotice();
}

void ManagerCatalogPage::evaluateStaleNotice() {
    const auto& snapshot = onlineCatalog_.snapshot();
    // The second of expiry already counts as expired: with expiresAt 1000 the notice is hidden at
    // 999 and shown at 1000.
    staleNotice_->setVisible(snapshot && setup_.clock() >= snapshot->payload.expiresAt);
}
