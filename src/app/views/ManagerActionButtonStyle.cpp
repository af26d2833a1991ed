/*
 * Builds the style sheet for push buttons and switches single buttons between its variants. The
 * variants are dynamic properties on the button: the setters store a bool, the sheet's attribute
 * selectors match it as "true", and the getters read it back. No other state is kept, so the
 * button itself is the record of its look.
 */
#include "app/views/ManagerActionButtonStyle.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStyle>

#include "app/views/ManagerTheme.h"

namespace ManagerActionButtonStyle {

namespace {

// These names must match the attribute selectors in styleSheet(), or a flag would be stored
// without changing the look.
constexpr char destructiveProperty[] = "destructive";
constexpr char prominentProperty[] = "prominent";

// Changing a property does not restyle a widget already polished, so the style is removed and
// applied again before the repaint.
void setFlag(QAbstractButton& button, const char* property, bool on) {
    button.setProperty(property, on);
    // A style sheet reads properties when it polishes the widget.
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    button.update();
}

}  // namespace

QString styleSheet() {
    using namespace ManagerTheme;
    const double off = disabledOpacity;
    // Every button that is off looks the same, the prominent one included:
    // a cyan fill, however faded, still reads as an action on offer.
    const QString disabled = QStringLiteral("color: %1; background-color: %2; border-color: %3;")
                                 .arg(rgba(actionText(), off), rgba(actionFill(), off), rgba(actionOutline(), off));
    // An attribute and a pseudo-state weigh the same in a selector, and on a tie the later rule
    // wins. Each variant therefore needs its own :disabled rule, or its plain rule would override
    // the general disabled colours. For the same reason a button with both flags takes the
    // prominent label colour.
    return QStringLiteral(
               "QPushButton { font-size: 12px; font-weight: 600; color: %1; background-color: %2;"
               " border: 1px solid %3; border-radius: 8px; padding: 8px 11px; }"
               "QPushButton:pressed { background-color: %4; }"
               "QPushButton:disabled { %5 }"
               "QPushButton[destructive=\"true\"] { color: %6; }"
               "QPushButton[destructive=\"true\"]:disabled { color: %7; }")
               .arg(rgba(actionText()), rgba(actionFill()), rgba(actionOutline()), rgba(actionFillPressed()),
                    disabled, rgba(destructive()), rgba(destructive(), off)) +
           QStringLiteral(
               "QPushButton[prominent=\"true\"] { color: %1; background-color: %2; border-color: %2; }"
               "QPushButton[prominent=\"true\"]:pressed { background-color: %3; }"
               "QPushButton[prominent=\"true\"]:disabled { %4 }")
               .arg(rgba(windowBackground()), rgba(cyan()), rgba(cyan().darker(120)), disabled);
}

// The button has no parent yet; the caller owns it until a layout or parent takes it over.
QPushButton* button(const char* objectName) {
    auto* result = new QPushButton;
    result->setObjectName(QString::fromLatin1(objectName));
    return result;
}

void setDestructive(QAbstractButton& button, bool destructive) { setFlag(button, destructiveProperty, destructive); }

// A button that was never marked has no such property, and the invalid QVariant reads as false.
bool isDestructive(const QAbstractButton& button) { return button.property(destructiveProperty).toBool(); }

void setProminent(QAbstractButton& button, bool prominent) { setFlag(button, prominentProperty, prominent); }

bool isProminent(const QAbstractButton& button) { return button.property(prominentProperty).toBool(); }

}  // namespace ManagerActionButtonStyle
