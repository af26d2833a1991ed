/*
 * Stops a run at a chosen step by installing hooks on the faulty files and archiver, then forking
 * so that the stop ends only the child. The child inherits the hooks and their counters as they
 * stood at the fork, and its changes to memory never reach the parent. What comes back is the wait
 * status, plus whatever the child left on disk. A failing unlink is the exception: it runs in the
 * calling process, where the hook throws.
 */
#include "organizer/Faults.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace organizer_test {

namespace {

// Runs `run` in a child process, which exits with 0, or 1 when `run`
// throws; the parent clears the hooks with `clearHooks`, then waits for it.
// Gives the child's wait status.
int runInChild(const std::function<void()>& run, const std::function<void()>& clearHooks) {
    const pid_t child = ::fork();
    // Saved at once, since clearing the hooks may change errno before the failure is reported.
    const int forkError = errno;
    if (child == 0) {
        try {
            // Nothing thrown may leave this block, or the child would go on running the caller's
            // code as a second copy of the test.
            run();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // The parent's hooks would count its own later steps against this run's.
    clearHooks();
    if (child < 0) throw std::system_error(forkError, std::generic_category(), "fork");
    int status = 0;
    if (::waitpid(child, &status, 0) != child) throw std::system_error(errno, std::generic_category(), "waitpid");
    return status;
}

// Whether a child's wait status says it was stopped at its kill point.
bool killed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == killedExit; }

}  // namespace

int runKilledAt(FaultyFiles& files, FaultyArchiver& archiver, int killAt, const std::function<void()>& run) {
    int step = 0;
    auto stepTaken = [&step, killAt] {
        // The count goes up after the comparison, so killAt 0 stops at the first step and killAt 2
        // at the third.
        if (step++ == killAt) ::_exit(killedExit);
    };
    files.beforeRename = [&](const std::string&, const std::string&, bool) { stepTaken(); };
    files.beforeRemove = [&](const std::string&) { stepTaken(); };
    files.beforeRemoveLeftover = [&](const std::string&) { stepTaken(); };
    files.beforeRemoveFolder = [&](const std::string&) { stepTaken(); };
    files.beforeSync = [&](const std::string&) { stepTaken(); };
    archiver.beforeCreate = [&](const std::string&, const std::string&) { stepTaken(); };
    // Each archive takes two points. If creating one is the first step, killAt 0 stops before it,
    // and killAt 1 halves the finished file, 1001 bytes to 500, then exits in stepTaken.
    archiver.afterCreate = [&](const std::string&, const std::string& archive) {
        // A kill while the archive is written leaves the part written so far.
        if (step == killAt)
            ::truncate(archive.c_str(), static_cast<off_t>(std::filesystem::file_size(archive) / 2));
        stepTaken();
    };
    archiver.beforeExtract = [&](const std::string&, const std::string&) { stepTaken(); };
    return runInChild(run, [&] {
        files.beforeRename = nullptr;
        files.beforeRemove = nullptr;
        files.beforeRemoveLeftover = nullptr;
        files.beforeRemoveFolder = nullptr;
        files.beforeSync = nullptr;
        archiver.beforeCreate = nullptr;
        archiver.afterCreate = nullptr;
        archiver.beforeExtract = nullptr;
    });
}

bool runKilledBefore(FaultyFiles& files, const std::function<bool(const std::string& path)>& stopsAt,
                     const std::function<void()>& run, KilledBefore step) {
    if (step == KilledBefore::move) {
        files.beforeRename = [&stopsAt](const std::string& from, const std::string&, bool) {
            if (stopsAt(from)) ::_exit(killedExit);
        };
        return killed(runInChild(run, [&] { files.beforeRename = nullptr; }));
    }
    // A reference, so that the clearing below empties the member itself and not a copy.
    auto& hook = step == KilledBefore::removal ? files.beforeRemove : files.beforeSync;
    hook = [&stopsAt](const std::string& path) {
        if (stopsAt(path)) ::_exit(killedExit);
    };
    return killed(runInChild(run, [&] { hook = nullptr; }));
}

bool runUntilKilled(const std::function<void()>& run) {
    return killed(runInChild(run, [] {}));
}

bool runStoppedAtUnlink(FaultyFiles& files, Stop stop, int at,
                        const std::function<bool(const std::string& path)>& counted,
                        const std::function<void()>& run) {
    int seen = 0;
    bool reached = false;
    files.beforeUnlink = [&](const std::string& path) {
        // Paths that are not counted leave `seen` alone: with `at` 1, the second counted path is
        // stopped.
        if (!counted(path) || seen++ != at) return;
        if (stop == Stop::kill) ::_exit(killedExit);
        reached = true;
        throw std::system_error(EIO, std::generic_category(), "injected");
    };
    if (stop == Stop::kill) return killed(runInChild(run, [&] { files.beforeUnlink = nullptr; }));
    // Clears the hook even when run() lets the injected error out, since the hook refers to locals
    // of this call.
    struct Cleared {
        FaultyFiles& files;
        ~Cleared() { files.beforeUnlink = nullptr; }
    } cleared{files};
    run();
    return reached;
}

}  // namespace organizer_test
