#pragma once
#include <QPointer>

#include <optional>
#include <vector>

#include "app/views/ManagerSheet.h"
#include "organizer/OrganizerBackup.h"

class ManagerLanguageModel;
class ManagerOrganizerModel;
class QLabel;
class QListWidget;
class QPushButton;

// The restore sheet: the Audio Unit backups of the organizer and of the
// maker's installers, listed as root when the user asks (nothing is asked at
// opening), and one of them put back in place after a confirmation. The
// updates screen opens it:
//
//     ManagerRestoreOrganizerBackupView::present(model, language, this);
class ManagerRestoreOrganizerBackupView : public ManagerSheet {
    Q_OBJECT
public:
    ManagerRestoreOrganizerBackupView(ManagerOrganizerModel& model, ManagerLanguageModel& language, QWidget* parent);

    // Opens a new sheet over `parent`'s window; it deletes itself when closed.
    static ManagerRestoreOrganizerBackupView* present(ManagerOrganizerModel& model, ManagerLanguageModel& language,
                                                      QWidget* parent);

    // Starts with nothing listed and shows the sheet.
    void open() override;

    // The backup awaiting confirmation, while the confirmation is shown.
    const std::optional<OrganizerBackup>& confirmation() const { return confirmation_; }
    ManagerAlert* confirmationBox() const { return confirmationBox_; }

private:
    void showState();
    void showList();
    void showDetails();
    void retranslate();
    void confirm();

    QPointer<ManagerOrganizerModel> model_;
    ManagerLanguageModel& language_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* notListed_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* destination_ = nullptr;
    QLabel* blocked_ = nullptr;
    QLabel* installedVersion_ = nullptr;
    QLabel* alternateCopy_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* restore_ = nullptr;
    std::optional<OrganizerBackup> confirmation_;
    QPointer<ManagerAlert> confirmationBox_;
    // The list the rows were built from, so they are rebuilt only when it
    // changes.
    std::optional<std::vector<OrganizerBackup>> shownBackups_;
};
