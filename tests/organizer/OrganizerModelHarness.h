/*
 * Lets a test drive the organizer model step by step and see what it asked for. The model gets
 * callbacks into the harness, which hand out the current plan and facts and count the calls. A
 * test sets these up, starts an operation, may hold its preview at a latch, and then waits for the
 * matching idle method. The plan, the gate and the preview count share one mutex.
 */
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "organizer/ManagerOrganizerModel.h"
#include "organizer/OrganizationPlan.h"
#include "organizer/OrganizerBackup.h"
#include "support/FixedRunningApplications.h"
#include "support/ScriptedAdministratorRunner.h"
#include "support/qt/EventLoop.h"

// A ManagerOrganizerModel over scripted surroundings, for the model's and
// the sheets' tests: a scripted administrator runner, fixed running
// applications, a preview that answers a plan set by the test (and may wait
// at a latch), and readiness facts the test changes at will.
namespace organizer_test {

using Action = OrganizationRow::Action;
using test_support::ScriptedAdministratorRunner;

inline constexpr char installed[] = "/Applications/Orvanta Manager.app";

// The size test comes first because the subtraction would wrap for a text shorter than the ending.
inline bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A gate a worker waits at until the test opens it.
class Latch {
public:
    // Counts itself before blocking, so that a test can learn that the worker has arrived. Once
    // opened, the latch stays open and later callers pass straight through.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The count is never lowered, so this stays true after the latch opens: it tells that someone
    // has arrived, not that they are still held.
    bool someoneWaiting() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// A manual row gets no legacy fingerprint; the other actions get a fixed one.
inline OrganizationRow row(std::string name, Action action, std::string message) {
    OrganizationRow r;
    r.name = std::move(name);
    r.action = action;
    if (action != Action::manual) r.legacyFingerprint = "1:2:" + std::string(64, 'a');
    r.message = std::move(message);
    return r;
}

inline OrganizerBackup backup(std::string id, bool blocked = false) {
    OrganizerBackup b;
    b.id = std::move(id);
    b.name = "Orvanta Strenk Delay AU.app";
    b.destination = "/Applications/Orvanta/Audio Units/Orvanta Strenk Delay AU.app";
    b.version = "1.0.0";
    b.build = "12";
    b.created = 1767625440;
    b.isBlocked = blocked;
    b.token = std::string(64, 'b');
    return b;
}

// One model over scripted surroundings.
struct Harness {
    // The callbacks given to the model capture this, so a copy would leave them pointing at the
    // first harness.
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    Harness() {
        test_support::ensureCoreApplication();
        ManagerOrganizerModel::Environment environment;
        environment.runner = runner;
        environment.applications = applications;
        environment.preview = [this] {
            std::shared_ptr<Latch> gate;
            {
                std::lock_guard lock(planMutex);
                // The gate is copied under the lock but waited at without it; otherwise setPlan
                // and previewCount would block while a preview is held. The plan is read only
                // after the wait, so one set meanwhile is the one returned, and a held preview is
                // not yet counted.
                gate = previewGate;
            }
            if (gate) gate->wait();
            std::lock_guard lock(planMutex);
            ++previews;
            return plan;
        };
        environment.facts = [this](ManagerPrivilegedScreen) {
            ++factGatherings;
            return facts;
        };
        model = std::make_unique<ManagerOrganizerModel>(std::move(environment));
    }

    // Previews started from now on wait at `gate` (none: they do not wait).
    void setPreviewGate(std::shared_ptr<Latch> gate) {
        std::lock_guard lock(planMutex);
        previewGate = std::move(gate);
    }
    void setPlan(OrganizationPlan next) {
        std::lock_guard lock(planMutex);
        plan = std::move(next);
    }
    int previewCount() {
        std::lock_guard lock(planMutex);
        return previews;
    }
    // Assigns into the existing object instead of replacing the pointer, because the model's
    // environment was given that pointer at construction.
    void setHosts(std::vector<platform::RunningApplication> hosts) {
        *applications = test_support::FixedRunningApplications(std::move(hosts));
    }

    // Looks only at busy, so it cannot tell a finished operation from one that was never started.
    bool organizeIdle() {
        return test_support::waitUntil([this] { return !model->organizeState().busy; });
    }
    bool restoreIdle() {
        return test_support::waitUntil([this] { return !model->restoreState().busy; });
    }
    bool uninstallIdle() {
        return test_support::waitUntil([this] { return !model->uninstallState().busy; });
    }

    std::shared_ptr<ScriptedAdministratorRunner> runner = std::make_shared<ScriptedAdministratorRunner>();
    std::shared_ptr<test_support::FixedRunningApplications> applications =
        std::make_shared<test_support::FixedRunningApplications>(std::vector<platform::RunningApplication>{});
    ManagerPrivilegedFacts facts{true, true, installed, true};
    std::atomic<int> factGatherings = 0;
    std::shared_ptr<Latch> previewGate;
    std::mutex planMutex;
    OrganizationPlan plan;
    int previews = 0;
    // Declared last and so destroyed first, while the mutex, plan and gate its callbacks use still
    // exist.
    std::unique_ptr<ManagerOrganizerModel> model;
};


}  // namespace organizer_test
