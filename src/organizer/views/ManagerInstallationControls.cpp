/*
 * Shows one button and opens the uninstall sheet from it, over the window behind when the button
 * sits in a popup. The sheet deletes itself on closing and the QPointer to it then turns null, so
 * presented() can be asked at any time. The button's text is set at construction and again when
 * the language changes.
 */
#include "organizer/views/ManagerInstallationControls.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/ManagerLanguageModel.h"
#include "organizer/views/ManagerUninstallView.h"

ManagerInstallationControls::ManagerInstallationControls(ManagerOrganizerModel& model,
                                                         ManagerLanguageModel& language, QWidget* parent)
    : QWidget(parent), model_(model), language_(language) {
    setObjectName(QStringLiteral("installationControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton;
    button_->setObjectName(QStringLiteral("uninstallPluginsButton"));
    connect(button_, &QPushButton::clicked, this, &ManagerInstallationControls::present);
    layout->addWidget(button_, 0, Qt::AlignLeft);
    connect(&language_, &ManagerLanguageModel::languageChanged, this, &ManagerInstallationControls::retranslate);
    retranslate();
}

bool ManagerInstallationControls::presented() const { return sheet_ && sheet_->isVisible(); }

ManagerUninstallView* ManagerInstallationControls::sheet() const { return sheet_; }

void ManagerInstallationControls::present() {
    if (presented()) return;
    // The sheet belongs to the window, not to the popover the control sits
    // in, which closes as the sheet opens.
    QWidget* host = window();
    if (host->windowType() == Qt::Popup) {
        // The parent's window is looked up before the popup is hidden and becomes the sheet's
        // parent, because a sheet parented to the popup would be destroyed along with it.
        QWidget* behind = host->parentWidget() != nullptr ? host->parentWidget()->window() : nullptr;
        host->hide();
        if (behind != nullptr) host = behind;
    }
    auto* sheet = new ManagerUninstallView(model_, language_, host);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
}

void ManagerInstallationControls::retranslate() { button_->setText(language_.text("Desinstalar plugins…")); }
