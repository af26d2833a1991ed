#pragma once
#include <QPointer>
#include <QWidget>

class ManagerLanguageModel;
class ManagerOrganizerModel;
class ManagerUninstallView;
class QPushButton;

// The advanced option of the tools popover: "Desinstalar plugins…", which
// opens the uninstall sheet over the window.
class ManagerInstallationControls : public QWidget {
    Q_OBJECT
public:
    ManagerInstallationControls(ManagerOrganizerModel& model, ManagerLanguageModel& language,
                                QWidget* parent = nullptr);

    // Whether the uninstall sheet is shown.
    bool presented() const;
    ManagerUninstallView* sheet() const;

private:
    void present();
    void retranslate();

    ManagerOrganizerModel& model_;
    ManagerLanguageModel& language_;
    QPushButton* button_ = nullptr;
    QPointer<ManagerUninstallView> sheet_;
};
