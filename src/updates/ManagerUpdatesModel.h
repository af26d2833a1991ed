#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/ModelTasks.h"
#include "platform/FileSystemRoot.h"
#include "platform/HeldFolders.h"
#include "platform/PackageOpener.h"
#include "platform/RunningApplications.h"
#include "updates/ManagerPackageCheck.h"
#include "updates/ManagerPublicRelease.h"
#include "updates/ManagerUpdateCompatibility.h"
#include "updates/ManagerUpdateRow.h"
#include "updates/PluginUpdateRecords.h"

class ManagerHTTPTransport;
class ManagerServiceConfiguration;

// The one observable model behind installing: the installer list offered by
// the service with the state of every target on this machine, the package
// that was downloaded and verified and waits to be opened, the busy flag and
// the status line.
//
// Lives on the GUI thread; every published value changes there only, each
// with its change signal. Long work (the service call, inspections, the
// download, package checks) runs as ModelTasks, which hold copies and shared
// state, never the model itself, and post their results back. One operation
// at a time: refresh, recheck, download, install and dismissReadyPackage do
// nothing while `busy` is set. The destructor cancels every task and waits
// for it.
class ManagerUpdatesModel : public QObject {
    Q_OBJECT

public:
    using TransportFactory =
        std::function<std::unique_ptr<ManagerHTTPTransport>(const ManagerServiceConfiguration& configuration)>;
    // Downloads the release's package into `directory` and returns the
    // package's path; reports progress fractions from any thread.
    using Downloader = std::function<std::string(const std::string& directory, const PluginUpdateRelease& release,
                                                 const std::vector<std::uint8_t>& body,
                                                 std::function<void(double)> progress, std::stop_token stop)>;

    // Everything the model reaches outside itself. Production uses the
    // defaults; tests replace what they need.
    struct Environment {
        // Whole seconds since 1970.
        std::function<std::int64_t()> now;
        // Where installed targets are inspected ("/" in production).
        platform::FileSystemRoot inspectionRoot = platform::FileSystemRoot::system();
        // The public point that installers manifests must be signed with.
        std::string manifestPoint;
        TransportFactory makeTransport;
        Downloader download;
        ManagerPackageCheck::Tools packageTools;
        std::shared_ptr<const platform::RunningApplications> applications;
        std::shared_ptr<platform::PackageOpener> opener;
        // The user's temporary folder, where the window's private package
        // folder is made.
        std::string temporaryFolder;
        // Removes the package folders in the temporary folder that no
        // running window holds; run once, in the background, when the model
        // starts. Reports nothing: what it cannot remove waits for a later
        // start.
        std::function<void(const std::string& temporaryFolder, std::stop_token stop)> clearLeftovers;
        ManagerUpdateCompatibility compatibility;
        // The manager's own release check: fetch the published description
        // and judge it against the running manager. Never throws.
        std::function<ManagerPublicRelease::Outcome(std::stop_token stop)> checkRelease;

        // The production parts.
        static Environment system();
    };

    explicit ManagerUpdatesModel(QObject* parent = nullptr);
    explicit ManagerUpdatesModel(Environment environment, QObject* parent = nullptr);
    ~ManagerUpdatesModel() override;

    ManagerUpdatesModel(const ManagerUpdatesModel&) = delete;
    ManagerUpdatesModel& operator=(const ManagerUpdatesModel&) = delete;

    // Published state.
    bool checkingManager() const { return checkingManager_; }
    const std::optional<std::string>& managerStatus() const { return managerStatus_; }
    const std::optional<std::string>& managerDownload() const { return managerDownload_; }
    const std::vector<ManagerUpdateRow>& rows() const { return rows_; }
    bool busy() const { return busy_; }
    double progress() const { return progress_; }
    const std::string& status() const { return status_; }
    // Path of the downloaded, verified package that waits to be opened.
    const std::optional<std::string>& readyPackage() const { return readyPackage_; }
    const std::optional<PluginUpdateRelease>& readyRelease() const { return readyRelease_; }
    const std::optional<std::string>& selectedReleaseID() const { return selectedReleaseID_; }

