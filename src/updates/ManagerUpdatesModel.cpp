/*
 * Runs the updates screen: it loads the installer list, downloads and checks a package, opens it
 * in the installer and confirms the result on disk. Each of these operations works on copies in a
 * background task and changes the model only through functions it posts back. busy_ admits one
 * operation at a time, and task_ refers to the latest one so that cancel() can stop it.
 * Downloading and installing also need an unexpired list, which expires_ and the timer keep track
 * of. The usual order is refresh, download, install, recheck.
 */
#include "updates/ManagerUpdatesModel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <QDir>

#include "service/ManagerHTTPTransport.h"
#include "service/ManagerServiceConfiguration.h"
#include "service/ProductionManagerTransport.h"
#include "updates/ManagerInstallerList.h"
#include "updates/ManagerReleaseCheck.h"
#include "updates/ManagerUpdateHostGuard.h"
#include "updates/ManagerUpdateStatus.h"
#include "updates/ManagerUpdatesFolder.h"
#include "updates/PluginUpdateDownload.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateInstalled.h"
#include "updates/PluginUpdateVerifier.h"

// Carries the result of a refresh task to finishRefresh(): either the list is set, or failure
// holds the status line to show.
struct ManagerUpdatesModel::RefreshOutcome {
    std::optional<ManagerInstallerList> list;
    std::string failure;
};

// Carries the result of a download task to finishDownload(). The folder is set only when this task
// created one, and it may be set even though the download failed; without a package, failure holds
// the status line.
struct ManagerUpdatesModel::DownloadOutcome {
    std::shared_ptr<const platform::HeldFolder> folder;
    std::optional<std::string> package;
    std::string failure;
};

namespace {

// The longest single wait for the list's expiry, in seconds.
constexpr std::int64_t longestExpiryWait = 3600;

// The cast drops the fraction, so the result is the whole second already begun. watchExpiry()
// relies on this.
std::int64_t systemNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Wires the model to the real clock, disk, network and installer; the other constructor accepts an
// environment with different functions. packageTools is not assigned here and keeps its default.
ManagerUpdatesModel::Environment ManagerUpdatesModel::Environment::system() {
    Environment environment;
    environment.now = systemNow;
    environment.inspectionRoot = platform::FileSystemRoot::system();
    environment.manifestPoint = PluginUpdateVerifier::productionPoint();
    environment.makeTransport = [](const ManagerServiceConfiguration& configuration) {
        return std::unique_ptr<ManagerHTTPTransport>(new ProductionManagerTransport(configuration));
    };
    environment.download = [](const std::string& directory, const PluginUpdateRelease& release,
                              const std::vector<std::uint8_t>& body, std::function<void(double)> progress,
                              std::stop_token stop) {
        PluginUpdateDownload download(directory, release, std::move(progress));
        return download.fetch(body, stop);
    };
    environment.applications = std::make_shared<platform::ProcRunningApplications>();
    environment.opener = std::make_shared<platform::SystemPackageOpener>();
    environment.temporaryFolder = QDir::tempPath().toStdString();
    environment.clearLeftovers = [](const std::string& temporaryFolder, std::stop_token stop) {
        ManagerUpdatesFolder::clearLeftovers(temporaryFolder, stop);
    };
    environment.compatibility = ManagerUpdateCompatibility::running();
    environment.checkRelease = [](std::stop_token stop) {
        return ManagerReleaseCheck::run(ManagerReleaseCheck::RunningManager::current(), stop);
    };
    return environment;
}

ManagerUpdatesModel::ManagerUpdatesModel(QObject* parent) : ManagerUpdatesModel(Environment::system(), parent) {}

ManagerUpdatesModel::ManagerUpdatesModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), status_(ManagerUpdateStatus::initial) {
    expiry_.setSingleShot(true);
    // A coarse timer may fire seconds late on a long wait.
    expiry_.setTimerType(Qt::PreciseTimer);
    connect(&expiry_, &QTimer::timeout, this, &ManagerUpdatesModel::expiryReached);
    // Packages of windows that were killed, up to a package's size each,
    // would otherwise stay until the system clears its temporary folder.
    // Not an operation: cancel() leaves it running, only the model going
    // away stops it.
    if (environment_.clearLeftovers && !environment_.temporaryFolder.empty()) {
        tasks_.start([clear = environment_.clearLeftovers, folder = environment_.temporaryFolder](
                         std::stop_token stop, const Tasks::Post&) {
            try {
                clear(folder, stop);
            } catch (...) {
                // An unreadable temporary folder fails the first download
                // with its own status; nothing to say here.
            }
        });
    }
}

