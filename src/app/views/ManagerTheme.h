#pragma once
#include <QColor>
#include <QFont>

class QWidget;

// The window's look in one place: its colours (sRGB), the text styles of the
// screens in pixels, and the dark look that the frame, its popovers and its
// sheets put on.
namespace ManagerTheme {

// Colours.
QColor windowBackground();       // 0.025, 0.045, 0.065
QColor cyan();                   // the accent: 0.094, 0.843, 0.953
QColor magenta();                // the catalog's second gradient colour: 0.941, 0.184, 0.647
QColor text();                   // white
QColor secondaryText();          // white at 0.55, as the system's secondary label on dark
QColor unselectedTabText();      // grey, white level 0.72
QColor selectedTabFill();        // cyan at 0.12
QColor selectedTabOutline();     // cyan at 0.4
QColor separator();              // the system's divider on dark: white at 0.1
QColor dividerOverlay();         // white at 0.04, laid over the divider under the tabs
QColor actionText();             // grey, white level 0.94
QColor destructive();            // the system's red on dark
QColor orange();                 // the system's orange on dark
QColor actionFill();             // white at 0.055
QColor actionFillPressed();      // white at 0.13
QColor actionOutline();          // white at 0.12
inline constexpr double disabledOpacity = 0.4;

// Text styles of the system, with points taken as pixels.
enum class TextStyle {
    largeTitle,  // 26
    title,       // 22
    title2,      // 17
    title3,      // 15
    headline,    // 13 semibold
    body,        // 13
    callout,     // 12
    caption,     // 10
};
QFont font(TextStyle style);
// The system font at `pixels` with `weight`.
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);

// Gives a top-level widget of the window (the frame, a popover, a sheet)
// the dark look: background, white text, cyan accent, the body font and the
// action button style for every push button inside it.
void apply(QWidget& widget);
// The same look for the whole application (message boxes, tool tips).
void applyToApplication();

}  // namespace ManagerTheme
