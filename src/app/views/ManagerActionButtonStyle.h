#pragma once
#include <QString>

class QAbstractButton;
class QPushButton;

// The one look of every action button in the window: a semibold 12-pixel
// label in light grey (the system's red for a destructive action), 12 by 9
// pixels of margin, a faint white fill that brightens while pressed, a thin
// white outline on a rounded rectangle of radius 8, and 40 % opacity while
// the button is disabled.
//
// It is a style sheet for QPushButton that ManagerTheme::apply puts on the
// frame, its popovers and its sheets, so every push button inside gets it
// unless it sets a style of its own.
namespace ManagerActionButtonStyle {

QString styleSheet();

// A push button named `objectName`; the frame's style sheet gives it this
// look.
QPushButton* button(const char* objectName);

// Marks a button as a destructive action (red label), or not.
void setDestructive(QAbstractButton& button, bool destructive = true);
bool isDestructive(const QAbstractButton& button);

// Marks a button as the prominent action of a sheet (a cyan fill with a dark
// label), or not. Disabled, it looks like any other disabled button.
void setProminent(QAbstractButton& button, bool prominent = true);
bool isProminent(const QAbstractButton& button);

}  // namespace ManagerActionButtonStyle
