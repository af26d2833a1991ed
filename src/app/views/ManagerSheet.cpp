/*
 * Provides a modal dialog that stacks its items vertically and can refuse to close. Setup adds the
 * items to the stack, and fitHeight then fixes the height to suit them. The dismissable_ flag is
 * checked on both ways out, reject and the window's close event.
 */
#include "app/views/ManagerSheet.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"

ManagerSheet::ManagerSheet(int width, int spacing, QWidget* parent) : QDialog(parent, Qt::Sheet) {
    setWindowModality(Qt::WindowModal);
    ManagerTheme::apply(*this);
    setFixedWidth(width);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(24, 24, 24, 24);
    stack_->setSpacing(spacing);
}

QLabel* ManagerSheet::addTitle(const char* objectName) {
    QFont font = ManagerTheme::font(ManagerTheme::TextStyle::title2);
    font.setBold(true);
    title_ = ManagerTextLabel::make(objectName, font);
    stack_->addWidget(title_);
    return title_;
}

// Without a prior addTitle only the window title changes.
void ManagerSheet::setTitle(const QString& title) {
    if (title_ != nullptr) title_->setText(title);
    setWindowTitle(title);
}

// The button has no parent yet; adding it to a layout of the sheet gives it one.
QPushButton* ManagerSheet::button(const char* objectName) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    return button;
}

QPushButton* ManagerSheet::closeButton(const char* objectName) {
    QPushButton* close = button(objectName);
    // Goes through reject, so a click while the sheet is not dismissable does nothing.
    connect(close, &QPushButton::clicked, this, &ManagerSheet::reject);
    return close;
}

ManagerAlert* ManagerSheet::makeConfirmation(const char* objectName, const QString& title, const QString& message,
                                             const QStringList& keepWhole) {
    auto* box = new ManagerAlert(this);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(title);
    box->setInformativeText(message, keepWhole);
    return box;
}

void ManagerSheet::fitHeight() {
    // A group of items (a row, the details of a selection) remembers the
    // height it had for a width until the next layout pass; items shown or
    // hidden inside it since then must count now.
    for (QWidget* group : findChildren<QWidget*>()) {
        if (group->layout() != nullptr) group->updateGeometry();
    }
    // Drops the cached sizes and lays out at once, so the height read below is current and not
    // that of the last pass.
    stack_->invalidate();
    stack_->activate();
    // Wrapped text needs more lines at a smaller width, so the height is asked for at the sheet's
    // fixed width.
    const int height = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    setFixedHeight(std::max(height, stack_->minimumSize().height()));
}

void ManagerSheet::reject() {
    if (dismissable_) QDialog::reject();
}

// Closing the window arrives here first, so the flag is tested here too; ignoring the event keeps
// the sheet open.
void ManagerSheet::closeEvent(QCloseEvent* event) {
    if (!dismissable_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
