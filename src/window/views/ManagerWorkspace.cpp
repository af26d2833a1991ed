/*
 * Builds the window's frame as one vertical stack and keeps its scroll bar, tabs and width signal
 * in step afterwards. A tab's click and the caller both go through setSelection, which marks the
 * tabs and emits selectionChanged; choosing what to show for a section is left to the caller, who
 * hands it to setContent. Resizes of the scroll area and its viewport pass through eventFilter,
 * which places the floating bar and reports a new content width. The area's own bar stays hidden
 * but remains the real scroll position, tied to the floating one in both directions.
 */
#include "window/views/ManagerWorkspace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerDivider.h"
#include "app/views/ManagerTheme.h"
#include "platform/Bundle.h"
#include "window/views/ManagerSectionTab.h"

namespace {

// Serves both the column's margins and contentWidth, so the width told to the pages matches the
// room they get.
constexpr int contentPadding = 24;
// The floating scroll bar: narrower than the padding it floats over, and
// kept off the window's edge.
constexpr int scrollBarWidth = 10;
// The bar takes 10 + 3 = 13 of the 24 pixels of padding, which leaves 11 between it and the
// content.
constexpr int scrollBarInset = 3;

// A bundle picture, or a null pixmap when there is none.
QPixmap bundleImage(const platform::Bundle& bundle, const char* name) {
    return QPixmap(QString::fromStdString(bundle.resource(std::string(name) + ".png")));
}

// The picture keeps its proportions inside the fixed frame, and the alignment decides where the
// leftover goes: 412 by 100 in a 206 by 54 frame becomes 206 by 50. Callers test for a null pixmap
// first.
QLabel* imageLabel(const QPixmap& image, QSize frame, Qt::Alignment alignment, const QString& accessibleName,
                   const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setPixmap(image.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setFixedSize(frame);
    label->setAlignment(alignment);
    label->setAccessibleName(accessibleName);
    return label;
}

// The column that holds the content in the scroll area: its height for a
// width is what the content needs at that width, and its minimum height
// when nothing in it depends on the width.
class ContentColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    // True even when nothing wraps, so that the scroll area asks for a height. The host's vertical
    // policy is Ignored, and without this its needed height would not count and long content could
    // not be scrolled.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The base class answers -1 when no item depends on the width, hence the minimum height in
        // that case.
        return QVBoxLayout::hasHeightForWidth() ? QVBoxLayout::heightForWidth(width) : minimumSize().height();
    }
};

// The result's opacity is that of both layers together, and each channel is weighted by its
// layer's share of it. With both at 0.5, a = 0.5 + 0.5 * 0.5 = 0.75; a channel of 1 above 0 gives
// 0.5 / 0.75, about 0.67.
QColor blend(const QColor& below, const QColor& above) {
    // One colour laid over another, both with their opacity.
    const double a = above.alphaF() + below.alphaF() * (1 - above.alphaF());
    // Two fully transparent colours would otherwise divide by zero below.
    if (a <= 0) return QColor(Qt::transparent);
    auto channel = [&](double lower, double upper) {
        return (upper * above.alphaF() + lower * below.alphaF() * (1 - above.alphaF())) / a;
    };
    return QColor::fromRgbF(static_cast<float>(channel(below.redF(), above.redF())),
                            static_cast<float>(channel(below.greenF(), above.greenF())),
                            static_cast<float>(channel(below.blueF(), above.blueF())), static_cast<float>(a));
}

}  // namespace

