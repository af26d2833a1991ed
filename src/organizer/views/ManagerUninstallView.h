#pragma once
#include <QPointer>

#include <map>
#include <string>

#include "app/views/ManagerSheet.h"

class ManagerLanguageModel;
class ManagerOrganizerModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The uninstall sheet: a product (or all of them) and the formats to
// remove, a confirmation, then the uninstall script of the installed
// application run as root. Every opening starts afresh; while the script
// runs nothing can be changed and the sheet stays open.
class ManagerUninstallView : public ManagerSheet {
    Q_OBJECT
public:
    ManagerUninstallView(ManagerOrganizerModel& model, ManagerLanguageModel& language, QWidget* parent);

    // Starts from the first state (readiness tested afresh) and shows the
    // sheet over its parent window.
    void open() override;

    // The confirmation, while it is shown.
    ManagerAlert* confirmation() const { return confirmation_; }

protected:
    // Coming back to the window tests readiness again: the script may have
    // gone while the user was elsewhere.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void retranslate();
    void confirm();

    QPointer<ManagerOrganizerModel> model_;
    ManagerLanguageModel& language_;
    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QLabel* pickerLabel_ = nullptr;
    QComboBox* picker_ = nullptr;
    std::map<std::string, QCheckBox*> formats_;
    QLabel* notice_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notReady_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* uninstall_ = nullptr;
    QPointer<ManagerAlert> confirmation_;
};