// tasks_, the last member, stops and joins every task.
ManagerUpdatesModel::~ManagerUpdatesModel() = default;

// The expiry second itself is already too late: with expires_ at 1000 the list is fresh at 999 and
// stale at 1000. An expires_ of 0 marks the list as stale.
bool ManagerUpdatesModel::fresh() const { return environment_.now() < expires_; }

std::optional<ManagerUpdateRow> ManagerUpdatesModel::nextMissing() const {
    return ManagerUpdateRow::nextMissing(rows_, [this](const PluginUpdateRelease& release) { return compatible(release); });
}

bool ManagerUpdatesModel::compatible(const PluginUpdateRelease& release) const {
    return environment_.compatibility.compatible(release);
}

std::string ManagerUpdatesModel::incompatibility(const PluginUpdateRelease& release) const {
    return environment_.compatibility.incompatibility(release);
}

// Only asks the task to stop and does not wait for it. busy_ stays set until the task's last
// posted function clears it, so no other operation can start in between.
void ManagerUpdatesModel::cancel() { task_.request_stop(); }

// ---- the manager's own release

void ManagerUpdatesModel::checkManager() {
    if (checkingManager_ || !environment_.checkRelease) return;
    setCheckingManager(true);
    setManagerDownload(std::nullopt);
    setManagerStatus(std::string(ManagerReleaseCheck::checkingStatus));

    // Not the current operation's task: cancel() leaves it running, only
    // the model going away stops it.
    tasks_.start([check = environment_.checkRelease](std::stop_token stop, const Tasks::Post& post) {
        // Starts out as a failure, so a check that throws still posts a message and ends the
        // checking state.
        ManagerPublicRelease::Outcome outcome{std::string(ManagerReleaseCheck::failureStatus), std::nullopt};
        try {
            outcome = check(stop);
        } catch (...) {
            // The check reports every failure as its one line already.
        }
        post([outcome = std::move(outcome)](ManagerUpdatesModel& model) mutable {
            // The checking flag is cleared last, so whoever reacts to that change already finds
            // the new message and download.
            model.setManagerStatus(std::move(outcome.message));
            model.setManagerDownload(std::move(outcome.download));
            model.setCheckingManager(false);
        });
    });
}

void ManagerUpdatesModel::setCheckingManager(bool checking) {
    if (checkingManager_ == checking) return;
    checkingManager_ = checking;
    emit checkingManagerChanged();
}

void ManagerUpdatesModel::setManagerStatus(std::optional<std::string> status) {
    if (managerStatus_ == status) return;
    managerStatus_ = std::move(status);
    emit managerStatusChanged();
}

void ManagerUpdatesModel::setManagerDownload(std::optional<std::string> download) {
    if (managerDownload_ == download) return;
    managerDownload_ = std::move(download);
    emit managerDownloadChanged();
}

// ---- refresh

void ManagerUpdatesModel::refresh(const ManagerServiceConfiguration& configuration, std::function<void()> onLoaded) {
    if (busy_) return;
    setBusy(true);
    // Makes fresh() false at once. The old rows stay in place during the reload, and after a
    // failed one, but download() and install() refuse to act on them.
    setExpires(0);
    setSelectedReleaseID(std::nullopt);
    setReadyPackage(std::nullopt);
    setReadyRelease(std::nullopt);

    // The revision and payload of the last list that loaded. They are replaced only in
    // finishRefresh() on success, so a failed reload hands the same memory to the next attempt.
    ManagerInstallerList::Memory memory{revision_, manifestPayload_};
    // Everything the task needs is captured by value, so it reads no member of the model while it
    // runs.
    task_ = tasks_.start([configuration, onLoaded = std::move(onLoaded), memory,
                          makeTransport = environment_.makeTransport, point = environment_.manifestPoint,
                          now = environment_.now, root = environment_.inspectionRoot,
                          compatibility = environment_.compatibility](std::stop_token stop, const Tasks::Post& post) {
        RefreshOutcome outcome;
        try {
            std::unique_ptr<ManagerHTTPTransport> transport = makeTransport(configuration);
            PluginUpdateVerifier verifier(point);
            outcome.list = ManagerInstallerList::load(*transport, compatibility.listRequestBody(), verifier, now,
                                                      compatibility.managerVersion, memory, root, stop);
        } catch (...) {
            outcome.failure = ManagerUpdateStatus::listFailure(std::current_exception());
        }
        post([outcome = std::move(outcome), onLoaded, stop](ManagerUpdatesModel& model) mutable {
            model.finishRefresh(std::move(outcome), std::move(onLoaded), stop);
        });
    });
}

