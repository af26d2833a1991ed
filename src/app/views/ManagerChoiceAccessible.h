#pragma once
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include <functional>

class QAbstractButton;

// What assistive tools read for a button that stands for one choice among
// several (a section tab, a product row): its role, its text as its name, an
// optional description, and whether it is the chosen one. Pressing it clicks
// the button, which does nothing while the button is disabled.
class ManagerChoiceAccessible : public QAccessibleWidget {
public:
    // `checkable`: the chosen one also reads as checked (a radio button).
    ManagerChoiceAccessible(QAbstractButton* button, QAccessible::Role role, bool checkable,
                            std::function<bool()> chosen, std::function<QString()> description = {});

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    // Tells assistive tools that whether `button` is the chosen one changed.
    static void chosenChanged(QObject* button, bool checkable);

private:
    QAbstractButton* button() const;

    bool checkable_;
    std::function<bool()> chosen_;
    std::function<QString()> description_;
};
