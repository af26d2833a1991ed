/*
 * Keeps the state of three sheets and moves their slow work to worker tasks. An action tests
 * readiness again, marks its sheet busy, starts a task with copies of what it needs, and takes the
 * result back in a posted function that updates the state and emits that sheet's signal. One flag
 * shared by the sheets admits a single privileged run at a time, while the organize preview needs
 * no privilege and is guarded by a session number instead. A finished apply leads straight into a
 * new preview.
 */
#include "organizer/ManagerOrganizerModel.h"

#include <algorithm>
#include <exception>

#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/ManagerOrganizerCommand.h"
#include "organizer/ManagerOrganizerTexts.h"
#include "organizer/ManagerUninstallCommand.h"
#include "organizer/ManagerUninstallTexts.h"
#include "platform/PkexecAdministratorRunner.h"
#include "updates/ManagerUpdateHostGuard.h"

ManagerOrganizerModel::Environment ManagerOrganizerModel::Environment::application() {
    Environment environment;
    environment.runner = std::make_shared<platform::PkexecAdministratorRunner>();
    environment.applications = std::make_shared<platform::ProcRunningApplications>();
    // A production organizer is obtained anew for each preview rather than kept between them.
    environment.preview = [] { return InstalledPluginOrganizer::production().preview(); };
    environment.facts = [](ManagerPrivilegedScreen screen) {
        return ManagerPrivilegedReadiness::gather(screen, ManagerPrivilegedReadiness::application());
    };
    return environment;
}

ManagerOrganizerModel::ManagerOrganizerModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    uninstall_.status = ManagerUninstallTexts::initialStatus;
}

ManagerOrganizerModel::~ManagerOrganizerModel() = default;

bool ManagerOrganizerModel::gatherReady(ManagerPrivilegedScreen screen) {
    // Without a facts function no sheet is ever ready.
    if (!environment_.facts) return false;
    return ManagerPrivilegedReadiness::ready(screen, environment_.facts(screen));
}

// `shown` is the sheet's own ready flag and `changed` its signal. The flag is written before the
// signal goes out, so listeners read the new value, and an unchanged result emits nothing.
bool ManagerOrganizerModel::recheckReady(ManagerPrivilegedScreen screen, bool& shown,
                                         void (ManagerOrganizerModel::*changed)()) {
    bool ready = gatherReady(screen);
    if (ready != shown) {
        shown = ready;
        emit(this->*changed)();
    }
    return ready;
}

bool ManagerOrganizerModel::beginGuardedRun(bool& busy, std::string& message,
                                            void (ManagerOrganizerModel::*changed)()) {
    // Bundles must not be replaced while an audio host has them loaded.
    std::vector<std::string> hosts;
    // Without an applications object the host list stays empty and the run goes ahead.
    if (environment_.applications) hosts = ManagerUpdateHostGuard::running(*environment_.applications);
    if (!hosts.empty()) {
        message = ManagerOrganizerTexts::closeAudioApplications(hosts);
        emit(this->*changed)();
        return false;
    }
    // Busy is set before the signal and before the caller starts its task, so a second click finds
    // the sheet occupied. A refusal above leaves busy as it was.
    busy = true;
    message = ManagerOrganizerTexts::waiting;
    emit(this->*changed)();
    return true;
}

// ---- Uninstall ----

void ManagerOrganizerModel::openUninstall() {
    // A running uninstall keeps its state, so its result lands in the sheet that started it.
    if (uninstall_.busy) return;
    uninstall_ = UninstallState{};
    uninstall_.status = ManagerUninstallTexts::initialStatus;
    uninstall_.ready = gatherReady(ManagerPrivilegedScreen::uninstall);
    emit uninstallChanged();
}

void ManagerOrganizerModel::setUninstallProduct(ManagerInstalledProduct product) {
    if (uninstall_.busy || uninstall_.product == product) return;
    uninstall_.product = product;
    emit uninstallChanged();
}

void ManagerOrganizerModel::setUninstallFormat(const std::string& format, bool on) {
    if (uninstall_.busy) return;
    // Both branches tell whether the set really changed: switching "AU" on when it is already
    // there gives false, and no signal follows.
    bool changed = on ? uninstall_.formats.insert(format).second : uninstall_.formats.erase(format) > 0;
    if (changed) emit uninstallChanged();
}

bool ManagerOrganizerModel::recheckUninstall() {
    // While busy the stored readiness is left alone; canUninstall() then answers false because of
    // the busy flag.
    if (!uninstall_.busy)
        recheckReady(ManagerPrivilegedScreen::uninstall, uninstall_.ready, &ManagerOrganizerModel::uninstallChanged);
    return canUninstall();
}

bool ManagerOrganizerModel::canUninstall() const {
    return uninstall_.ready && !uninstall_.busy && !privileged_ && !uninstall_.formats.empty();
}

