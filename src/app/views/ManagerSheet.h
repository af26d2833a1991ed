#pragma once
#include <QDialog>
#include <QStringList>

#include "app/views/ManagerAlert.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// A sheet over the window: a window-modal dialog of fixed width with the
// window's dark look, 24 pixels of margin and a vertical stack of items.
// While its work runs it is not dismissable: Escape and closing the window
// are refused, so the user always sees how the work ended.
class ManagerSheet : public QDialog {
    Q_OBJECT
public:
    ManagerSheet(int width, int spacing, QWidget* parent);

    QVBoxLayout& stack() const { return *stack_; }

    // The sheet's title (title 2, bold), added at the top of the stack.
    QLabel* addTitle(const char* objectName);
    // Shows `title` at the top of the sheet and as its window's title.
    void setTitle(const QString& title);
    // A button of the sheet's button row; Return never presses it by itself.
    static QPushButton* button(const char* objectName);
    // "Fechar": closes the sheet when it is dismissable.
    QPushButton* closeButton(const char* objectName);
    // A confirmation over the sheet with its title always visible and a
    // message, in which each of `keepWhole` stays on one line where it fits;
    // the caller adds the buttons and opens it. It deletes itself when
    // closed.
    ManagerAlert* makeConfirmation(const char* objectName, const QString& title, const QString& message,
                                   const QStringList& keepWhole = {});

    bool dismissable() const { return dismissable_; }
    void setDismissable(bool dismissable) { dismissable_ = dismissable; }

    // Gives the sheet the height its content needs at its width; call after
    // items appear, disappear or change their text.
    void fitHeight();

    // Closes the sheet unless it is not dismissable.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* stack_ = nullptr;
    QLabel* title_ = nullptr;
    bool dismissable_ = true;
};
