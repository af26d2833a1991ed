#include "app/views/ManagerTextLabel.h"

#include <QLabel>
#include <QPalette>

namespace ManagerTextLabel {

QLabel* make(const char* objectName, const QFont& font, Options options) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(options.wrap);
    if (options.selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

QLabel* make(const char* objectName, const QFont& font, const QColor& colour, Options options) {
    QLabel* label = make(objectName, font, options);
    setColour(*label, colour);
    return label;
}

void setColour(QLabel& label, const QColor& colour) {
    // A label takes its text role from what it stands on: on a list's
    // viewport that is the list's text colour, not the label's own. Pinned,
    // the colour holds wherever the label is placed.
    label.setForegroundRole(QPalette::WindowText);
    QPalette palette = label.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, colour);
    label.setPalette(palette);
}

}  // namespace ManagerTextLabel
