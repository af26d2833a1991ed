/*
 * Tests the catalog section inside the whole application window: what it paints in each language
 * with and without a signed snapshot, that the series view closes when the section changes, and
 * that pages open at their top. windowSetup() replaces parts of the application's setup with ones
 * from the fixture, OrvantaManagerApp builds the window from it, and the tests reach the view, the
 * page and its controls by name. Events are run before pixels or positions are read, since the
 * layout has to settle first.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CatalogScreenHarness.h"
#include "app/views/ManagerTheme.h"
#include "catalog/views/CatalogProductCard.h"
#include "catalog/views/CatalogProductPreview.h"
#include "catalog/views/ManagerCatalogPage.h"
#include "support/qt/EventLoop.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerUpdatesModel.h"
#include "window/OrvantaManagerApp.h"
#include "window/views/ManagerView.h"
#include "window/views/ManagerWorkspace.h"

namespace {

using catalog_screens::CatalogScreens;
using catalog_screens::issued;
using test_support::child;
using test_support::distance;
using test_support::over;
using test_support::shows;

// The widget has to lie inside top, as mapTo requires. With the window as top, the result can be
// used directly on the image rendered from that window.
QRect areaIn(const QWidget& widget, const QWidget& top) { return {widget.mapTo(&top, QPoint(0, 0)), widget.size()}; }

class CatalogSection : public CatalogScreens {
protected:
    // The shipped presentation catalog, signed as the service would list
    // it: Kestrune given away, Mordane coming soon, Brellin archived.
    ManagerCatalogPayload shippedPayload() {
        std::vector<ManagerCatalogProduct> products;
        for (const Catalog::Product& p : catalog_screens::shippedCatalog().products) {
            std::string visibility = "available";
            if (p.productId == "orvanta.mordane") visibility = "coming-soon";
            if (p.productId == "orvanta.tallowin") visibility = "retired";
            // The order of the shipped catalog is kept; the window test counts on it when it
            // expects Mordane at card 1 and Brellin, whose id is orvanta.tallowin, at card 2.
            products.push_back(catalog_screens::product(p.productId, p.name, visibility));
        }
        return payload(products);
    }

    ManagerViewSetup windowSetup(bool snapshot, std::int64_t now) {
        // Starts from the application's setup and replaces single parts, so whatever is not named
        // here stays as the application has it. The factories hold a pointer to the fixture and
        // may be called only while it lives; now is copied, so the page's clock stands still.
        ManagerViewSetup s = ManagerViewSetup::application();
        s.makeLanguage = [this] { return language(); };
        s.makeOnlineCatalog = [this, snapshot]() -> std::unique_ptr<ManagerOnlineCatalogModel> {
            if (!snapshot) return notConfigured();
            return configured(shippedPayload());
        };
        s.makeUpdates = [this] {
            auto environment = ManagerUpdatesModel::Environment::system();
            environment.temporaryFolder = root.makeFolder("/tmp");
            return std::make_unique<ManagerUpdatesModel>(environment);
        };
        s.loadConfiguration = [] { return std::optional<ManagerServiceConfiguration>(); };
        s.bundle = bundle;
        s.catalogPage.clock = [now] { return now; };
        return s;
    }

    // Two of the products have pictures; the rest show the placeholder.
    void paintPictures() {
        picture("kestrune", catalog_screens::png(QSize(1200, 760)));
        picture("gate", catalog_screens::png(QSize(900, 600)));
    }
};

// The catalog section of the whole window, in both languages, from the
// presentation catalog and from a signed catalog past its expiry, with the
// series view; saved for review and read back from the pixels.
TEST_F(CatalogSection, WindowPicturesWithAndWithoutASnapshot) {
    paintPictures();
    struct Variant {
        std::string name;
        bool snapshot;
    };
    for (const Variant& variant : {Variant{"presentation", false}, Variant{"snapshot", true}}) {
        OrvantaManagerApp app(catalog_screens::shippedCatalog());
        // The payload is valid for one day, and 86400 seconds after issued is the very moment that
        // day is over: the notice is expected already then.
        const std::int64_t expired = issued + 86400;
        auto window = app.makeWindow(windowSetup(variant.snapshot, expired));
        auto* view = child<ManagerView>(*window, "managerView");
        ASSERT_NE(view, nullptr);
        window->show();
        view->setSection(ManagerSection::catalog);
        auto* page = child<ManagerCatalogPage>(*view, "catalogPage");
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(view->onlineCatalog().snapshot().has_value(), variant.snapshot);

        for (const std::string& language : test_support::languages) {
            view->language().setLanguage(language);
            // The round for the language before ended in the series view, so it is closed before
            // the catalog is looked at.
            view->setSeriesOpen(false);
            test_support::processEvents();
            EXPECT_EQ(page->contentWidth(), view->contentWidth());
            EXPECT_EQ(page->columnCount(), 2);
            test_support::saveAtBothSizes(*window, "window-catalog-" + variant.name, language);
            // The areas below are measured after this picture is taken, so nothing may resize the
            // window or change the page until the last pixel is compared.
            const QImage image = test_support::render(*window);

            // The first card: its background, its outline, and the name's
            // gradient from cyan to magenta.
            ASSERT_FALSE(page->cards().empty());
            CatalogProductCard& card = *page->cards()[0];
            EXPECT_EQ(card.values().productID, "orvanta.kestrune");
            const QRect cardArea = areaIn(card, *window);
            const QColor cardBackground = QColor::fromRgbF(0.055, 0.073, 0.1);
            const QRect pictureArea = areaIn(*child(card, "pictureArea"), *window);
            EXPECT_LE(distance(image.pixelColor(cardArea.left() + 10, pictureArea.bottom() + 7), cardBackground), 3);
            // The outline is translucent, so the colour to look for is cyan at 22 percent laid
            // over the card's background, not cyan itself. It is searched for in the card's two
            // leftmost pixel columns, 40 pixels tall around the middle.
            QColor outline = ManagerTheme::cyan();
            outline.setAlphaF(0.22f);
            EXPECT_TRUE(shows(image, QRect(cardArea.left(), cardArea.center().y() - 20, 2, 40),
                              over(outline, cardBackground), 24))
                << variant.name;
            auto* name = child(card, "name");
            const QRect nameArea = areaIn(*name, *window);
            const QRect leading(nameArea.left(), nameArea.top(), nameArea.width() / 6, nameArea.height());
            EXPECT_TRUE(shows(image, leading, ManagerTheme::cyan(), 60)) << variant.name;
            // Cyan present and magenta absent at the start, then magenta at the end: a name in one
            // flat colour cannot pass all three checks.
            EXPECT_FALSE(shows(image, leading, ManagerTheme::magenta(), 60)) << variant.name;
            // The far end is found from the width of the text, since the label can be wider than
            // the name in it. For a text of 120 pixels the strip starts at 120 * 5 / 6 = 100 and
            // is 20 wide. This counts on the text starting at the label's left edge.
            const int nameWidth = QFontMetrics(name->font()).horizontalAdvance(card.values().name.c_str());
            const QRect trailing(nameArea.left() + nameWidth * 5 / 6, nameArea.top(), nameWidth / 6, nameArea.height());
            EXPECT_TRUE(shows(image, trailing, ManagerTheme::magenta(), 90)) << variant.name;

            // Kestrune is given away: the capsule in place of its badge.
            EXPECT_TRUE(child(card, "freeDownloadButton")->isVisible());
            EXPECT_FALSE(child(card, "badge")->isVisible());
            EXPECT_FALSE(child(card, "pageLink")->isVisible());

            auto* notice = child<QLabel>(*page, "staleNotice");
            EXPECT_EQ(notice->isVisible(), variant.snapshot);
            if (variant.snapshot) {
                EXPECT_TRUE(shows(image, areaIn(*notice, *window), ManagerTheme::orange(), 40));
                // Mordane is coming soon, Brellin archived: badges, no page.
                EXPECT_EQ(page->cards()[1]->values().badge, "EM PREPARAÇÃO");
                EXPECT_EQ(page->cards()[2]->values().badge, "ARQUIVADO");
            }
            // Only the model without a snapshot must have its button disabled; with a snapshot the
            // condition holds whatever the button's state.
            EXPECT_FALSE(child<QAbstractButton>(*page, "refreshCatalogButton")->isEnabled() && !variant.snapshot);

            // The whole page, every card, at the window's width.
            test_support::saveScreenshot(*page, "catalog-page-" + variant.name, language);
            if (!variant.snapshot) {
                // The usual size comes last, so the window keeps it for the series view below. The
                // preview is closed before each resize. Over a window of 800 x 680, the size in
                // the file name, CatalogProductPreview::sizeFor gives 760 x 640.
                for (const QSize& size : {test_support::smallestWindowSize, test_support::usualWindowSize}) {
                    window->resize(size);
                    test_support::processEvents();
                    card.setExpanded(true);
                    ASSERT_TRUE(card.expanded());
                    test_support::processEvents();
                    const bool smallest = size == test_support::smallestWindowSize;
                    test_support::saveScreenshot(*card.preview(), smallest ? "catalog-preview-800x680" : "catalog-preview",
                                                 language);
                    if (smallest) test_support::expectFitsTheSmallestWindow(*card.preview(), "catalog preview");
                    card.setExpanded(false);
                    test_support::processEvents();
                }
            }

            view->setSeriesOpen(true);
            test_support::processEvents();
            EXPECT_TRUE(child(*page, "backToCatalogButton")->isVisible());
            // The page now lists the cards of the series, so the first one is asked for anew
            // instead of through card.
            EXPECT_EQ(page->cards()[0]->values().productID, "orvanta.strenk-gate");
            test_support::saveAtBothSizes(*window, "window-catalog-series-" + variant.name, language);
        }
    }
}

TEST_F(CatalogSection, TheSeriesModeClosesWhenTheSectionChanges) {
    OrvantaManagerApp app(catalog_screens::shippedCatalog());
    auto window = app.makeWindow(windowSetup(false, issued));
    auto* view = child<ManagerView>(*window, "managerView");
    window->show();
    ASSERT_TRUE(test_support::click(*view, "sectionTab.catalog"));
    auto* page = child<ManagerCatalogPage>(*view, "catalogPage");
    ASSERT_TRUE(test_support::click(*page, "seriesButton"));
    // The view and the page each report this state, and the two must agree both after opening and
    // after coming back.
    EXPECT_TRUE(view->seriesOpen());
    EXPECT_TRUE(page->seriesOpen());
    // Leaving the section has to close the series by itself; backToCatalogButton is not touched in
    // this test.
    ASSERT_TRUE(test_support::click(*view, "sectionTab.products"));
    ASSERT_TRUE(test_support::click(*view, "sectionTab.catalog"));
    EXPECT_FALSE(view->seriesOpen());
    EXPECT_FALSE(page->seriesOpen());
    EXPECT_TRUE(child(*page, "seriesButton")->isVisible());
    EXPECT_EQ(page->cards()[0]->values().productID, "orvanta.kestrune");
}

// All sections share one scrolling area: changing section, opening the
// series and going back each show the top of the new page, never the place
// the last one was scrolled to.
TEST_F(CatalogSection, PagesOpenAtTheirTop) {
    paintPictures();
    OrvantaManagerApp app(catalog_screens::shippedCatalog());
    auto window = app.makeWindow(windowSetup(false, issued));
    auto* view = child<ManagerView>(*window, "managerView");
    window->show();
    QScrollBar& bar = *view->workspace().scrollBar();
    QWidget& viewport = *view->workspace().scrollArea()->viewport();
    // The control's top lies in the visible part of the content.
    auto inView = [&](const char* name) {
        QWidget* control = child(*view, name);
        // The top is measured from the viewport's own corner: on a page scrolled down by 300
        // pixels, a title at the page's top comes out near -300 and fails.
        const int top = control->mapTo(&viewport, QPoint(0, 0)).y();
        return control->isVisible() && top >= 0 && top < viewport.height();
    };

    struct Step {
        const char* what;
        const char* click;
        const char* topControl;
    };
    // The steps form one walk: each starts on the page that the step before it opened, so they
    // cannot be reordered. backToCatalogButton, for one, belongs to the series view that
    // seriesButton opens.
    const Step steps[] = {
        {"catalog tab", "sectionTab.catalog", "catalogTitle"},
        {"series entry", "seriesButton", "backToCatalogButton"},
        {"back to the catalog", "backToCatalogButton", "catalogTitle"},
        {"products tab", "sectionTab.products", "productsTitle"},
        {"catalog tab again", "sectionTab.catalog", "catalogTitle"},
    };
    for (const Step& step : steps) {
        // The page left behind is scrolled to its end first.
        test_support::processEvents();
        // On a page that hardly scrolls, a value of 0 after the click would prove nothing, so more
        // than 100 pixels of travel are required. The events run just before bring the bar's range
        // up to date.
        ASSERT_GT(bar.maximum(), 100) << step.what;
        bar.setValue(bar.maximum());
        test_support::processEvents();
        ASSERT_TRUE(test_support::click(*view, step.click)) << step.what;
        test_support::processEvents();
        EXPECT_EQ(bar.value(), 0) << step.what;
        EXPECT_TRUE(inView(step.topControl)) << step.what;
    }
}

}  // namespace
