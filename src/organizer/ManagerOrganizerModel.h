#pragma once
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/ModelTasks.h"
#include "organizer/ManagerInstalledProduct.h"
#include "organizer/ManagerPrivilegedReadiness.h"
#include "organizer/OrganizationPlan.h"
#include "organizer/OrganizerBackup.h"
#include "platform/AdministratorRunner.h"
#include "platform/FileSystemRoot.h"
#include "platform/RunningApplications.h"

// The state behind the uninstall, organize and restore sheets, and their
// work: the organize preview, computed as the logged-in user, and every
// privileged run (the uninstall script, "apply", "backups", "restore").
//
// Each sheet starts from a fresh state when it opens. Work runs on worker
// threads, so the window keeps painting while the system asks for the
// administrator password; meanwhile the sheet shows itself busy and refuses
// to close. The model admits one privileged run at a time. Everything runs
// on the GUI thread except the work itself; status texts are the Portuguese
// source texts, translated when drawn.
class ManagerOrganizerModel : public QObject {
    Q_OBJECT

public:
    // What the model reaches outside. The runner, the running applications
    // and the preview are used from worker threads, one task at a time.
    struct Environment {
        std::shared_ptr<platform::AdministratorRunner> runner;
        std::shared_ptr<const platform::RunningApplications> applications;
        // The organizer's preview as the logged-in user.
        std::function<OrganizationPlan()> preview;
        // Readiness facts, gathered when a sheet opens and at each action.
        std::function<ManagerPrivilegedFacts(ManagerPrivilegedScreen)> facts;
        // Fixed system places in the composed commands.
        platform::FileSystemRoot root = platform::FileSystemRoot::system();

        // The running application's: polkit's runner, this user's processes,
        // the production organizer, the application's own readiness.
        static Environment application();
    };

    struct UninstallState {
        ManagerInstalledProduct product = ManagerInstalledProduct::all;
        std::set<std::string> formats{"AU", "VST3", "AAX"};
        bool busy = false;
        std::string status;
        bool ready = false;
    };

    struct OrganizeState {
        std::optional<OrganizationPlan> plan;
        bool busy = false;
        std::string message;
        bool ready = false;
    };

    struct RestoreState {
        // Nothing: no list asked for yet, or the last attempt failed.
        std::optional<std::vector<OrganizerBackup>> backups;
        std::optional<std::string> selection;
        std::string message;
        bool busy = false;
        bool ready = false;
    };

    explicit ManagerOrganizerModel(Environment environment = Environment::application(), QObject* parent = nullptr);
    ~ManagerOrganizerModel() override;

    // Uninstall sheet.
    const UninstallState& uninstallState() const { return uninstall_; }
    // A fresh state: every product, all three formats, the first status.
    void openUninstall();
    void setUninstallProduct(ManagerInstalledProduct product);
    void setUninstallFormat(const std::string& format, bool on);
    // Tests readiness again (the installed application or its script may
    // have gone since the sheet opened) and shows a change at once; nothing
    // while an uninstall runs. Returns whether the sheet can uninstall now.
    bool recheckUninstall();
    // Ready, idle and at least one format on.
    bool canUninstall() const;
    // Tests readiness again, refuses while busy, then runs the uninstall
    // script of the installed application as root.
    void uninstall();

    // Organize sheet.
    const OrganizeState& organizeState() const { return organize_; }
    // A fresh state, then the first preview.
    void openOrganize();
    // The sheet went away: a preview still running is dropped.
    void closeOrganize();
    // Recomputes the plan unless busy; the message is cleared unless kept.
    void refresh(bool keepMessage);
    // Ready, idle, a plan exists and some row can be carried out.
    bool canApply() const;
    // Carries out the shown plan as root, then recomputes it keeping the
    // outcome message.
    void apply();

    // Restore sheet.
    const RestoreState& restoreState() const { return restore_; }
    // A fresh state: nothing listed, nothing asked of the system.
    void openRestore();
    bool canLoad() const;
    // Lists the backups as root, keeping the selection while its id is listed.
    void load();
    void select(std::optional<std::string> id);
    // The listed backup whose id is selected.
    std::optional<OrganizerBackup> selected() const;
    // Idle, a backup selected and it is not blocked.
    bool canRestore() const;
    // Restores one backup as root; whatever the outcome, the list must then
    // be asked for again.
    void restore(const OrganizerBackup& backup);

signals:
    void uninstallChanged();
    void organizeChanged();
    void restoreChanged();

private:
    bool gatherReady(ManagerPrivilegedScreen screen);
    // Readiness tested again at an action; a change is shown at once.
    bool recheckReady(ManagerPrivilegedScreen screen, bool& shown, void (ManagerOrganizerModel::*changed)());
    // Runs `arguments` of the organizer mode as root on a worker and posts
    // the outcome (succeeded, text) to `done`.
    void runOrganizer(std::vector<std::string> arguments,
                      std::function<void(ManagerOrganizerModel&, bool, std::string)> done);
    // Organizing and restoring replace bundles: with an audio host running
    // they only say which applications to close (false); otherwise the
    // sheet turns busy, waiting for the authorization (true).
    bool beginGuardedRun(bool& busy, std::string& message, void (ManagerOrganizerModel::*changed)());

    Environment environment_;
    UninstallState uninstall_;
    OrganizeState organize_;
    RestoreState restore_;
    // Bumped at each opening and closing of the organize sheet, so a preview
    // that ends after its sheet went away finds another session and is
    // dropped.
    std::uint64_t organizeSession_ = 0;
    // A privileged run is under way (any sheet); a sheet reopened meanwhile
    // keeps showing it rather than starting afresh.
    bool privileged_ = false;
    std::stop_source preview_;
    // Last member: stops and joins every task before the rest goes.
    ModelTasks<ManagerOrganizerModel> tasks_{*this};
};
