#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/ModelTasks.h"
#include "catalog/ManagerCatalogHTTPReader.h"
#include "catalog/ManagerKeychainAdapter.h"
#include "catalog/ManagerOnlineCatalogController.h"
#include "catalog/VerifiedManagerCatalog.h"

// The online catalog for the window: shows the built-in catalog at once,
// restores the stored one, fetches a newer one, and publishes the verified
// snapshot, a busy flag and one status line. Lives on the GUI thread; its
// work runs as one task at a time (ModelTasks), which it cancels and joins
// when it goes.
class ManagerOnlineCatalogModel : public QObject {
    Q_OBJECT
public:
    // Everything the model reaches outside itself. The application uses
    // Environment::system(); tests give their own.
    struct Environment {
        std::string policyEnvironment;
        std::map<std::string, std::vector<std::uint8_t>> trustedKeys;
        std::optional<std::string> bundledToken;
        // "production" or "development", from the build's production switch.
        std::string buildEnvironment;
        // The signature self-check of the running application.
        std::function<bool()> signatureCheck;
        // The application group's container (canonical path), or nothing.
        std::function<std::optional<std::string>()> container;
        // The bundle's CFBundleShortVersionString, or nothing.
        std::function<std::optional<std::string>()> managerVersion;
        // The keychain to keep the stored catalog in (nullptr: the system's).
        std::shared_ptr<ManagerKeychainAdapter> keychain;
        // The token fetch; empty: a catalog reader of the service.
        ManagerOnlineCatalogController::Fetch fetch;
        // Seconds since 1970.
        std::function<std::int64_t()> clock = &ManagerOnlineCatalogController::systemClock;

        // The production parts.
        static Environment system();
    };

    explicit ManagerOnlineCatalogModel(const Environment& environment, QObject* parent = nullptr);
    // A model around a controller built elsewhere.
    explicit ManagerOnlineCatalogModel(std::shared_ptr<ManagerOnlineCatalogController> controller,
                                       QObject* parent = nullptr);
    ~ManagerOnlineCatalogModel() override;

    const std::optional<VerifiedManagerCatalog>& snapshot() const { return snapshot_; }
    bool busy() const { return busy_; }
    const std::string& status() const { return status_; }
    bool configured() const { return controller_ != nullptr; }

    // The start-up run: restore, then fetch. Runs once per model.
    void start();
    // A manual refresh; nothing while busy.
    void refresh();
    // Cancels the running task; it then reports and clears busy itself.
    void cancel();

signals:
    void snapshotChanged();
    void busyChanged();
    void statusChanged();

private:
    void setSnapshot(std::optional<VerifiedManagerCatalog> snapshot);
    void setBusy(bool busy);
    void setStatus(std::string status);
    using Tasks = ModelTasks<ManagerOnlineCatalogModel>;
    // One controller refresh and its status; runs on the worker.
    static void updateSnapshot(const Tasks::Post& post, ManagerOnlineCatalogController& controller,
                               const std::function<std::int64_t()>& clock, std::stop_token stop);

    std::optional<VerifiedManagerCatalog> snapshot_;
    bool busy_ = false;
    std::string status_;
    std::shared_ptr<ManagerOnlineCatalogController> controller_;
    std::unique_ptr<ManagerCatalogHTTPReader> reader_;
    std::function<std::int64_t()> clock_ = &ManagerOnlineCatalogController::systemClock;
    bool started_ = false;
    // Stops the running task.
    std::stop_source task_;
    // Last: its work ends before the reader and controller it uses go.
    Tasks tasks_{*this};
};