void ManagerOrganizerModel::uninstall() {
    bool ready = recheckReady(ManagerPrivilegedScreen::uninstall, uninstall_.ready, &ManagerOrganizerModel::uninstallChanged);
    if (!ready || uninstall_.busy || privileged_) return;
    privileged_ = true;
    uninstall_.busy = true;
    uninstall_.status = ManagerOrganizerTexts::waiting;
    emit uninstallChanged();

    // Runner, root, product and formats are captured by value, so the worker never reads the
    // model's state from its own thread.
    tasks_.start([runner = environment_.runner, root = environment_.root, product = uninstall_.product,
                  formats = uninstall_.formats](std::stop_token, const auto& post) {
        std::string status;
        try {
            std::string line = ManagerUninstallCommand::commandLine(product, formats, root);
            std::optional<platform::AdministratorReply> reply;
            // With no runner the reply stays empty, and the status text is chosen from that absent
            // reply.
            if (runner) reply = runner->run({ManagerUninstallCommand::administratorScript(line), line});
            status = ManagerUninstallTexts::status(reply);
        } catch (const std::exception&) {
            // A refused format set, or a runner that could not even start.
            status = ManagerUninstallTexts::preparationFailed;
        }
        // Model state is touched only in this posted function. Both flags are released before the
        // signal, so a listener that asks canUninstall() gets the answer for the finished run.
        post([status](ManagerOrganizerModel& model) {
            model.privileged_ = false;
            model.uninstall_.busy = false;
            model.uninstall_.status = status;
            emit model.uninstallChanged();
        });
    });
}

// ---- Privileged organizer runs ----

void ManagerOrganizerModel::runOrganizer(std::vector<std::string> arguments,
                                         std::function<void(ManagerOrganizerModel&, bool, std::string)> done) {
    // Set before the task starts, which shuts out privileged actions of the other sheets as well.
    // The posted function below clears it on success and failure alike.
    privileged_ = true;
    tasks_.start([runner = environment_.runner, root = environment_.root, arguments = std::move(arguments),
                  done = std::move(done)](std::stop_token, const auto& post) {
        bool succeeded = false;
        std::string text;
        try {
            if (!runner) throw InstalledPluginOrganizer::Issue("Não foi possível preparar a operação.");
            // A failed run throws an Issue, so the success flag is reached only when the command
            // returned its output. The Issue's own message becomes the text for the sheet.
            text = ManagerOrganizerCommand::run(arguments, *runner, root);
            succeeded = true;
        } catch (const InstalledPluginOrganizer::Issue& issue) {
            text = issue.message();
        } catch (const std::exception&) {
            // The runner itself broke down before any command ran.
            text = "Não foi possível preparar a operação.";
        }
        post([done, succeeded, text](ManagerOrganizerModel& model) {
            // Cleared before `done`, whose signals make the views ask again what is allowed.
            model.privileged_ = false;
            done(model, succeeded, text);
        });
    });
}

// ---- Organize ----

void ManagerOrganizerModel::openOrganize() {
    // Both flags are needed: busy alone may mean just a preview, which can be dropped and started
    // over, while a privileged run has to keep its sheet.
    if (privileged_ && organize_.busy) return;
    preview_.request_stop();
    // Counted up before refresh() captures it. If a preview of session 4 is still running,
    // reopening makes the session 5; the late result carries 4, is ignored, and cannot clear the
    // busy flag of the new preview.
    ++organizeSession_;
    // The reset also clears busy, without which refresh() below would return at once.
    organize_ = OrganizeState{};
    organize_.ready = gatherReady(ManagerPrivilegedScreen::organizer);
    emit organizeChanged();
    refresh(false);
}

void ManagerOrganizerModel::closeOrganize() {
    if (privileged_ && organize_.busy) return;
    preview_.request_stop();
    ++organizeSession_;
    // The dropped preview will no longer clear this flag, so it is done here.
    organize_.busy = false;
}

void ManagerOrganizerModel::refresh(bool keepMessage) {
    if (organize_.busy) return;
    organize_.busy = true;
    if (!keepMessage) organize_.message.clear();
    emit organizeChanged();

    // The stop source is kept so that opening or closing the sheet can ask the task to stop. The
    // work itself does not look at its stop token, so a preview already computing runs to its end
    // and the session test decides whether its result counts.
    preview_ = tasks_.start([preview = environment_.preview, session = organizeSession_](std::stop_token,
                                                                                         const auto& post) {
        std::optional<OrganizationPlan> plan;
        try {
            if (preview) plan = preview();
        } catch (const std::exception&) {
            // The preview reports what it cannot inspect as manual rows; a
            // failure beyond that keeps the plan shown before.
        }
        post([plan = std::move(plan), session](ManagerOrganizerModel& model) {
            if (session != model.organizeSession_) return;
            if (plan) model.organize_.plan = *plan;
            // Cleared even when no plan came back, so a failed preview does not leave the sheet
            // locked.
            model.organize_.busy = false;
            emit model.organizeChanged();
        });
    });
}

