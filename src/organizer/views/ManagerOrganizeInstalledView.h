#pragma once
#include <QPointer>

#include <optional>

#include "app/views/ManagerSheet.h"
#include "organizer/OrganizationPlan.h"

class ManagerLanguageModel;
class ManagerOrganizerModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The organize sheet: what the organizer would do with the maker's Audio
// Unit containers, computed as the user when the sheet opens, and, once
// confirmed, the plan carried out as root. The updates screen opens it:
//
//     ManagerOrganizeInstalledView::present(model, language, this);
class ManagerOrganizeInstalledView : public ManagerSheet {
    Q_OBJECT
public:
    ManagerOrganizeInstalledView(ManagerOrganizerModel& model, ManagerLanguageModel& language, QWidget* parent);
    // A sheet destroyed while open (its window closing) goes away too.
    ~ManagerOrganizeInstalledView() override;

    // Opens a new sheet over `parent`'s window; it deletes itself when closed.
    static ManagerOrganizeInstalledView* present(ManagerOrganizerModel& model, ManagerLanguageModel& language,
                                                 QWidget* parent);

    // Starts from the first state, shows the sheet and computes the plan.
    void open() override;

    // The sheet goes away however it closes: a preview still running is
    // dropped.
    void done(int result) override;

    ManagerAlert* confirmation() const { return confirmation_; }

private:
    void showState();
    void showPlan();
    void retranslate();
    void confirm();

    QPointer<ManagerOrganizerModel> model_;
    ManagerLanguageModel& language_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* progress_ = nullptr;
    QScrollArea* rowsArea_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsStack_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* notReady_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPointer<ManagerAlert> confirmation_;
    // Between open() and done(): the model's organize state is this sheet's.
    bool open_ = false;
    // The plan the rows were built from, so they are rebuilt only when it
    // changes.
    std::optional<OrganizationPlan> shownPlan_;
};
