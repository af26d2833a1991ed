/*
 * Builds the panel for one release and keeps its texts and controls in step with the installers
 * model. The constructor makes the widgets once, including controls that may stay hidden, and ends
 * in retranslate, which fills in the texts and hands over to showState to pick what is visible.
 * The row connects to no model signal: its owner has to call showState, showStatus, showProgress
 * or retranslate when something changes. Clicks go straight to the model, and their effect comes
 * back through those calls.
 */
#include "updates/views/ManagerReleaseRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "app/views/ManagerActionButtonStyle.h"
#include "app/views/ManagerTextLabel.h"
#include "app/views/ManagerTheme.h"
#include "updates/ManagerReleaseControl.h"
#include "updates/ManagerUpdateRowTexts.h"
#include "updates/ManagerUpdatesModel.h"
#include "updates/views/ManagerByteCount.h"
#include "updates/views/ManagerStatusGroup.h"

namespace {

constexpr int margin = 14;
constexpr int spacing = 8;
// Fixed, so that the installed versions start at the same position on each target line, whatever
// the format's text.
constexpr int formatWidth = 42;

// A string_view need not end in a null character, so its length is passed along.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The row argument is moved into row_ first, so the body has to read row_, not row.
ManagerReleaseRow::ManagerReleaseRow(ManagerUpdateRow row, ManagerUpdatesModel& model, ManagerLanguageModel& language,
                                     QWidget* parent)
    : ManagerPanel(ManagerTheme::panelOpacity, parent), row_(std::move(row)), model_(model), language_(language) {
    using ManagerTheme::TextStyle;
    setObjectName(QStringLiteral("releaseRow.") + QString::fromStdString(row_.id()));
    const QFont caption = ManagerTheme::font(TextStyle::caption);
    const QFont callout = ManagerTheme::font(TextStyle::callout);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    auto* title = new QHBoxLayout;
    QLabel* name = ManagerTextLabel::make("releaseName", ManagerTheme::font(TextStyle::headline));
    name->setText(QString::fromStdString(row_.release.name));
    title->addWidget(name, 0, Qt::AlignVCenter);
    title->addStretch(1);
    action_ = ManagerTextLabel::make("releaseAction", font(), ManagerTheme::cyan());
    title->addWidget(action_, 0, Qt::AlignVCenter);
    stack->addLayout(title);

    // Both labels of a target are pushed in the same pass, so installed_[i] and offered_[i] belong
    // to row_.installed[i]. retranslate relies on these equal indexes; skipping a target here
    // would shift the texts after it.
    for (const PluginUpdateInstalled& item : row_.installed) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("targetLine"));
        line->setAccessibleName(QString::fromStdString(item.target.path));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* format = ManagerTextLabel::make("targetFormat", caption);
        format->setText(QString::fromStdString(item.target.format));
        format->setFixedWidth(formatWidth);
        layout->addWidget(format, 0, Qt::AlignVCenter);
        QLabel* installed = ManagerTextLabel::make("targetInstalled", caption);
        layout->addWidget(installed, 0, Qt::AlignVCenter);
        QLabel* offered = ManagerTextLabel::make("targetOffered", caption, ManagerTheme::secondaryText());
        layout->addWidget(offered, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        installed_.push_back(installed);
        offered_.push_back(offered);
        stack->addWidget(line);
    }

    auto* packageLine = new QHBoxLayout;
    package_ = ManagerTextLabel::make("packageLine", caption);
    packageLine->addWidget(package_, 0, Qt::AlignVCenter);
    packageLine->addStretch(1);
    openInstaller_ = ManagerActionButtonStyle::button("openInstallerButton");
    checkInstallation_ = ManagerActionButtonStyle::button("checkInstallationButton");
    download_ = ManagerActionButtonStyle::button("downloadButton");
    incompatibility_ = ManagerTextLabel::make("incompatibilityReason", caption, ManagerTheme::orange());
    connect(openInstaller_, &QPushButton::clicked, this, [this] { model_.install(); });
    connect(checkInstallation_, &QPushButton::clicked, this, [this] { model_.recheck(); });
    // Hands over the row's own copy of the release, so the download does not depend on the model's
    // list staying as it was.
    connect(download_, &QPushButton::clicked, this, [this] { model_.download(row_); });
    // The casts give the braced list a single element type, since QPushButton* and QLabel* would
    // not deduce to one. The list's order is the order from left to right.
    for (QWidget* control : {static_cast<QWidget*>(openInstaller_), static_cast<QWidget*>(checkInstallation_),
                             static_cast<QWidget*>(download_), static_cast<QWidget*>(incompatibility_)})
        packageLine->addWidget(control, 0, Qt::AlignVCenter);
    stack->addLayout(packageLine);

