/*
 * Checks the workspace widget and two button styles by reading back what they show: child widgets
 * found by object name, geometry, emitted signals and rendered pixels. The workspace tests build a
 * fresh widget from a language model and a bundle, then drive it through tab clicks, a language
 * change, resizing or scrolling. Layout is read only after the widget is shown and pending events
 * have run, because Qt defers much of it. The button tests need no workspace: they render a themed
 * frame and compare colours with the button enabled and disabled.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerTheme.h"
#include "app/views/ManagerWrappingRow.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"
#include "support/screens/ButtonLook.h"
#include "support/screens/Colors.h"
#include "support/screens/ScreenTest.h"
#include "window/views/ManagerSectionTab.h"
#include "window/views/ManagerWorkspace.h"

namespace {

using test_support::child;

// Members are initialised in declaration order and the language model and the bundle both take
// paths from root, so root must stay first. It is then also destroyed last, after everything that
// was built from it.
class Workspace : public ::testing::Test {
protected:
    test_support::TempRoot root;
    std::unique_ptr<ManagerLanguageModel> language =
        test_support::languageModel(root.at("/defaults.ini"), std::string("pt-BR"));

    // A bundle without pictures.
    platform::Bundle bundle{root.makeFolder("/Plain.app")};

    // A bundle holding the header's two pictures.
    platform::Bundle bundleWithPictures() {
        // The pictures go into Contents/Resources below the folder that is later passed to the
        // bundle as its root. Both are twice the size the header test expects, 180x100 for 90x50
        // and 412x108 for 206x54, so a picture shown unscaled would fail there.
        const std::string resources = root.makeFolder("/Pictures.app/Contents/Resources");
        QImage logo(180, 100, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        logo.save(QString::fromStdString(resources + "/Logo-Orvanta-Transparente.png"));
        QImage title(412, 108, QImage::Format_ARGB32);
        title.fill(Qt::green);
        title.save(QString::fromStdString(resources + "/PluginsManager-Header.png"));
        return platform::Bundle(root.at("/Pictures.app"));
    }
};

// The padding is 24 on each side, 48 in all: 1280 gives 1232 and 49 gives 1. From 48 downwards,
// including a negative width, the result stays at 0.
TEST(WorkspaceContentWidth, IsTheAvailableWidthLessThePaddingNeverNegative) {
    struct Row {
        int available, content;
    };
    for (Row row : {Row{1280, 1232}, Row{800, 752}, Row{49, 1}, Row{48, 0}, Row{40, 0}, Row{0, 0}, Row{-5, 0}})
        EXPECT_EQ(ManagerWorkspace::contentWidth(row.available), row.content) << row.available;
}

// The logo and its divider come and go together, and the text title stands in for the title
// picture. The plain bundle has neither picture, so three lookups must find nothing and the fourth
// must find the label.
TEST_F(Workspace, WithoutPicturesTheHeaderBeginsWithTheTitleText) {
    ManagerWorkspace workspace(*language, bundle);
    EXPECT_EQ(child<QLabel>(workspace, "headerLogo"), nullptr);
    EXPECT_EQ(child(workspace, "headerLogoDivider"), nullptr);
    EXPECT_EQ(child<QLabel>(workspace, "headerTitleImage"), nullptr);
    auto* title = child<QLabel>(workspace, "headerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Plugins Manager");
    EXPECT_EQ(title->font().pixelSize(), 25);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
}

// The opposite case to the plain bundle: the title picture replaces the text label, so headerTitle
// must be absent. The accessible names carry the words that are now only drawn in the pictures.
TEST_F(Workspace, ThePicturesOfTheBundleFitTheirFrames) {
    ManagerWorkspace workspace(*language, bundleWithPictures());
    auto* logo = child<QLabel>(workspace, "headerLogo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->accessibleName(), "Orvanta");
    EXPECT_EQ(logo->size(), QSize(90, 50));
    EXPECT_EQ(logo->pixmap().size(), QSize(90, 50));
    EXPECT_NE(child(workspace, "headerLogoDivider"), nullptr);
    auto* title = child<QLabel>(workspace, "headerTitleImage");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), "Plugins Manager");
    EXPECT_EQ(title->pixmap().size(), QSize(206, 54));
    EXPECT_EQ(child<QLabel>(workspace, "headerTitle"), nullptr);
}

TEST_F(Workspace, TabsWriteTheSelectionAndTheSelectedStyleFollows) {
    ManagerWorkspace workspace(*language, bundle);
    workspace.resize(1280, 860);
    workspace.show();
    std::vector<ManagerSection> written;
    // Connected before the first click, so the list holds each change the clicks cause, in order.
    QObject::connect(&workspace, &ManagerWorkspace::selectionChanged,
                     [&written](ManagerSection section) { written.push_back(section); });

    // Collects the raw values of all tabs that report themselves selected, so that no selected tab
    // or two of them would fail the comparison as well as a wrong one. On the way it checks that
    // the accessible state agrees with the tab's own flag. It uses EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    auto selectedTabs = [&] {
        std::vector<std::string> selected;
        for (ManagerSection section : ManagerSection::allCases) {
            // fromUtf8 gets only a pointer here and reads up to the terminating null, so the raw
            // values must be null-terminated.
            auto* tab = child<ManagerSectionTab>(workspace, QStringLiteral("sectionTab.") +
                                                                QString::fromUtf8(section.rawValue().data()));
            EXPECT_NE(tab, nullptr);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
            EXPECT_EQ(accessible->role(), QAccessible::PageTab);
            EXPECT_EQ(accessible->state().selected, tab->selected());
            if (tab->selected()) selected.emplace_back(section.rawValue());
        }
        return selected;
    };
    EXPECT_EQ(selectedTabs(), std::vector<std::string>{"products"});
    ASSERT_TRUE(test_support::click(workspace, "sectionTab.updates"));
    EXPECT_EQ(workspace.selection(), ManagerSection::updates);
    EXPECT_EQ(selectedTabs(), std::vector<std::string>{"updates"});
    // A click on the tab that is already selected must not emit: three clicks leave two entries,
    // updates and catalog.
    ASSERT_TRUE(test_support::click(workspace, "sectionTab.updates"));
    ASSERT_TRUE(test_support::click(workspace, "sectionTab.catalog"));
    EXPECT_EQ(written, (std::vector<ManagerSection>{ManagerSection::updates, ManagerSection::catalog}));
    EXPECT_EQ(selectedTabs(), std::vector<std::string>{"catalog"});
}

TEST_F(Workspace, TabTitlesFollowTheLanguageInPlace) {
    ManagerWorkspace workspace(*language, bundle);
    auto* tab = child<ManagerSectionTab>(workspace, "sectionTab.updates");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->text(), "Instalar e atualizar");
    // The tab pointer was fetched before the switch and is read again after it, so the existing
    // tab has to change its text; a rebuilt row of tabs would not satisfy this.
    language->setLanguage("en");
    EXPECT_EQ(tab->text(), "Install and update");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->text(QAccessible::Name), "Install and update");
}

// The content keeps the available width less 48 whether or not there is
// anything to scroll: the scroll bar floats over the right padding, so its
// coming and going neither narrows the content nor touches it.
TEST_F(Workspace, ContentIsPaddedAndKeepsItsWidthWithOrWithoutTheScrollBar) {
    struct Row {
        const char* what;
        int contentHeight;
        bool scrolls;
    };
    // Each row gets its own workspace, so the list of widths starts empty and no scroll position
    // carries over.
    for (const Row& row : {Row{"short", 50, false}, Row{"tall", 3000, true}}) {
        ManagerWorkspace workspace(*language, bundle);
        auto* content = new QWidget;
        content->setMinimumHeight(row.contentHeight);
        workspace.setContent(content);
        std::vector<int> widths;
        // Connected before the resize to 1280, so the list must end up with exactly one entry,
        // 1232. A layout that first reserved room for the bar and then corrected itself would
        // leave more than one.
        QObject::connect(&workspace, &ManagerWorkspace::contentWidthChanged,
                         [&widths](int w) { widths.push_back(w); });
        workspace.resize(1280, 860);
        workspace.show();
        test_support::processEvents();
        QScrollArea& area = *workspace.scrollArea();
        EXPECT_EQ(area.width(), 1280) << row.what;
        EXPECT_EQ(workspace.contentWidth(), 1232) << row.what;
        EXPECT_EQ(content->width(), 1232) << row.what;
        // Mapped into the scroll area, the content's corner shows the left and the top padding, 24
        // each.
        EXPECT_EQ(content->mapTo(&area, QPoint(0, 0)), QPoint(24, 24)) << row.what;
        EXPECT_EQ(widths, std::vector<int>{1232}) << row.what;

        QScrollBar* bar = workspace.scrollBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isVisible(), row.scrolls) << row.what;
        if (row.scrolls) {
            // Inside the right padding, clear of the content.
            const QRect barArea(bar->mapTo(&area, QPoint(0, 0)), bar->size());
            // The content covers columns 24 to 1255, so the right padding begins at 24 + 1232 =
            // 1256. QRect::right() is the last column inside the rectangle, hence 1279 for an area
            // 1280 wide.
            EXPECT_GE(barArea.left(), 24 + 1232) << row.what;
            EXPECT_LE(barArea.right(), 1279) << row.what;
            EXPECT_GT(bar->maximum(), 0) << row.what;
            // The bar the user sees moves the content, and follows the wheel.
            bar->setValue(bar->maximum());
            test_support::processEvents();
            // At the end of the range the content's top has moved above the area's top edge, so
            // its mapped y is negative.
            EXPECT_LT(content->mapTo(&area, QPoint(0, 0)).y(), 0) << row.what;
            workspace.scrollToTop();
            test_support::processEvents();
            EXPECT_EQ(bar->value(), 0) << row.what;
            EXPECT_EQ(content->mapTo(&area, QPoint(0, 0)), QPoint(24, 24)) << row.what;
            // An angle delta of -120 is one notch of an ordinary wheel, turned to scroll down. The
            // bar was just returned to 0, so a value above 0 afterwards can only come from this
            // event.
            QWheelEvent wheel(QPointF(600, 300), area.viewport()->mapToGlobal(QPointF(600, 300)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area.viewport(), &wheel);
            test_support::processEvents();
            EXPECT_GT(bar->value(), 0) << row.what;
        }

        // The content grows past the window and shrinks again: its width stays.
        content->setMinimumHeight(row.scrolls ? 50 : 3000);
        test_support::processEvents();
        EXPECT_EQ(bar->isVisible(), !row.scrolls) << row.what;
        EXPECT_EQ(content->width(), 1232) << row.what;
        EXPECT_EQ(widths, std::vector<int>{1232}) << row.what;
    }
}

// Content that wraps (a header whose buttons go below its title on a
// narrow window) is tallest at its narrowest; the scroll range is what the
// content needs at the width it has, so a page that fits shows no bar
// however many lines it would take on a narrower window.
TEST_F(Workspace, WrappingContentScrollsOnlyAsFarAsItReachesAtItsWidth) {
    struct Row {
        const char* what;
        int blockHeight;
        bool scrolls;
    };
    for (const Row& row : {Row{"fits", 400, false}, Row{"taller", 900, true}}) {
        ManagerWorkspace workspace(*language, bundle);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto* header = new ManagerWrappingRow;
        header->addLeading(new QLabel(QStringLiteral("Instalar e atualizar")));
        // Twelve buttons beside a title give the row a height that depends strongly on its width,
        // which is what could inflate the scroll range.
        for (int i = 0; i < 12; ++i) header->addTrailing(new QPushButton(QStringLiteral("Botão %1").arg(i)));
        column->addLayout(header);
        auto* block = new QWidget;
        block->setFixedHeight(row.blockHeight);
        column->addWidget(block);
        workspace.setContent(content);
        workspace.resize(1280, 860);
        workspace.show();
        test_support::processEvents();
        QScrollArea& area = *workspace.scrollArea();
        // The lowest point the page needs: the content's bottom edge in the scrolled widget's
        // coordinates plus the bottom padding of 24. Content 1000 high that starts at 24 reaches
        // 1048, and a viewport 700 high would then leave a range of 348.
        const int reach = content->mapTo(area.widget(), QPoint(0, content->height())).y() + 24;
        EXPECT_EQ(workspace.scrollBar()->isVisible(), row.scrolls) << row.what;
        // When the page is shorter than the viewport the difference is negative, and the expected
        // range is 0.
        EXPECT_EQ(area.verticalScrollBar()->maximum(), std::max(reach - area.viewport()->height(), 0)) << row.what;
        EXPECT_EQ(test_support::layoutFaults(workspace), std::vector<std::string>{}) << row.what;
    }
}

// The strongest red of a button as its frame shows it, as the fraction of
// full red that reaches the screen over the window background.
double redStrength(QWidget& frame, QPushButton& button) {
    // geometry() is relative to the button's parent, so the crop is right only for a button that
    // is a direct child of the frame.
    const QImage image = test_support::render(frame).copy(button.geometry());
    const QColor background = ManagerTheme::windowBackground();
    double strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Undoes the blending of full red over the background: with a background red of 0.1, a
            // pixel of 0.46 gives 0.36 / 0.9 = 0.4. Pixels with less red than the background come
            // out negative and never replace the starting 0.
            strongest = std::max(strongest, (pixel.redF() - background.redF()) / (1.0 - background.redF()));
        }
    return strongest;
}

// Compares the two states as a ratio, so a button whose strongest pixel falls a little short of
// full red still measures its fading correctly. The enabled strength must exceed 0.9 for the ratio
// to mean anything. With an opacity of 0.4, ratios from about 0.34 to 0.46 pass.
TEST_F(Workspace, ADisabledDestructiveButtonIsRedAtFortyPercent) {
    QWidget frame;
    ManagerTheme::apply(frame);
    auto* layout = new QVBoxLayout(&frame);
    auto* button = new QPushButton(QStringLiteral("Desinstalar"));
    layout->addWidget(button);
    ManagerActionButtonStyle::setDestructive(*button);
    EXPECT_TRUE(ManagerActionButtonStyle::isDestructive(*button));
    frame.show();

    const double enabled = redStrength(frame, *button);
    // Only the enabled state changes between the two renderings, so the difference in strength is
    // due to it alone.
    button->setEnabled(false);
    const double disabled = redStrength(frame, *button);
    EXPECT_GT(enabled, 0.9);
    EXPECT_NEAR(disabled / enabled, ManagerTheme::disabledOpacity, 0.06);
    test_support::saveScreenshot(frame, "destructive-disabled", "pt-BR");
}

// The prominent button is cyan while it can be pressed; off, nothing is
// left of its accent: it is drawn as any other disabled button, pixel for
// pixel.
TEST_F(Workspace, ADisabledProminentButtonLooksLikeAnyOtherDisabledButton) {
    QWidget frame;
    ManagerTheme::apply(frame);
    auto* layout = new QVBoxLayout(&frame);
    // Both buttons carry the same text, so style is the only thing that can make their pictures
    // differ.
    auto* plain = new QPushButton(QStringLiteral("Restaurar selecionado…"));
    auto* prominent = new QPushButton(QStringLiteral("Restaurar selecionado…"));
    layout->addWidget(plain);
    layout->addWidget(prominent);
    ManagerActionButtonStyle::setProminent(*prominent);
    frame.show();
    auto picture = [&frame](QPushButton& button) { return test_support::render(frame).copy(button.geometry()); };
    const QImage on = picture(*prominent);
    // Samples four pixels in from the left edge at half height, to read the button's fill rather
    // than its text.
    EXPECT_LE(test_support::distance(on.pixelColor(4, on.height() / 2), ManagerTheme::cyan()), 2);

    plain->setEnabled(false);
    prominent->setEnabled(false);
    // QImage's comparison also fails on different sizes, so equal sizes are established first; a
    // mismatch after that is one of pixels.
    ASSERT_EQ(plain->size(), prominent->size());
    EXPECT_EQ(picture(*prominent), picture(*plain));
    EXPECT_TRUE(test_support::looksDisabled(*prominent));
    test_support::saveScreenshot(frame, "prominent-disabled", "pt-BR");
}

}  // namespace