    // True while the last accepted list has not expired. False from the
    // start of a reload until a list is accepted.
    bool fresh() const;
    std::optional<ManagerUpdateRow> nextMissing() const;
    bool compatible(const PluginUpdateRelease& release) const;
    std::string incompatibility(const PluginUpdateRelease& release) const;
    // The private package folder, once the first download has made it.
    const std::optional<std::string>& directory() const { return directory_; }

    // Reloads and verifies the installer list; `onLoaded` runs on the GUI
    // thread after a successful reload that was not cancelled.
    void refresh(const ManagerServiceConfiguration& configuration, std::function<void()> onLoaded = {});
    // Downloads and checks the row's package, then opens it.
    void download(const ManagerUpdateRow& row);
    // Downloads the next package that only adds missing bundles.
    void installMissing();
    // Opens the waiting package once nothing stands in the way.
    void install();
    void dismissReadyPackage();
    // Re-inspects every row and confirms a finished installation.
    void recheck();
    // Cancels the last operation started, if any; it ends as it says.
    void cancel();
    // The status line; the window's install flow writes its own notices here.
    void setStatus(std::string status);
    // Checks whether a newer manager has been published. One check at a
    // time; it runs beside the other operations and is not stopped by
    // cancel(), only by the model going away.
    void checkManager();

signals:
    void checkingManagerChanged();
    void managerStatusChanged();
    void managerDownloadChanged();
    void rowsChanged();
    void busyChanged();
    void progressChanged();
    void statusChanged();
    void readyPackageChanged();
    void readyReleaseChanged();
    void selectedReleaseIDChanged();
    // `fresh` may have changed: a list was accepted, a reload started, or the
    // accepted list has just expired.
    void freshChanged();

private:
    using Tasks = ModelTasks<ManagerUpdatesModel>;
    struct RefreshOutcome;
    struct DownloadOutcome;

    void setRows(std::vector<ManagerUpdateRow> rows);
    void setBusy(bool busy);
    void setProgress(double progress);
    void setReadyPackage(std::optional<std::string> package);
    void setReadyRelease(std::optional<PluginUpdateRelease> release);
    void setSelectedReleaseID(std::optional<std::string> id);
    void setExpires(std::int64_t expires);
    // Arms the expiry timer for the accepted list, if one is fresh.
    void watchExpiry();
    void expiryReached();
    void setCheckingManager(bool checking);
    void setManagerStatus(std::optional<std::string> status);
    void setManagerDownload(std::optional<std::string> download);

    void finishRefresh(RefreshOutcome outcome, std::function<void()> onLoaded, std::stop_token stop);
    void finishDownload(DownloadOutcome outcome, const PluginUpdateRelease& release);
    void openPackage(const std::string& package, bool checked);
    void finishRecheck(std::vector<ManagerUpdateRow> rows);

    Environment environment_;
    // Stops the last operation started (cancel()).
    std::stop_source task_;

    bool checkingManager_ = false;
    std::optional<std::string> managerStatus_;
    std::optional<std::string> managerDownload_;
    std::vector<ManagerUpdateRow> rows_;
    bool busy_ = false;
    double progress_ = 0;
    std::string status_;
    std::optional<std::string> readyPackage_;
    std::optional<PluginUpdateRelease> readyRelease_;
    std::optional<std::string> selectedReleaseID_;

    std::int64_t expires_ = 0;
    std::int64_t revision_ = 0;
    std::optional<std::string> manifestPayload_;
    std::optional<std::string> directory_;
    // Holds `directory_` for as long as the model lives, so no other
    // window's start takes it for a leftover.
    std::shared_ptr<const platform::HeldFolder> folder_;
    // Fires when the accepted list expires, so every control that needs a
    // fresh list turns off by itself instead of staying on and doing nothing.
    QTimer expiry_;
    // Last: every task ends before the state above goes.
    Tasks tasks_{*this};
};
