#pragma once
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class ManagerLanguageModel;
class ManagerLink;
class ManagerPanel;
class ManagerReleaseRow;
class ManagerStatusGroup;
class ManagerUpdatesModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The updates screen: every release of the verified installer list with the
// installed state of each of its targets, a download button per compatible
// release, the ready package's buttons, installing the missing packages one
// after the other, the manager's own release check, and the organize and
// restore sheets.
//
// The installers model's status line, with the progress and "Cancelar" while
// it works, is shown in exactly one place: in the row of the release whose
// download was started last, or above the list when there is none.
class ManagerUpdatesView : public QWidget {
    Q_OBJECT
public:
    // The organize and restore sheets: each opens its sheet over the given
    // widget's window and returns it; the sheet deletes itself when it
    // closes. The screen opens one of each at a time.
    struct Sheets {
        std::function<QDialog*(QWidget* parent)> organize;
        std::function<QDialog*(QWidget* parent)> restore;
    };

    // `refresh` reloads the installer list through the window's install flow.
    ManagerUpdatesView(ManagerUpdatesModel& model, ManagerLanguageModel& language, std::function<void()> refresh,
                       Sheets sheets, QWidget* parent = nullptr);

    // Whether the organize or the restore sheet is shown.
    bool organizeInstalled() const;
    bool restoreBackup() const;

    const std::vector<ManagerReleaseRow*>& releaseRows() const { return rows_; }

private:
    void showManager();
    // New rows for the model's new list.
    void showRows();
    // Everything that follows the busy flag, the freshness, the ready
    // package and the started download.
    void showState();
    void showStatus();
    void showProgress();
    void retranslate();

    // Opens a sheet with `open`, unless `sheet` is still open.
    void openSheet(QPointer<QDialog>& sheet, const std::function<QDialog*(QWidget*)>& open);

    ManagerUpdatesModel& model_;
    ManagerLanguageModel& language_;
    std::function<void()> refresh_;
    Sheets sheets_;

    QLabel* title_ = nullptr;
    QPushButton* organize_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* search_ = nullptr;
    QLabel* caption_ = nullptr;
    ManagerPanel* managerBox_ = nullptr;
    QLabel* managerHeading_ = nullptr;
    QLabel* managerStatus_ = nullptr;
    ManagerLink* managerDownload_ = nullptr;
    QLabel* pluginsHeading_ = nullptr;
    ManagerStatusGroup* statusGroup_ = nullptr;
    QWidget* installMissingGroup_ = nullptr;
    QPushButton* installMissing_ = nullptr;
    QLabel* installMissingCaption_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<ManagerReleaseRow*> rows_;
    ManagerLink* library_ = nullptr;
    QPointer<QDialog> organizeSheet_;
    QPointer<QDialog> restoreSheet_;
};