void ManagerUpdatesModel::finishRefresh(RefreshOutcome outcome, std::function<void()> onLoaded, std::stop_token stop) {
    // The rows, revision and payload of the previous list are left alone; expires_ remains 0 from
    // refresh().
    if (!outcome.list) {
        setStatus(std::move(outcome.failure));
        setBusy(false);
        return;
    }
    ManagerInstallerList& list = *outcome.list;
    // Set before the expiry, so that a listener to freshChanged never sees the old rows together
    // with the new expiry.
    setRows(std::move(list.rows));
    setExpires(list.expires);
    revision_ = list.revision;
    manifestPayload_ = std::move(list.manifestPayload);
    setStatus(std::string(ManagerUpdateStatus::listLoaded));
    setBusy(false);
    // Comes last, after busy_ is cleared, because a callback that starts another operation would
    // otherwise be turned away. A stop request suppresses the callback but keeps the list that was
    // loaded.
    if (!stop.stop_requested() && onLoaded) onLoaded();
}

// ---- download

void ManagerUpdatesModel::download(const ManagerUpdateRow& row) {
    // Checked here even if the caller has already looked, since the list may have expired or
    // another operation may have begun since the row was shown.
    if (busy_ || !fresh() || !row.actionable() || !compatible(row.release)) return;
    setSelectedReleaseID(row.id());
    setBusy(true);
    setProgress(0);
    setReadyPackage(std::nullopt);
    setReadyRelease(std::nullopt);
    setStatus(ManagerUpdateStatus::downloading(row.release.name));

    // The task gets its own copy of directory_; the lambda is mutable so that it can fill in that
    // copy when no folder exists yet.
    task_ = tasks_.start([release = row.release, directory = directory_, temporaryFolder = environment_.temporaryFolder,
                          downloader = environment_.download,
                          tools = environment_.packageTools](std::stop_token stop, const Tasks::Post& post) mutable {
        DownloadOutcome outcome;
        try {
            // The window's private package folder: made once, never reusing
            // anything already in the way, and held from the start.
            if (!directory) {
                // Stored in the outcome before the transfer begins, so a failed download still
                // hands the folder back and the next one reuses it.
                outcome.folder = ManagerUpdatesFolder::make(temporaryFolder);
                directory = outcome.folder->path();
            }
            auto progress = [post](double fraction) {
                post([fraction](ManagerUpdatesModel& model) { model.setProgress(fraction); });
            };
            std::string package = downloader(*directory, release, PluginUpdateDownload::requestBody(release), progress, stop);
            post([](ManagerUpdatesModel& model) {
                model.setStatus(std::string(ManagerUpdateStatus::checkingPackage));
            });
            // A cancellation ends the check's tools at once (and everything
            // they started); a hung tool fails at its deadline.
            ManagerPackageCheck::verify(package, release, tools, stop);
            // Catches a stop request that verify() did not turn into an exception. Throwing leaves
            // outcome.package unset and makes downloadFailure() choose the cancelled line.
            if (stop.stop_requested()) throw PluginUpdateError(PluginUpdateError::Case::cancelled);
            outcome.package = std::move(package);
        } catch (...) {
            outcome.failure = ManagerUpdateStatus::downloadFailure(std::current_exception());
        }
        post([outcome = std::move(outcome), release](ManagerUpdatesModel& model) {
            model.finishDownload(outcome, release);
        });
    });
}