ManagerWorkspace::ManagerWorkspace(ManagerLanguageModel& language, const platform::Bundle& bundle, QWidget* parent)
    : QWidget(parent), language_(language) {
    setObjectName(QStringLiteral("workspace"));
    ManagerTheme::apply(*this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 18, 24, 18);
    header->setSpacing(12);
    const QPixmap logo = bundleImage(bundle, "Logo-Orvanta-Transparente");
    // The divider belongs to the logo: without the picture both are left out and the header begins
    // with the title.
    if (!logo.isNull()) {
        header->addWidget(imageLabel(logo, QSize(90, 50), Qt::AlignCenter, QStringLiteral("Orvanta"),
                                     QStringLiteral("headerLogo")));
        auto* divider = new ManagerDivider(Qt::Vertical, ManagerTheme::separator());
        divider->setFixedHeight(32);
        divider->setObjectName(QStringLiteral("headerLogoDivider"));
        header->addWidget(divider);
    }
    const QPixmap title = bundleImage(bundle, "PluginsManager-Header");
    if (!title.isNull()) {
        header->addWidget(imageLabel(title, QSize(206, 54), Qt::AlignLeft | Qt::AlignVCenter,
                                     QStringLiteral("Plugins Manager"), QStringLiteral("headerTitleImage")));
    } else {
        auto* text = new QLabel(QStringLiteral("Plugins Manager"));
        text->setObjectName(QStringLiteral("headerTitle"));
        text->setTextFormat(Qt::PlainText);
        text->setFont(ManagerTheme::systemFont(25, QFont::DemiBold));
        header->addWidget(text);
    }
    header->addSpacing(16);
    header->addStretch(1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(12);
    header->addLayout(actions_);
    stack->addLayout(header);

    // Section tabs.
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(24, 0, 24, 16);
    tabs->setSpacing(10);
    for (ManagerSection section : ManagerSection::allCases) {
        auto* tab = new ManagerSectionTab(section);
        // A click on the tab already selected also runs setSelection, which marks it again but
        // emits nothing.
        connect(tab, &QAbstractButton::clicked, this, [this, section] { setSelection(section); });
        tabs->addWidget(tab);
        tabs_.push_back(tab);
    }
    tabs->addStretch(1);
    stack->addLayout(tabs);

    auto* tabsDivider = new ManagerDivider(Qt::Horizontal,
                                           blend(ManagerTheme::separator(), ManagerTheme::dividerOverlay()));
    tabsDivider->setObjectName(QStringLiteral("tabsDivider"));
    stack->addWidget(tabsDivider);

    // Content.
    scrollArea_ = new QScrollArea;
    scrollArea_->setObjectName(QStringLiteral("contentScrollArea"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar would take its width from the viewport as it
    // appears and change the content's width; it stays hidden (it still
    // takes the wheel and the keys) and a bar of the same range floats over
    // the right padding instead.
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setBackgroundRole(QPalette::Window);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->installEventFilter(this);
    scrollArea_->viewport()->installEventFilter(this);
    // A child of the area and not of the scrolled host, so it stays in place while the content
    // moves.
    overlayBar_ = new QScrollBar(Qt::Vertical, scrollArea_);
    overlayBar_->setObjectName(QStringLiteral("contentScrollBar"));
    QScrollBar* areaBar = scrollArea_->verticalScrollBar();
    // The floating bar needs the new range before any value in it arrives. With a stale maximum of
    // 99, a value of 400 would be clamped to 99 and sent back, moving the content.
    connect(areaBar, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        overlayBar_->setRange(minimum, maximum);
        placeScrollBar();
    });
    // The two connections form a loop that ends by itself, because setValue emits nothing when the
    // value is unchanged.
    connect(areaBar, &QScrollBar::valueChanged, overlayBar_, &QScrollBar::setValue);
    connect(overlayBar_, &QScrollBar::valueChanged, areaBar, &QScrollBar::setValue);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("contentHost"));
    host->setAutoFillBackground(false);
    // The area would make the content at least as tall as its minimum
    // height, and content that wraps is tallest at its narrowest: the
    // minimum counts lines that never show and leaves a scroll range past
    // the content's end. The column's height for the actual width alone
    // decides.
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    contentLayout_ = new ContentColumn(host);
    contentLayout_->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    contentLayout_->setSpacing(0);
    // Takes the spare height below the content; setContent inserts at index 0 to stay ahead of it.
    contentLayout_->addStretch(1);
    scrollArea_->setWidget(host);
    stack->addWidget(scrollArea_, 1);

    auto* footerDivider = new ManagerDivider(Qt::Horizontal, ManagerTheme::separator());
    footerDivider->setObjectName(QStringLiteral("footerDivider"));
    stack->addWidget(footerDivider);

    // Footer.
    footer_ = new QHBoxLayout;
    footer_->setContentsMargins(24, 12, 24, 12);
    footer_->setSpacing(12);
    footer_->addStretch(1);
    stack->addLayout(footer_);

    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerWorkspace::retranslate);
    retranslate();
    // Only marks the initial tab: the section equals selection_, so no signal goes out.
    setSelection(selection_);
}

