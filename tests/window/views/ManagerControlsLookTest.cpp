#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerIcons.h"
#include "app/views/ManagerTheme.h"
#include "catalog/Catalog.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "updates/ManagerUpdatesModel.h"
#include "window/OrvantaManagerApp.h"
#include "window/views/ManagerView.h"
#include "window/views/ManagerWorkspace.h"

namespace {

using test_support::child;
using test_support::distance;
using test_support::over;

// The window with the shipped catalog, in a private folder.
struct Window {
    test_support::TempRoot root;
    OrvantaManagerApp app{Catalog::load(platform::Bundle(ORVANTA_BUNDLE_DIR))};
    std::unique_ptr<QWidget> widget;
    ManagerView* view = nullptr;

    Window() {
        ManagerViewSetup setup = ManagerViewSetup::application();
        setup.makeLanguage = [this] { return test_support::languageModel(root.at("/defaults.ini"), "pt-BR"); };
        setup.makeUpdates = [this] {
            auto environment = ManagerUpdatesModel::Environment::system();
            environment.temporaryFolder = root.makeFolder("/tmp");
            return std::make_unique<ManagerUpdatesModel>(environment);
        };
        setup.loadConfiguration = [] { return std::optional<ManagerServiceConfiguration>(); };
        widget = app.makeWindow(std::move(setup));
        view = child<ManagerView>(*widget, "managerView");
        widget->show();
        test_support::processEvents();
    }
};

// The gap, in pixels, between a symbol's box and the label after it, read
// from the control as the window shows it: the symbol is the first ink from
// the left, its box found from where the symbol's own picture starts inside
// it, the label the next ink after the box.
int symbolGap(QWidget& control, std::string_view symbol, int symbolSize) {
    QWidget& window = *control.window();
    const QImage image =
        test_support::render(window).copy(QRect(control.mapTo(&window, QPoint(0, 0)), control.size()));
    const int top = image.height() / 4, bottom = image.height() * 3 / 4;
    // The control's own fill, just inside its leading edge.
    const QColor fill = image.pixelColor(std::min(5, image.width() - 1), image.height() / 2);
    auto inkAt = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (distance(image.pixelColor(x, y), fill) > 90) return true;
        return false;
    };
    // Where the picture's first ink lies inside its own box.
    const QImage picture = ManagerIcons::pixmap(symbol, Qt::white, symbolSize).toImage();
    int pictureStart = -1;
    for (int x = 0; x < picture.width() && pictureStart < 0; ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixelColor(x, y).alpha() > 128) {
                pictureStart = x;
                break;
            }
    int start = -1;
    for (int x = 6; x < image.width() && start < 0; ++x)
        if (inkAt(x)) start = x;
    if (start < 0 || pictureStart < 0) return -1;
    const int boxEnd = start - pictureStart + symbolSize;
    for (int x = boxEnd; x < image.width(); ++x)
        if (inkAt(x)) return x - boxEnd;
    return -1;
}

// Every control that shows a symbol beside its text keeps one gap between
// them, whoever draws it.
TEST(ControlsLook, SymbolsStandOneGapFromTheirText) {
    Window w;
    ManagerView& view = *w.view;
    view.setSection(ManagerSection::catalog);
    test_support::processEvents();
    struct Row {
        const char* control;
        const char* symbol;
        int symbolSize;
    };
    std::vector<int> gaps;
    for (const Row& row : {Row{"toolsButton", "gearshape", 14}, Row{"refreshCatalogButton", "arrow.clockwise", 14},
                           Row{"freeDownloadButton", "arrow.down.circle.fill", 14},
                           Row{"seriesButton", "square.stack.3d.up", 14}, Row{"sectionTab.products", "shippingbox", 16},
                           Row{"sectionTab.catalog", "square.grid.2x2", 16},
                           Row{"backToCatalogButton", "chevron.left", 14}}) {
        if (std::string(row.control) == "backToCatalogButton") {
            view.setSeriesOpen(true);
            test_support::processEvents();
        }
        QWidget* control = child(view, row.control);
        ASSERT_NE(control, nullptr) << row.control;
        view.workspace().scrollArea()->ensureWidgetVisible(control);
        test_support::processEvents();
        ASSERT_TRUE(control->isVisible()) << row.control;
        const int gap = symbolGap(*control, row.symbol, row.symbolSize);
        // The label's first letter may start a pixel early (an "A") or a
        // pixel or two late (an "F").
        EXPECT_GE(gap, ManagerTheme::symbolTextSpacing - 1) << row.control;
        EXPECT_LE(gap, ManagerTheme::symbolTextSpacing + 2) << row.control;
        gaps.push_back(gap);
    }
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()) - *std::min_element(gaps.begin(), gaps.end()), 3);
}