void ManagerUpdatesModel::finishDownload(DownloadOutcome outcome, const PluginUpdateRelease& release) {
    // Taken over before success is examined. Keeping the holder in folder_ keeps the folder held
    // after the task ends; otherwise another window's clearing of leftovers could remove it.
    if (outcome.folder) {
        directory_ = outcome.folder->path();
        folder_ = outcome.folder;
    }
    if (!outcome.package) {
        setStatus(std::move(outcome.failure));
        setBusy(false);
        return;
    }
    setReadyPackage(outcome.package);
    setReadyRelease(release);
    setStatus(std::string(ManagerUpdateStatus::packageVerified));
    // Has to precede install(), which returns immediately while busy_ is set.
    setBusy(false);
    install();
}

void ManagerUpdatesModel::installMissing() {
    // A package that is already waiting must be confirmed by recheck() or dismissed first;
    // starting another download would discard it.
    if (readyPackage_) return;
    // nextMissing() looks at neither busy_ nor the expiry; download() does both.
    if (auto row = nextMissing()) download(*row);
}

// ---- install

void ManagerUpdatesModel::install() {
    // A package outlives its list only in part: once the list expires it can no longer be
    // installed, and refresh() clears it, so it has to be downloaded again.
    if (busy_ || !fresh() || !readyPackage_ || !readyRelease_ || !compatible(*readyRelease_)) return;
    std::vector<std::string> hosts = ManagerUpdateHostGuard::running(*environment_.applications);
    // Returns before busy_ is set and leaves the package ready, so install() can simply be called
    // again once the hosts are closed.
    if (!hosts.empty()) {
        setStatus(ManagerUpdateStatus::closeHosts(hosts));
        return;
    }
    setBusy(true);

    task_ = tasks_.start([package = *readyPackage_, release = *readyRelease_, root = environment_.inspectionRoot,
                          tools = environment_.packageTools](std::stop_token stop, const Tasks::Post& post) {
        // Stays false if anything below throws, and openPackage() then reports that the
        // installation did not start.
        bool checked = false;
        try {
            // The bundles may have changed since the list was read: never
            // let an installer replace a newer or untrustworthy bundle.
            ManagerUpdateRow now = ManagerInstallerList::inspect(release, root);
            // One newer or blocked target stops the whole package, since it is opened as a unit.
            // Targets that are missing or current pass.
            for (const auto& item : now.installed) {
                if (item.state == PluginUpdateState::newer || item.state == PluginUpdateState::blocked)
                    throw PluginUpdateError(PluginUpdateError::Case::newerInstalled);
            }
            // The package may have been replaced on disk since it was checked.
            ManagerPackageCheck::verify(package, release, tools, stop);
            if (stop.stop_requested()) throw PluginUpdateError(PluginUpdateError::Case::cancelled);
            checked = true;
        } catch (...) {
        }
        // Stands outside the try block so that openPackage() is posted after a failed check as
        // well; it is what clears busy_.
        post([package, checked](ManagerUpdatesModel& model) { model.openPackage(package, checked); });
    });
}

// The && chain stops at the first failure, so the opener is called only after a passed check and
// with no host running. The ready package and release remain set either way, for another attempt
// or for recheck() to confirm.
void ManagerUpdatesModel::openPackage(const std::string& package, bool checked) {
    // An audio host started while the package was being checked again would
    // have its plug-ins replaced under it.
    bool opened = checked && ManagerUpdateHostGuard::running(*environment_.applications).empty() &&
                  environment_.opener->open(package);
    setStatus(std::string(opened ? ManagerUpdateStatus::installerOpened : ManagerUpdateStatus::installNotStarted));
    setBusy(false);
}

void ManagerUpdatesModel::dismissReadyPackage() {
    if (busy_) return;
    setSelectedReleaseID(std::nullopt);
    setReadyRelease(std::nullopt);
    setReadyPackage(std::nullopt);
    setStatus(std::string(ManagerUpdateStatus::chooseProduct));
}

// ---- recheck

