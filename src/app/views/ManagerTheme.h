#pragma once
#include <QColor>
#include <QFont>
#include <QString>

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
// `color` as a control that is off shows it: its opacity times
// disabledOpacity.
QColor disabled(QColor color);

// `color` as a style sheet writes it, "rgba(r, g, b, a)", its own opacity
// multiplied by `opacity`.
QString rgba(const QColor& color, double opacity = 1.0);

// Surfaces laid over the window background.
inline constexpr double panelOpacity = 0.04;   // release rows, the manager box
inline constexpr double rowOpacity = 0.05;     // the product rows
QColor cardBackground();         // the catalog card: 0.055, 0.073, 0.1
QColor cardOutline();            // cyan at 0.22
QColor cardDescription();        // grey, white level 0.82
QColor cardDetail();             // grey, white level 0.66
QColor raised();                 // lists, tool tips and other floating surfaces: 0.07, 0.09, 0.11

// Controls whose outline alone shows where they are and what state they are
// in (a switch's box, the scroll bar's handle): bright enough to stand 3 : 1
// against the surface they sit on.
QColor controlOutline();         // white at 0.45
// The chosen entry of an open list: a cyan tint that white text stays
// readable on.
QColor listHighlight();          // cyan at 0.25
QColor listHighlightText();      // white
// A secondary line on the chosen entry: still a step below the entry's
// first line, bright enough to read on the tint.
QColor listHighlightSecondaryText();  // white at 0.75

// The one gap between a symbol and the text beside it, in every control
// that shows both (tabs, icon buttons, the catalog's capsule and rows).
inline constexpr int symbolTextSpacing = 6;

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
// the dark look: background, white text, cyan accent, the body font, the
// action button style for every push button inside it and the look of the
// other controls (switches, scroll bars, open lists).
void apply(QWidget& widget);
// The style sheet that apply() sets.
QString styleSheet();
// The same look for the whole application (message boxes, tool tips).
void applyToApplication();

}  // namespace ManagerTheme
