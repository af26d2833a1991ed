#include "support/qt/UpdatesModelHarness.h"

#include <gtest/gtest.h>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerBuildProfileConfiguration.h"
#include "platform/Bundle.h"
#include "platform/Sha256.h"
#include "service/ProductionManagerTransport.h"
#include "support/Fakes.h"
#include "updates/PluginUpdateDownload.h"
#include "updates/PluginUpdateFiles.h"

namespace test_support {

// Both flags latch and are never reset, so a gate serves one stop. If open() came first, the wait
// returns at once; if the worker comes first, it sleeps here with the mutex released.
void Gate::pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

// Returns at once when the worker has already arrived, since `reached_` stays set and no wake-up
// can be missed.
void Gate::waitUntilReached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

namespace {

// The values go in without XML escaping, so they must not hold characters such as & or <.
std::string plist(const nlohmann::json& target, const std::string& version, const std::string& build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           target.at("bundleId").get<std::string>() + "</string><key>CFBundleExecutable</key><string>" +
           target.at("executable").get<std::string>() + "</string><key>CFBundleShortVersionString</key><string>" +
           version + "</string><key>CFBundleVersion</key><string>" + build + "</string></dict></plist>\n";
}

}  // namespace

// `target` is taken by value, so the caller's JSON keeps its old digests. It must hold path,
// executable and bundleId, because at() throws on a missing key.
nlohmann::json layOutBundle(const TempRoot& root, nlohmann::json target, const std::string& version,
                            const std::string& build, const std::string& code) {
    const std::string path = target.at("path").get<std::string>();
    const std::string executable = path + "/Contents/MacOS/" + target.at("executable").get<std::string>();
    root.write(path + "/Contents/Info.plist", plist(target, version, build));
    root.write(executable, code);
    // Digests are taken from the disk after both files are written; a file added or changed later
    // would no longer match them.
    target["executableSHA256"] = PluginUpdateFiles::digest(root.at(executable));
    target["bundleSHA256"] = PluginUpdateFiles::bundleDigest(root.at(path));
    return target;
}

nlohmann::json publishedManagerRelease(const std::string& version, const std::string& build) {
    // The JSON library reads a braced list as an object when each element is a pair led by a
    // string. The architectures are bare strings, so they become an array. Version 1.2.0 with
    // build 7 gives a link ending in 1.2.0-build7.pkg.
    return {{"schemaVersion", 1},
            {"product", "Orvanta Plugins Manager"},
            {"platform", "macOS"},
            {"version", version},
            {"build", build},
            {"minimumOSVersion", "13.0"},
            {"supportedArchitectures", {"arm64", "x86_64"}},
            {"url", "https://www.orvanta.example/plugins/downloads/Orvanta-Plugins-Manager-" + version + "-build" +
                        build + ".pkg"}};
}

std::string TestPackage::sha256() const {
    return platform::sha256Hex(std::string_view(bytes));
}

// A different `filler` changes the bytes, and with them size() and sha256(), while the signer and
// gatekeeper lines stay the same.
TestPackage TestPackage::signedAndApproved(const std::string& filler) {
    return TestPackage{"xar!\nsigner=Developer ID Installer: Orvanta Audio (K7QW2M9XZT)\ngatekeeper=accepted\n" +
                       filler + "\n"};
}

// The application object exists before model() can make the first model, which needs it for queued
// results.
UpdatesModelHarness::UpdatesModelHarness()
    : configuration(ManagerBuildProfile::configuration(platform::Bundle(ORVANTA_BUNDLE_DIR))) {
    ensureCoreApplication();
}

ManagerUpdatesModel::Environment UpdatesModelHarness::environment() {
    ManagerUpdatesModel::Environment environment = ManagerUpdatesModel::Environment::system();
    // Shares the counter rather than its present value, so a test that stores a new time moves the
    // clock of a model already made.
    environment.now = [clock = clock] { return clock->load(); };
    environment.inspectionRoot = platform::FileSystemRoot(system.path());
    environment.manifestPoint = signer.point();
    environment.makeTransport = [hooks = server.hooks()](const ManagerServiceConfiguration& configuration) {
        return std::unique_ptr<ManagerHTTPTransport>(new ProductionManagerTransport(configuration, hooks));
    };
    environment.download = [hooks = server.hooks()](const std::string& directory, const PluginUpdateRelease& release,
                                                     const std::vector<std::uint8_t>& body,
                                                     std::function<void(double)> progress, std::stop_token stop) {
        PluginUpdateDownload download(directory, release, std::move(progress), hooks);
        return download.fetch(body, stop);
    };
    environment.packageTools = ManagerPackageCheck::Tools{fake("pkgutil"), fake("spctl")};
    environment.applications = applications;
    environment.opener = opener;
    environment.temporaryFolder = temporary.path();
    environment.compatibility = ManagerUpdateCompatibility{"1.0.0", "14.5.0", "x86_64"};
    return environment;
}

// environment() is read once, on the first call. Settings of the harness that a test wants to
// replace must be replaced before then.
ManagerUpdatesModel& UpdatesModelHarness::model() {
    if (!model_) model_ = std::make_unique<ManagerUpdatesModel>(environment());
    return *model_;
}

void UpdatesModelHarness::serveList(const nlohmann::json& payload, const std::string& environment) {
    nlohmann::json reply = nlohmann::json::parse(signer.reply(payload));
    // Set on the finished reply, after the payload was signed, so a test can name another
    // environment around the same signed payload.
    reply["environment"] = environment;
    serveListText(200, reply.dump());
}

void UpdatesModelHarness::serveListText(int status, const std::string& body) {
    server.reply("POST", "/api/manager/installers/list", {status, {{"Content-Type", "application/json"}}, body});
}

void UpdatesModelHarness::servePackage(const TestPackage& package) {
    server.reply("POST", "/api/manager/installers/download",
                 {200, {{"Content-Type", "application/octet-stream"}}, package.bytes});
}

// Being idle is not enough for true: a refresh that ends without calling onLoaded gives false. A
// timeout is recorded as a test failure, but the test goes on.
bool UpdatesModelHarness::refresh() {
    bool loaded = false;
    model().refresh(configuration, [&loaded] { loaded = true; });
    EXPECT_TRUE(settle());
    return loaded;
}

// The condition is checked before any event is processed, so an idle model returns at once.
// Otherwise the default bound of waitUntil applies.
bool UpdatesModelHarness::settle() {
    return waitUntil([this] { return !model().busy(); });
}

// Takes the clock as it stands at this call, so move the clock first to get a payload issued at
// another time.
nlohmann::json UpdatesModelHarness::payload(int releases, int targetsPerRelease, std::int64_t revision) const {
    nlohmann::json payload = samplePayload(clock->load(), releases, targetsPerRelease);
    payload["revision"] = revision;
    return payload;
}

}  // namespace test_support
