/*
 * Stacks a wrapping status text, a progress indicator and a cancel button. The indicator is either
 * a bar or a spinner, chosen once at construction; indicator_ points to whichever was made, so
 * setBusy treats both alike. A click on cancel only emits cancelRequested, and the owner decides
 * what to stop.
 */
#include "updates/views/ManagerStatusGroup.h"

#include <algorithm>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerProgressSpinner.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"

namespace {

constexpr int spacing = 8;
constexpr int barHeight = 6;
constexpr int spinnerSize = 16;
// The bar counts in whole steps, so a fraction of 0.5 becomes 500 of 1000.
constexpr int fractionSteps = 1000;

}  // namespace

ManagerStatusGroup::ManagerStatusGroup(const QString& prefix, Progress progress, QWidget* parent) : QWidget(parent) {
    setObjectName(prefix + QStringLiteral("StatusGroup"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    // Made without a name, because the name depends on the prefix and is set on the next line.
    status_ = ManagerTextLabel::make("", ManagerTheme::font(ManagerTheme::TextStyle::callout));
    status_->setObjectName(prefix + QStringLiteral("Status"));
    status_->setWordWrap(true);
    stack->addWidget(status_);
    if (progress == Progress::fraction) {
        bar_ = new QProgressBar;
        bar_->setObjectName(prefix + QStringLiteral("Progress"));
        bar_->setRange(0, fractionSteps);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(barHeight);
        indicator_ = bar_;
        stack->addWidget(indicator_);
    } else {
        indicator_ = new ManagerProgressSpinner(spinnerSize);
        indicator_->setObjectName(prefix + QStringLiteral("BusyIndicator"));
        stack->addWidget(indicator_, 0, Qt::AlignLeft);
    }
    cancel_ = ManagerActionButtonStyle::button("");
    cancel_->setObjectName(prefix + QStringLiteral("CancelButton"));
    connect(cancel_, &QPushButton::clicked, this, &ManagerStatusGroup::cancelRequested);
    stack->addWidget(cancel_, 0, Qt::AlignLeft);
}

void ManagerStatusGroup::setStatus(const QString& status) { status_->setText(status); }

// The constructor hides neither widget, so an owner should call this before the group is first
// shown.
void ManagerStatusGroup::setBusy(bool busy) {
    indicator_->setVisible(busy);
    cancel_->setVisible(busy);
}

void ManagerStatusGroup::setFraction(double fraction) {
    if (bar_ != nullptr) bar_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * fractionSteps));
}

void ManagerStatusGroup::setCancelText(const QString& text) { cancel_->setText(text); }