// The language picker is one of the footer's rounded dark controls, and its
// open list has the window's look with a readable chosen entry.
TEST(ControlsLook, TheLanguagePickerAndItsListMatchTheWindow) {
    Window w;
    ManagerView& view = *w.view;
    auto* picker = child<QComboBox>(view, "languagePicker");
    auto* tools = child(view, "toolsButton");
    ASSERT_NE(picker, nullptr);
    for (const std::string& language : test_support::languages) {
        view.language().setLanguage(language);
        test_support::processEvents();
        EXPECT_EQ(picker->width(), 144);
        EXPECT_EQ(picker->height(), tools->height());
        const QImage closed = test_support::render(*picker);
        const QColor background = ManagerTheme::windowBackground();
        EXPECT_LE(distance(closed.pixelColor(closed.width() / 2, 3), over(ManagerTheme::actionFill(), background)), 4);
        // Rounded: the corner shows the window behind it.
        EXPECT_LE(distance(closed.pixelColor(0, 0), background), 4);
        test_support::saveScreenshot(*picker, "language-picker", language);

        picker->showPopup();
        test_support::processEvents();
        QAbstractItemView* list = picker->view();
        ASSERT_TRUE(list->isVisible());
        QWidget* popup = list->window();
        EXPECT_FALSE(popup->windowTitle().isEmpty());
        const QImage open = test_support::render(*popup);
        test_support::saveScreenshot(*popup, "language-picker-open", language);
        // The chosen entry on the cyan tint, the other on the raised surface.
        const QRect chosen = list->visualRect(list->currentIndex());
        const QPoint inChosen = list->viewport()->mapTo(popup, QPoint(chosen.left() + 3, chosen.center().y()));
        EXPECT_LE(distance(open.pixelColor(inChosen), over(ManagerTheme::listHighlight(), ManagerTheme::raised())), 12)
            << language;
        picker->hidePopup();
        test_support::processEvents();
    }
}

// A switch that is off shows its box in the outline colour, which stands
// out from the surface; one that is on is filled with the accent.
TEST(ControlsLook, SwitchesShowTheirBoxOnOrOff) {
    QWidget frame;
    ManagerTheme::apply(frame);
    auto* layout = new QVBoxLayout(&frame);
    auto* off = new QCheckBox(QStringLiteral("AAX"));
    auto* on = new QCheckBox(QStringLiteral("AU"));
    on->setChecked(true);
    layout->addWidget(off);
    layout->addWidget(on);
    frame.show();
    test_support::processEvents();
    const QImage image = test_support::render(frame);
    const QColor background = ManagerTheme::windowBackground();
    const QColor outline = over(ManagerTheme::controlOutline(), background);
    auto boxShows = [&](QCheckBox& box, const QColor& colour, int tolerance) {
        const QPoint origin = box.mapTo(&frame, QPoint(0, 0));
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < 20; ++x)
                if (distance(image.pixelColor(origin + QPoint(x, y)), colour) <= tolerance) return true;
        return false;
    };
    EXPECT_TRUE(boxShows(*off, outline, 24));
    EXPECT_FALSE(boxShows(*off, ManagerTheme::cyan(), 24));
    EXPECT_TRUE(boxShows(*on, ManagerTheme::cyan(), 12));
    test_support::saveScreenshot(frame, "switches", "pt-BR");
}

}  // namespace
