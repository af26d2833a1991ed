#pragma once
#include "app/views/ManagerPanel.h"

#include "updates/ManagerUpdateRow.h"

class ManagerLanguageModel;
class ManagerUpdatesModel;
class QLabel;
class ManagerStatusGroup;
class QPushButton;

// One release of the updates screen: its name and action, one line per
// target with what is installed there and what the release would put there,
// the package's version and size, and the one control that applies: the
// ready package's buttons, the download button, or why the release does not
// fit this computer. While its download is the last one started, the row
// also holds the installers model's status line, the progress bar and
// "Cancelar".
//
// A row shows one inspected release; new rows are made when the model
// publishes new ones.
class ManagerReleaseRow : public ManagerPanel {
    Q_OBJECT
public:
    ManagerReleaseRow(ManagerUpdateRow row, ManagerUpdatesModel& model, ManagerLanguageModel& language,
                      QWidget* parent = nullptr);

    const ManagerUpdateRow& row() const { return row_; }
    // Whether this row holds the status line (its download is the last one
    // started).
    bool holdsStatus() const;

    // The parts that follow the model: the controls and their states, the
    // status line and the progress.
    void showState();
    void showStatus();
    void showProgress();
    void retranslate();

private:
    ManagerUpdateRow row_;
    ManagerUpdatesModel& model_;
    ManagerLanguageModel& language_;

    QLabel* action_ = nullptr;
    std::vector<QLabel*> installed_;
    std::vector<QLabel*> offered_;
    QLabel* package_ = nullptr;
    QPushButton* openInstaller_ = nullptr;
    QPushButton* checkInstallation_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* incompatibility_ = nullptr;
    ManagerStatusGroup* statusGroup_ = nullptr;
};
