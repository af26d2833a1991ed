#pragma once
#include <QString>

// The look of the window's controls other than the action buttons, as one
// style sheet that ManagerTheme::apply puts on the frame, its popovers, its
// sheets and its alerts:
// - switches: a rounded box with an outline that stands out from the
//   surface, filled with the accent and a dark check mark when on;
// - scroll bars: a thin rounded handle on a clear track;
// - progress bars: the accent on a faint track;
// - open lists (a picker's entries, a list of choices): the raised surface,
//   white entries, the chosen one on a cyan tint;
// - tool tips on the raised surface.
// Disabled controls keep their shape at 40 % opacity, as the buttons do.
namespace ManagerControlStyle {

QString styleSheet();

}  // namespace ManagerControlStyle
