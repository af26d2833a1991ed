/*
 * Checks the application's window from the outside: its title and sizes, the order in which it is
 * shown and filled, and its look in each section and language. The tests either let the
 * application make a complete window or show an empty frame and fill it, then find the root view
 * by object name and drive it. Colours are read from rendered images at fixed points, so those
 * checks depend on the window being at its usual size. The picture test also saves screenshots as
 * it goes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerTheme.h"
#include "catalog/Catalog.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "window/OrvantaManagerApp.h"
#include "window/views/ManagerSectionTab.h"
#include "window/views/ManagerToolsPopover.h"
#include "window/views/ManagerView.h"

namespace {

using test_support::child;
using test_support::distance;
using test_support::over;
using test_support::shows;

// Without a catalog the window must still open at its full size and hold the root view.
TEST(OrvantaManagerApp, OpensItsWindow) {
    OrvantaManagerApp app(std::nullopt);
    auto window = app.makeWindow();
    window->show();
    test_support::processEvents();
    EXPECT_EQ(window->windowTitle().toStdString(), "Orvanta Plugins Manager");
    EXPECT_EQ(window->minimumSize(), QSize(800, 680));
    EXPECT_EQ(window->size(), QSize(1280, 860));
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(child<ManagerView>(*window, "managerView"), nullptr);
}

// The program shows its window first and fills it afterwards: the root view
// is then laid out at the window's size and shown at once, so the window's
// first paint already draws it.
TEST(OrvantaManagerApp, AShownWindowIsFilledAndLaidOutBeforeItsFirstPaint) {
    OrvantaManagerApp app(Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR)));
    // The order is the point of the test: the frame is shown while empty and filled afterwards, so
    // the new view cannot rely on the window's own show to lay it out and make it visible.
    auto window = OrvantaManagerApp::makeFrame();
    window->show();
    app.fill(*window);
    // No event has been processed yet.
    auto* view = child<ManagerView>(*window, "managerView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // The view's geometry is relative to the window, so equality with rect() means it starts at
    // the window's corner and covers all of it.
    EXPECT_EQ(view->geometry(), window->rect());
    QWidget* products = child(*view, "productsPage");
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(products->isVisible());
    EXPECT_EQ(products->width(), view->contentWidth());
    // A single row deep inside the page proves that visibility reached the nested widgets and not
    // just the page.
    EXPECT_TRUE(child(*view, "productRow.orvanta.kestrune.1")->isVisible());
}

// The whole window, each section in each language, saved for review; the
// background and the tabs' colours are read back from the pixels.
TEST(OrvantaManagerApp, WindowPicturesInBothLanguages) {
    OrvantaManagerApp app(Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR)));
    ASSERT_TRUE(app.catalog().has_value());
    // The application's parts, with the built bundle's English table (the
    // test program is not itself the bundle).
    test_support::TempRoot root;
    ManagerViewSetup setup = ManagerViewSetup::application();
    // The lambda keeps a reference to root, so root must outlive the window that receives the
    // setup. Being declared earlier, it is destroyed later.
    setup.makeLanguage = [&root] { return test_support::languageModel(root.at("/defaults.ini"), std::nullopt); };
    auto window = app.makeWindow(std::move(setup));
    window->show();
    auto* view = child<ManagerView>(*window, "managerView");
    ASSERT_NE(view, nullptr);
    const QColor background = ManagerTheme::windowBackground();

    for (const std::string& language : test_support::languages) {
        view->language().setLanguage(language);
        // Confirms that the switch took effect before any picture is saved under this language's
        // name.
        EXPECT_EQ(child<ManagerSectionTab>(*view, "sectionTab.catalog")->text(),
                  language == "en" ? "Catalog" : "Catálogo");
        for (ManagerSection section : ManagerSection::allCases) {
            view->setSection(section);
            const std::string name = "window-" + std::string(section.rawValue());
            test_support::saveAtBothSizes(*window, name, language);
            const QImage image = test_support::render(*window);
            // The samples below use fixed coordinates, so the window must be back at its usual
            // size after the pictures at both sizes were saved.
            ASSERT_EQ(image.size(), QSize(1280, 860));

            // Both points must stay free of content in every section: one lies in the lower middle
            // of the page, the other in the window's corner.
            EXPECT_EQ(distance(image.pixelColor(640, 600), background), 0) << name;
            EXPECT_EQ(distance(image.pixelColor(5, 5), background), 0) << name;
            for (ManagerSection other : ManagerSection::allCases) {
                auto* tab = child<ManagerSectionTab>(
                    *view, QStringLiteral("sectionTab.") + QString::fromUtf8(other.rawValue().data()));
                const QRect area(tab->mapTo(window.get(), QPoint(0, 0)), tab->size());
                // Four pixels in from the tab's left edge at mid height, where the fill shows
                // without the text.
                const QPoint inside(area.left() + 4, area.center().y());
                if (other == section) {
                    // The selected tab is filled with cyan at 12 percent, so the expected pixel is
                    // the blend with the background: a channel of 20 under 220 gives 20 + 0.12 *
                    // 200 = 44. The tolerance of 3 leaves room for rounding.
                    QColor fill = ManagerTheme::cyan();
                    fill.setAlphaF(0.12f);
                    EXPECT_LE(distance(image.pixelColor(inside), over(fill, background)), 3) << name;
                    // The pale fill does not count as cyan, so this needs something in the tab
                    // drawn in the full colour.
                    EXPECT_TRUE(shows(image, area, ManagerTheme::cyan())) << name;
                } else {
                    EXPECT_EQ(distance(image.pixelColor(inside), background), 0) << name;
                    EXPECT_TRUE(shows(image, area, ManagerTheme::unselectedTabText())) << name;
                    EXPECT_FALSE(shows(image, area, ManagerTheme::cyan())) << name;
                }
            }
        }
        for (const QSize& size : {test_support::smallestWindowSize, test_support::usualWindowSize}) {
            // The resize is processed before the popover opens, so that it is placed against the
            // window's new size.
            window->resize(size);
            test_support::processEvents();
            view->setShowTools(true);
            test_support::expectFitsTheSmallestWindow(view->toolsPopover(), "tools popover");
            test_support::saveScreenshot(view->toolsPopover(), "tools-popover", language);
            // The popover over the window, as the user sees it.
            QImage picture = test_support::render(*window);
            {
                // The inner block ends the painter before the picture is saved.
                QPainter painter(&picture);
                // Rendering the window does not include the popover, so it is drawn on top. The
                // two positions are subtracted to get its place in the picture: a popover at (900,
                // 150) over a window at (100, 50) lands at (800, 100).
                painter.drawImage(view->toolsPopover().geometry().topLeft() - window->geometry().topLeft(),
                                  test_support::render(view->toolsPopover()));
            }
            // Keeps the two sizes from overwriting each other: English gives
            // window-tools-800x680-en.png and window-tools-en.png.
            const std::string suffix = size == test_support::smallestWindowSize ? "-800x680" : "";
            picture.save(QString::fromStdString(test_support::screensFolder() + "/window-tools" + suffix + "-" +
                                                language + ".png"));
            // Closed again so that the next size or language opens it anew.
            view->setShowTools(false);
        }
    }
}

}  // namespace
