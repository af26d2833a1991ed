/*
 * Checks the manager theme's colour pairs by computing their contrast, so no widget is created and
 * no screen is needed. Translucent theme colours are first laid over the surface beneath them with
 * over, and the resulting solid colours go into a table of foreground, background and required
 * ratio. One loop then measures each row through contrast, which rests on luminance. A second test
 * checks that arithmetic against known pairs, because a wrong formula would make the table's
 * verdicts worthless.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/views/ManagerTheme.h"
#include "support/screens/Colors.h"

namespace {

using test_support::over;

// The theme gives panel and row fills as bare opacities, so this turns one into a white that over
// can lay on a surface.
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

// Relative luminance of an sRGB colour.
double luminance(const QColor& color) {
    // Channels are gamma-encoded and must be made linear before they are weighted; near black the
    // sRGB curve is a straight line, above that a power.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // Alpha plays no part here, so a translucent colour has to be composited before it is
    // measured, or it counts as if it were solid.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Sorts the two luminances itself, so the order of the arguments does not matter and the result is
// at least 1. The 0.05 on both sides also keeps a black surface from dividing by zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every pair of the window's colours that a user must tell apart, computed
// from the theme: text at least 4.5 : 1 against what it is drawn on,
// outlines and symbols that alone show a control or its state at least 3 : 1.
TEST(ThemeContrast, TextAndControlOutlinesStandOutFromTheirSurfaces) {
    using namespace ManagerTheme;
    const QColor window = windowBackground();
    // The surfaces are built from the bottom up: whatever lies on the window is flattened onto it
    // here, and translucent text is later flattened onto that result.
    const QColor panel = over(white(panelOpacity), window);
    const QColor productRow = over(white(rowOpacity), window);
    const QColor button = over(actionFill(), window);
    const QColor pressed = over(actionFillPressed(), window);
    const QColor disabledButton = over(ManagerTheme::disabled(actionFill()), window);
    const QColor tab = over(selectedTabFill(), window);
    const QColor list = raised();
    // List entries sit on the raised list colour, not on the window, so their highlights are
    // composited over list.
    const QColor chosen = over(listHighlight(), list);
    const QColor pointed = over(actionFill(), list);
    const QColor card = cardBackground();
    constexpr double text = 4.5;
    constexpr double outline = 3.0;

    struct Row {
        std::string what;
        QColor foreground;
        QColor background;
        double minimum;
    };
    // A new row needs both colours solid as seen on screen; a translucent foreground goes through
    // over with the same surface that stands in the background column.
    const std::vector<Row> rows = {
        {"text on the window", ManagerTheme::text(), window, text},
        {"secondary text on the window", over(secondaryText(), window), window, text},
        {"secondary text on a panel", over(secondaryText(), panel), panel, text},
        {"secondary text on a product row", over(secondaryText(), productRow), productRow, text},
        {"unselected tab", unselectedTabText(), window, text},
        {"selected tab", cyan(), tab, text},
        {"action button label", actionText(), button, text},
        {"action button label pressed", actionText(), pressed, text},
        {"destructive button label", destructive(), button, text},
        {"prominent button label", windowBackground(), cyan(), text},
        // Off, a label needs no more than to be read.
        {"disabled button label", over(ManagerTheme::disabled(actionText()), disabledButton), disabledButton, outline},
        {"link on the window", cyan(), window, text},
        {"link on a panel", cyan(), panel, text},
        {"release action on a panel", cyan(), panel, text},
        {"warning on the window", orange(), window, text},
        {"warning on a panel", orange(), panel, text},
        {"picker label", actionText(), button, text},
        {"open list entry", ManagerTheme::text(), list, text},
        {"open list chosen entry", listHighlightText(), chosen, text},
        {"open list secondary line", over(secondaryText(), list), list, text},
        {"open list secondary line under the pointer", over(secondaryText(), pointed), pointed, text},
        {"open list chosen secondary line", over(listHighlightSecondaryText(), chosen), chosen, text},
        {"tool tip", ManagerTheme::text(), list, text},
        {"card badge", cyan(), card, text},
        {"card description", cardDescription(), card, text},
        {"card detail", cardDetail(), card, text},
        {"card caption", over(secondaryText(), card), card, text},
        {"free download capsule", QColor(Qt::black), cyan(), text},
        {"switch outline, off", over(controlOutline(), window), window, outline},
        {"switch fill, on", cyan(), window, outline},
        {"switch check mark on its fill", windowBackground(), cyan(), outline},
        {"scroll bar handle", over(controlOutline(), window), window, outline},
        {"scroll bar handle on a list", over(controlOutline(), list), list, outline},
        {"picker chevron", actionText(), button, outline},
        {"product row radio", cyan(), productRow, outline},
        {"progress bar fill", cyan(), over(actionOutline(), panel), outline},
    };
    for (const Row& row : rows) {
        // EXPECT keeps the loop going, so one run reports every pair that falls short, with its
        // measured ratio.
        const double ratio = contrast(row.foreground, row.background);
        EXPECT_GE(ratio, row.minimum) << row.what << ": " << ratio << " : 1";
    }
}

// The table's arithmetic, against known pairs.
TEST(ThemeContrast, TheRatioIsTheStandardOne) {
    // White has luminance 1 and black 0, so the ratio is 1.05 / 0.05 = 21, the largest possible.
    EXPECT_NEAR(contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrast(Qt::black, Qt::black), 1.0, 1e-9);
    // This grey has a luminance of about 0.184, and 1.05 / 0.234 gives 4.48, just under the 4.5
    // asked of text.
    EXPECT_NEAR(contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    // Half-opaque white over black comes out as mid grey, so its ratio to 0x80 grey is about 1;
    // this covers over as well.
    EXPECT_NEAR(contrast(over(QColor::fromRgbF(1, 1, 1, 0.5f), Qt::black), QColor(0x80, 0x80, 0x80)), 1.0, 0.02);
}

}  // namespace
