/*
 * Builds the manager's workspace widget against a temporary folder and inspects the child widgets
 * found by object name. The fixture supplies the language model and a bundle with or without
 * header pictures, which decides whether the header shows images or text. Further tests click tabs
 * and compare the signals with the visible and accessible state, switch the language on a live
 * widget, and measure the padded content. The last test renders a button and compares its red when
 * enabled and disabled.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerSectionTab.h"
#include "app/views/ManagerTheme.h"
#include "app/views/ManagerWorkspace.h"
#include "platform/Bundle.h"
#include "support/TempRoot.h"
#include "support/screens/ScreenTest.h"

namespace {

using test_support::child;

// The order of the members matters: root comes first because the initialisers of language and
// bundle create paths in it, and it is destroyed last, after both of them.
class Workspace : public ::testing::Test {
protected:
    test_support::TempRoot root;
    std::unique_ptr<ManagerLanguageModel> language =
        test_support::languageModel(root.at("/defaults.ini"), std::string("pt-BR"));

    // A bundle without pictures.
    platform::Bundle bundle{root.makeFolder("/Plain.app")};

    // A bundle holding the header's two pictures.
    platform::Bundle bundleWithPictures() {
        const std::string resources = root.makeFolder("/Pictures.app/Contents/Resources");
        // Both pictures are twice the size of their frames: 180 x 100 for a 90 x 50 logo and 412 x
        // 108 for a 206 x 54 title. A picture shown unscaled would therefore fail the size checks.
        QImage logo(180, 100, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        logo.save(QString::fromStdString(resources + "/Logo-Orvanta-Transparente.png"));
        QImage title(412, 108, QImage::Format_ARGB32);
        title.fill(Qt::green);
        title.save(QString::fromStdString(resources + "/PluginsManager-Header.png"));
        return platform::Bundle(root.at("/Pictures.app"));
    }
};

TEST(WorkspaceContentWidth, IsTheAvailableWidthLessThePaddingNeverNegative) {
    struct Row {
        int available, content;
    };
    // The padding is 24 on each side, so 1280 - 48 = 1232. 49 leaves a single pixel, 48 leaves
    // none, and anything smaller, even a negative width, stops at 0.
    for (Row row : {Row{1280, 1232}, Row{800, 752}, Row{49, 1}, Row{48, 0}, Row{40, 0}, Row{0, 0}, Row{-5, 0}})
        EXPECT_EQ(ManagerWorkspace::contentWidth(row.available), row.content) << row.available;
}

TEST_F(Workspace, WithoutPicturesTheHeaderBeginsWithTheTitleText) {
    ManagerWorkspace workspace(*language, bundle);
    // Missing pictures must leave no empty label behind, and the divider goes with the logo.
    EXPECT_EQ(child<QLabel>(workspace, "headerLogo"), nullptr);
    EXPECT_EQ(child(workspace, "headerLogoDivider"), nullptr);
    EXPECT_EQ(child<QLabel>(workspace, "headerTitleImage"), nullptr);
    auto* title = child<QLabel>(workspace, "headerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Plugins Manager");
    EXPECT_EQ(title->font().pixelSize(), 25);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
}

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
    // Title picture and title text exclude each other, so only one of them may exist.
    EXPECT_EQ(child<QLabel>(workspace, "headerTitle"), nullptr);
}

TEST_F(Workspace, TabsWriteTheSelectionAndTheSelectedStyleFollows) {
    ManagerWorkspace workspace(*language, bundle);
    workspace.resize(1280, 860);
    workspace.show();
    std::vector<ManagerSection> written;
    // Connected before the first click, so written records each change the clicks cause, in order.
    QObject::connect(&workspace, &ManagerWorkspace::selectionChanged,
                     [&written](ManagerSection section) { written.push_back(section); });

    // Reads the selection back from the tabs themselves rather than from the workspace. Returning
    // a list exposes both no selected tab and two at once, and each call also checks that the
    // accessible state agrees with the drawn one.
    auto selectedTabs = [&] {
        std::vector<std::string> selected;
        for (ManagerSection section : ManagerSection::allCases) {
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
    // Clicking the tab that is already selected must not emit again: three clicks leave only
    // updates and catalog in written.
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
    // The tab pointer was fetched before the switch and is used after it, so the widget must be
    // retitled, not replaced.
    language->setLanguage("en");
    EXPECT_EQ(tab->text(), "Install and update");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->text(QAccessible::Name), "Install and update");
}

TEST_F(Workspace, ContentIsPaddedAndToldItsWidth) {
    ManagerWorkspace workspace(*language, bundle);
    auto* content = new QWidget;
    // A bare QWidget has no size hint, so it needs a minimum height to take up room in the layout.
    content->setMinimumHeight(50);
    workspace.setContent(content);
    std::vector<int> widths;
    QObject::connect(&workspace, &ManagerWorkspace::contentWidthChanged, [&widths](int w) { widths.push_back(w); });
    workspace.resize(1280, 860);
    workspace.show();
    // Layout work is partly queued in the event loop; the geometry is read only once those events
    // have run.
    test_support::processEvents();
    EXPECT_EQ(workspace.contentWidth(), 1232);
    EXPECT_EQ(content->width(), 1232);
    // Mapped to the viewport, the content's origin shows the left and top padding directly.
    EXPECT_EQ(content->mapTo(workspace.scrollArea()->viewport(), QPoint(0, 0)), QPoint(24, 24));
    ASSERT_FALSE(widths.empty());
    // Only the last reported width is fixed; the layout may pass through others on its way there.
    EXPECT_EQ(widths.back(), 1232);
}

// The strongest red of a button as its frame shows it, as the fraction of
// full red that reaches the screen over the window background.
double redStrength(QWidget& frame, QPushButton& button) {
    // The copy relies on the button being a direct child of frame, since geometry is in the
    // parent's coordinates.
    const QImage image = test_support::render(frame).copy(button.geometry());
    const QColor background = ManagerTheme::windowBackground();
    double strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Solves the blend for its opacity: with a background red of 0.1, a pixel red of 0.46
            // gives 0.36 / 0.9 = 0.4.
            strongest = std::max(strongest, (pixel.redF() - background.redF()) / (1.0 - background.redF()));
        }
    return strongest;
}

TEST_F(Workspace, ADisabledDestructiveButtonIsRedAtFortyPercent) {
    QWidget frame;
    ManagerTheme::apply(frame);
    auto* layout = new QVBoxLayout(&frame);
    auto* button = new QPushButton(QStringLiteral("Desinstalar"));
    // Adding it to the frame's layout makes the frame the button's parent, which then deletes it.
    layout->addWidget(button);
    ManagerActionButtonStyle::setDestructive(*button);
    EXPECT_TRUE(ManagerActionButtonStyle::isDestructive(*button));
    frame.show();

    const double enabled = redStrength(frame, *button);
    button->setEnabled(false);
    const double disabled = redStrength(frame, *button);
    EXPECT_GT(enabled, 0.9);
    // Dividing by the enabled strength removes what both renderings share, leaving the dimming
    // alone; the margin allows for rounding and smoothed edges.
    EXPECT_NEAR(disabled / enabled, ManagerTheme::disabledOpacity, 0.06);
    test_support::saveScreenshot(frame, "destructive-disabled", "pt-BR");
}

}  // namespace