void ManagerUpdatesModel::recheck() {
    if (busy_) return;
    setBusy(true);
    // Inspects the releases already listed without contacting the service, so revision_ and
    // expires_ stay as they are and an expired list can still be rechecked.
    task_ = tasks_.start([rows = rows_, root = environment_.inspectionRoot](std::stop_token, const Tasks::Post& post) {
        // Confirming is read-only and short, so it ignores cancellation and
        // always ends with a true picture of the disk.
        std::vector<ManagerUpdateRow> fresh;
        fresh.reserve(rows.size());
        for (const auto& row : rows) fresh.push_back(ManagerInstallerList::inspect(row.release, root));
        post([fresh = std::move(fresh)](ManagerUpdatesModel& model) mutable { model.finishRecheck(std::move(fresh)); });
    });
}

void ManagerUpdatesModel::finishRecheck(std::vector<ManagerUpdateRow> rows) {
    // Must come first: both the confirmation below and nextMissing() read the new states from
    // rows_.
    setRows(std::move(rows));
    bool confirmed = false;
    if (readyRelease_) {
        for (const auto& row : rows_) {
            if (row.id() != readyRelease_->releaseId) continue;
            // Every target has to be current. With one current and one missing, nothing is
            // confirmed and the package stays ready.
            confirmed = std::all_of(row.installed.begin(), row.installed.end(), [](const PluginUpdateInstalled& item) {
                return item.state == PluginUpdateState::current;
            });
            break;
        }
    }
    if (confirmed) {
        // As long as a package is ready, installMissing() does nothing, so clearing it here is
        // what allows the next one to be downloaded.
        setReadyPackage(std::nullopt);
        setReadyRelease(std::nullopt);
        setStatus(std::string(nextMissing() ? ManagerUpdateStatus::confirmedNext : ManagerUpdateStatus::confirmedDone));
    } else {
        setStatus(std::string(ManagerUpdateStatus::filesChecked));
    }
    setBusy(false);
}

// ---- published state

void ManagerUpdatesModel::setRows(std::vector<ManagerUpdateRow> rows) {
    // Announces every new list without comparing it with the old one, unlike the setters that
    // return early on an equal value.
    rows_ = std::move(rows);
    emit rowsChanged();
}

void ManagerUpdatesModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void ManagerUpdatesModel::setProgress(double progress) {
    if (progress_ == progress) return;
    progress_ = progress;
    emit progressChanged();
}

void ManagerUpdatesModel::setStatus(std::string status) {
    status_ = std::move(status);
    emit statusChanged();
}

void ManagerUpdatesModel::setReadyPackage(std::optional<std::string> package) {
    if (readyPackage_ == package) return;
    readyPackage_ = std::move(package);
    emit readyPackageChanged();
}

void ManagerUpdatesModel::setReadyRelease(std::optional<PluginUpdateRelease> release) {
    if (readyRelease_ == release) return;
    readyRelease_ = std::move(release);
    emit readyReleaseChanged();
}

void ManagerUpdatesModel::setSelectedReleaseID(std::optional<std::string> id) {
    if (selectedReleaseID_ == id) return;
    selectedReleaseID_ = std::move(id);
    emit selectedReleaseIDChanged();
}

void ManagerUpdatesModel::setExpires(std::int64_t expires) {
    // The new value is stored before the signal, so listeners calling fresh() get the new answer.
    // The signal is sent even if that answer has not changed.
    expires_ = expires;
    emit freshChanged();
    watchExpiry();
}

void ManagerUpdatesModel::watchExpiry() {
    // Drops the wait for the previous expiry. For a time already reached, including 0, no new wait
    // begins.
    expiry_.stop();
    const std::int64_t now = environment_.now();
    if (now >= expires_) return;
    // The clock reads whole seconds, so waiting the difference lands inside
    // the expiry second, never before it. Long waits are split so the
    // interval fits the timer; each wake-up reads the clock again.
    const std::int64_t seconds = std::min<std::int64_t>(expires_ - now, longestExpiryWait);
    expiry_.start(std::chrono::seconds(seconds));
}

void ManagerUpdatesModel::expiryReached() {
    // True after a partial wait, or if the clock was set back meanwhile; the remaining time is
    // then measured again and no signal is sent.
    if (fresh()) {
        watchExpiry();
        return;
    }
    emit freshChanged();
}