// The new section is stored before the signal, so a slot that reads selection() sees it, and one
// that sets the same section again does not start another round.
void ManagerWorkspace::setSelection(ManagerSection section) {
    const bool changed = section != selection_;
    selection_ = section;
    for (ManagerSectionTab* tab : tabs_) tab->setSelected(tab->section() == section);
    if (changed) emit selectionChanged(section);
}

void ManagerWorkspace::addHeaderAction(QWidget* action) { actions_->addWidget(action); }

// Takes over the widget and disposes of the previous one, so the current content must not be
// passed again. Deletion waits for the event loop, which lets a handler of the old content make
// this call without being destroyed under its own feet.
void ManagerWorkspace::setContent(QWidget* content) {
    if (content_ != nullptr) {
        contentLayout_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    contentLayout_->insertWidget(0, content);
}

void ManagerWorkspace::addFooterControl(QWidget* control) { footer_->addWidget(control); }

// 900 gives 852, and 30 gives 0 instead of -18.
int ManagerWorkspace::contentWidth(int availableWidth) { return std::max(availableWidth - 2 * contentPadding, 0); }

int ManagerWorkspace::contentWidth() const { return contentWidth(scrollArea_->width()); }

void ManagerWorkspace::scrollToTop() { scrollArea_->verticalScrollBar()->setValue(0); }

// The steps are copied here because the range connection carries only the minimum and maximum. An
// area of 800 by 500 puts the bar at x = 800 - 10 - 3 = 787, y = 3, with a height of 494.
void ManagerWorkspace::placeScrollBar() {
    QScrollBar* areaBar = scrollArea_->verticalScrollBar();
    overlayBar_->setPageStep(areaBar->pageStep());
    overlayBar_->setSingleStep(areaBar->singleStep());
    overlayBar_->setGeometry(scrollArea_->width() - scrollBarWidth - scrollBarInset, scrollBarInset, scrollBarWidth,
                             std::max(scrollArea_->height() - 2 * scrollBarInset, 0));
    overlayBar_->setVisible(areaBar->maximum() > areaBar->minimum());
    // The viewport is a sibling and would cover the bar if it were stacked higher.
    overlayBar_->raise();
}

bool ManagerWorkspace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) placeScrollBar();
    if (watched == scrollArea_ && event->type() == QEvent::Resize) {
        placeScrollBar();
        const int width = contentWidth();
        // The stored width starts at -1, which contentWidth never returns, so the first resize
        // emits. Changes of height alone stay silent.
        if (width != lastContentWidth_) {
            lastContentWidth_ = width;
            emit contentWidthChanged(width);
        }
    }
    // Both resizes are only observed; they still reach the area and the viewport.
    return QWidget::eventFilter(watched, event);
}

void ManagerWorkspace::retranslate() {
    for (ManagerSectionTab* tab : tabs_) {
        tab->setText(language_.text(QString::fromUtf8(tab->section().title().data(),
                                                      static_cast<qsizetype>(tab->section().title().size()))));
        // A translated title can need another width, so the tab row is asked to measure it again.
        tab->updateGeometry();
    }
}
