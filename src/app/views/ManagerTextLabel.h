#pragma once
#include <QColor>
#include <QFont>

class QLabel;

// Labels that show translated or outside text: always plain text, never
// rich text, so a name or a system message can never turn into markup.
namespace ManagerTextLabel {

struct Options {
    bool wrap = false;        // wraps onto as many lines as it needs
    bool selectable = false;  // the user can select and copy it
};

QLabel* make(const char* objectName, const QFont& font, Options options = {});
QLabel* make(const char* objectName, const QFont& font, const QColor& colour, Options options = {});

// The colour of the label's text, whatever its state and wherever it is
// placed (on a window, a panel or a row of a list).
void setColour(QLabel& label, const QColor& colour);

}  // namespace ManagerTextLabel