    statusGroup_ = new ManagerStatusGroup(QStringLiteral("release"), ManagerStatusGroup::Progress::fraction);
    connect(statusGroup_, &ManagerStatusGroup::cancelRequested, this, [this] { model_.cancel(); });
    stack->addWidget(statusGroup_);

    // Has to come last: it writes to the labels made above and, through showState, to the buttons
    // and the status group.
    retranslate();
}

// False while no release is selected; the ID is tested before it is dereferenced.
bool ManagerReleaseRow::holdsStatus() const {
    return model_.selectedReleaseID() && *model_.selectedReleaseID() == row_.release.releaseId;
}

// A single control value drives the three visibility tests, so the package buttons, the download
// button and the incompatibility text exclude each other. Visible and enabled are separate: while
// the model is busy, the buttons that apply stay in place but are disabled.
void ManagerReleaseRow::showState() {
    const bool busy = model_.busy();
    const bool fresh = model_.fresh();
    const ManagerReleaseControl control = releaseControl(row_.release, model_.readyRelease(),
                                                         model_.readyPackage().has_value(),
                                                         model_.compatible(row_.release));
    const bool packageReady = control == ManagerReleaseControl::readyPackage;
    const bool compatible = control == ManagerReleaseControl::download;

    openInstaller_->setVisible(packageReady);
    openInstaller_->setEnabled(!busy && fresh);
    checkInstallation_->setVisible(packageReady);
    // Checking the installation needs only an idle model, while opening the installer also needs
    // the list to be fresh.
    checkInstallation_->setEnabled(!busy);
    download_->setVisible(compatible);
    download_->setEnabled(!busy && fresh && row_.actionable());
    incompatibility_->setVisible(control == ManagerReleaseControl::incompatibility);

    const bool holds = holdsStatus();
    statusGroup_->setVisible(holds);
    statusGroup_->setBusy(busy);
    // The text and the fraction are filled in only for the holder. A row that has just become the
    // holder catches up here, without waiting for the next status or progress signal.
    if (holds) {
        showStatus();
        showProgress();
    }
}

// Tests holdsStatus itself because the updates view calls it on each row, whichever of them holds
// the status.
void ManagerReleaseRow::showStatus() {
    if (holdsStatus()) statusGroup_->setStatus(language_.text(QString::fromStdString(model_.status())));
}

// Makes no such test; both callers check holdsStatus first.
void ManagerReleaseRow::showProgress() {
    statusGroup_->setFraction(model_.progress());
}

// Also does the first fill, from the constructor. It ends in showState so that the status line, if
// held here, is translated again too.
void ManagerReleaseRow::retranslate() {
    action_->setText(language_.text(qText(row_.action())));
    for (std::size_t index = 0; index < row_.installed.size(); ++index) {
        const PluginUpdateInstalled& item = row_.installed[index];
        const auto version = ManagerUpdateRowTexts::installed(item);
        // A known version is shown as it is; only the fallback text goes through the language
        // model.
        installed_[index]->setText(version ? QString::fromStdString(*version)
                                           : language_.text(qText(ManagerUpdateRowTexts::notInstalled)));
        offered_[index]->setText(language_.text(QString::fromStdString(ManagerUpdateRowTexts::offered(item.target))));
    }
    // The size is formatted for the current language, so it is worked out again on each call
    // instead of being kept.
    const QString size = ManagerByteCount::text(row_.release.size, language_.language());
    package_->setText(
        language_.text(QString::fromStdString(ManagerUpdateRowTexts::package(row_.release, size.toStdString()))));
    openInstaller_->setText(language_.text("Abrir instalador…"));
    checkInstallation_->setText(language_.text("Conferir instalação"));
    download_->setText(language_.text("Baixar e abrir instalador"));
    incompatibility_->setText(language_.text(QString::fromStdString(model_.incompatibility(row_.release))));
    statusGroup_->setCancelText(language_.text("Cancelar"));
    showState();
}
