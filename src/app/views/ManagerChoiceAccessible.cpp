/*
 * Presents a button to assistive technology as one choice among several, with its selected state
 * taken from a callback instead of the button's own checked state. The callbacks run at every
 * query, so nothing is cached; chosenChanged must be called when the choice changes to announce
 * it.
 */
#include "app/views/ManagerChoiceAccessible.h"

#include <QAbstractButton>

#include <utility>

ManagerChoiceAccessible::ManagerChoiceAccessible(QAbstractButton* button, QAccessible::Role role, bool checkable,
                                                 std::function<bool()> chosen, std::function<QString()> description)
    : QAccessibleWidget(button, role),
      checkable_(checkable),
      chosen_(std::move(chosen)),
      description_(std::move(description)) {}

QString ManagerChoiceAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Name) return button()->text();
    if (type == QAccessible::Description && description_) return description_();
    return QAccessibleWidget::text(type);
}

QAccessible::State ManagerChoiceAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // Called without a test for emptiness, unlike description_, so the constructor must be given a
    // callable chosen.
    const bool chosen = chosen_();
    state.selectable = true;
    state.selected = chosen;
    if (checkable_) {
        state.checkable = true;
        state.checked = chosen;
    }
    return state;
}

QStringList ManagerChoiceAccessible::actionNames() const { return {pressAction()}; }

void ManagerChoiceAccessible::doAction(const QString& action) {
    if (action == pressAction()) button()->click();
}

// The bits set here name which states changed, not their new values; a listener reads those
// through state(), so update the choice before calling this.
void ManagerChoiceAccessible::chosenChanged(QObject* button, bool checkable) {
    QAccessible::State changed;
    changed.selected = true;
    changed.checked = checkable;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

// The cast holds because the constructor accepts only a QAbstractButton.
QAbstractButton* ManagerChoiceAccessible::button() const { return static_cast<QAbstractButton*>(widget()); }
