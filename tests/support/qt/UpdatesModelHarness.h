#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "service/ManagerServiceConfiguration.h"
#include "support/ManifestSigner.h"
#include "support/qt/EventLoop.h"
#include "support/RecordingPackageOpener.h"
#include "support/ScriptedRunningApplications.h"
#include "support/TempRoot.h"
#include "support/TestHttpsServer.h"
#include "updates/ManagerUpdatesModel.h"

namespace test_support {

// Counts the emissions of one change signal of the model.
struct SignalCount {
    template <typename Signal>
    SignalCount(ManagerUpdatesModel& model, Signal signal) {
        QObject::connect(&model, signal, &model, [this] { ++count; });
    }
    int count = 0;
};

// Holds a worker at one step until the test lets it go, so the test can act
// (cancel, for instance) while the worker is known to wait there.
class Gate {
public:
    // Called by the worker: tells the test it arrived, then waits.
    void pass();
    // Called by the test.
    void waitUntilReached();
    void open();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Lays out an installed bundle for the manifest target `target` (JSON) inside
// `root`, stating `version` and `build`, with an executable holding `code`.
// Returns the target with its digests set to what was laid out, so a target
// made from the result inspects as `current` when version and build match.
nlohmann::json layOutBundle(const TempRoot& root, nlohmann::json target, const std::string& version,
                            const std::string& build, const std::string& code = "machine code");

// A manager release description as the web site publishes it, valid for
// this build's web site.
nlohmann::json publishedManagerRelease(const std::string& version, const std::string& build);

// An installer package that the fake pkgutil and spctl accept (or refuse).
struct TestPackage {
    std::string bytes;
    // The release's sha256 and size for these bytes.
    std::string sha256() const;
    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }

    static TestPackage signedAndApproved(const std::string& filler = "payload");
};

// Everything an updates model needs, wired to a loopback HTTPS server, a
// temporary system tree, a temporary folder, fake package tools, a recording
// opener and scripted running applications. The clock stands still unless a
// test moves it.
class UpdatesModelHarness {
public:
    UpdatesModelHarness();

    ManagerUpdatesModel::Environment environment();
    // A model with environment(), made on demand.
    ManagerUpdatesModel& model();

    // Serves `payload` signed with the test key as the installer list.
    void serveList(const nlohmann::json& payload, const std::string& environment = "production");
    void serveListText(int status, const std::string& body);
    void servePackage(const TestPackage& package);

    // Starts a refresh and waits for it to end; true when onLoaded ran.
    bool refresh();
    // Waits until the model is idle.
    bool settle();

    // A payload of `releases` releases issued now, signed and valid for a day.
    nlohmann::json payload(int releases = 1, int targetsPerRelease = 1, std::int64_t revision = 1) const;

    TempRoot system;
    TempRoot temporary;
    TestHttpsServer server;
    ManifestSigner signer;
    std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(1800000000);
    std::shared_ptr<ScriptedRunningApplications> applications = std::make_shared<ScriptedRunningApplications>();
    std::shared_ptr<RecordingPackageOpener> opener = std::make_shared<RecordingPackageOpener>();
    ManagerServiceConfiguration configuration;

private:
    std::unique_ptr<ManagerUpdatesModel> model_;
};

}  // namespace test_support