bool ManagerOrganizerModel::canApply() const {
    return organize_.ready && !organize_.busy && !privileged_ && organize_.plan && organize_.plan->actionable() > 0;
}

void ManagerOrganizerModel::apply() {
    bool ready = recheckReady(ManagerPrivilegedScreen::organizer, organize_.ready, &ManagerOrganizerModel::organizeChanged);
    if (!ready || organize_.busy || privileged_ || !organize_.plan) return;
    std::string token;
    try {
        // The token comes from the plan on screen, which ties the run to what the user saw. If it
        // cannot be made, the action ends here, before busy is set, and nothing has to be undone.
        token = organize_.plan->token();
    } catch (const std::exception&) {
        return;
    }
    if (!beginGuardedRun(organize_.busy, organize_.message, &ManagerOrganizerModel::organizeChanged)) return;
    runOrganizer({"apply", token}, [](ManagerOrganizerModel& model, bool, std::string text) {
        model.organize_.message = std::move(text);
        // Must come before refresh(true), which does nothing while busy. The flag goes from true
        // to false here, and back to true for the new preview.
        model.organize_.busy = false;
        emit model.organizeChanged();
        // The containers changed (or may have): show their state now,
        // keeping the outcome.
        model.refresh(true);
    });
}

// ---- Restore ----

void ManagerOrganizerModel::openRestore() {
    if (restore_.busy) return;
    restore_ = RestoreState{};
    restore_.ready = gatherReady(ManagerPrivilegedScreen::organizer);
    emit restoreChanged();
}

bool ManagerOrganizerModel::canLoad() const { return restore_.ready && !restore_.busy && !privileged_; }

// Listing replaces no bundles, so unlike apply() and restore() it runs without looking for open
// audio hosts.
void ManagerOrganizerModel::load() {
    bool ready = recheckReady(ManagerPrivilegedScreen::organizer, restore_.ready, &ManagerOrganizerModel::restoreChanged);
    if (!ready || restore_.busy || privileged_) return;
    restore_.busy = true;
    restore_.message.clear();
    emit restoreChanged();
    runOrganizer({"backups"}, [](ManagerOrganizerModel& model, bool succeeded, std::string text) {
        auto& state = model.restore_;
        std::optional<std::vector<OrganizerBackup>> backups;
        if (succeeded) {
            try {
                // Output that cannot be parsed leaves `backups` empty and replaces the text, so a
                // successful run with an unreadable list ends in the failure branch below.
                backups = OrganizerBackup::fromJSON(text);
            } catch (const std::exception&) {
                text = ManagerOrganizerTexts::unreadableBackups;
            }
        }
        if (backups) {
            // With "b" selected, a new list of "a" and "b" keeps the selection, while one of "a"
            // and "c" clears it.
            bool listed = state.selection && std::any_of(backups->begin(), backups->end(), [&](const auto& b) {
                              return b.id == *state.selection;
                          });
            if (!listed) state.selection.reset();
            state.backups = std::move(backups);
        } else {
            state.backups.reset();
            state.selection.reset();
            state.message = std::move(text);
        }
        state.busy = false;
        emit model.restoreChanged();
    });
}

void ManagerOrganizerModel::select(std::optional<std::string> id) {
    // Selecting the same id again emits nothing, so a view that echoes the selection back does not
    // start a loop.
    if (restore_.selection == id) return;
    restore_.selection = std::move(id);
    emit restoreChanged();
}

// Returns a copy, which stays usable after the list is replaced. An id that is not in the list
// gives nothing, just like no list or no selection.
std::optional<OrganizerBackup> ManagerOrganizerModel::selected() const {
    if (!restore_.backups || !restore_.selection) return std::nullopt;
    for (const auto& backup : *restore_.backups) {
        if (backup.id == *restore_.selection) return backup;
    }
    return std::nullopt;
}

// Readiness is not part of this answer; restore() tests it when the action starts.
bool ManagerOrganizerModel::canRestore() const {
    auto backup = selected();
    return !restore_.busy && !privileged_ && backup && !backup->isBlocked;
}

void ManagerOrganizerModel::restore(const OrganizerBackup& backup) {
    bool ready = recheckReady(ManagerPrivilegedScreen::organizer, restore_.ready, &ManagerOrganizerModel::restoreChanged);
    if (!ready || restore_.busy || privileged_) return;
    if (!beginGuardedRun(restore_.busy, restore_.message, &ManagerOrganizerModel::restoreChanged)) return;
    // The id and token are copied into the arguments, so the worker does not depend on the list
    // entry they came from. Success is not distinguished here, as the text tells the outcome
    // either way.
    runOrganizer({"restore", backup.id, backup.token}, [](ManagerOrganizerModel& model, bool, std::string text) {
        auto& state = model.restore_;
        state.message = std::move(text);
        // Restoring changed the backups and their tokens, whatever came of
        // it: the list must be asked for again.
        state.backups.reset();
        state.selection.reset();
        state.busy = false;
        emit model.restoreChanged();
    });
}
