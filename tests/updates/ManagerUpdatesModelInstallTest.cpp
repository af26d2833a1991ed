/*
 * Takes the updates model from a chosen row to an opened package, with scripted replies, running
 * applications, clock and tools around it. A case usually serves a list and a package, loads the
 * list, calls download() and waits for the model to be idle before reading the outcome. The steps
 * under test are the transfer, the digest and package checks, a look at running hosts and
 * installed bundles, and the opening. A stop before the package is verified leaves no ready
 * package, while a stop after it keeps the package for a later install(). Cases that replace a
 * hook build their own model, because the environment is handed over at construction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/qt/UpdatesModelHarness.h"
#include "platform/Unicode.h"
#include "support/Fakes.h"
#include "updates/ManagerUpdateStatus.h"

namespace {

using test_support::TestPackage;
using test_support::UpdatesModelHarness;

// Held as std::string so that they can be compared with the model's status and placed in the
// expected list of status lines.
const std::string downloadFailed(ManagerUpdateStatus::downloadFailed);
const std::string downloadCancelled(ManagerUpdateStatus::downloadCancelled);
const std::string installNotStarted(ManagerUpdateStatus::installNotStarted);
const std::string installerOpened(ManagerUpdateStatus::installerOpened);

// A list of `releases` releases whose first one is `package`, served and loaded.
nlohmann::json loadList(UpdatesModelHarness& harness, const TestPackage& package, int releases = 1, int targets = 1) {
    // Only the first release gets the digest and size of the package, so with several releases it
    // is the one that the served bytes match. Both values go in before the list is served;
    // otherwise the list would describe a different package and the download would end at the
    // digest check.
    nlohmann::json payload = harness.payload(releases, targets);
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    harness.serveList(payload);
    harness.servePackage(package);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns the payload.
    EXPECT_TRUE(harness.refresh());
    return payload;
}

// Returns a reference to the model's own element, so it is meant for immediate use; a caller that
// wants to alter the row copies it first. An unknown id throws, which ends the test as a failure
// instead of passing some other row to download().
const ManagerUpdateRow& row(UpdatesModelHarness& harness, const std::string& id) {
    for (const auto& item : harness.model().rows())
        if (item.id() == id) return item;
    throw std::logic_error("no row " + id);
}

// Gives full paths, sorted because a directory iterator promises no order. A folder that does not
// exist makes the iterator throw, so an empty result means that the folder is there and holds
// nothing.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the path itself, so a symbolic link would show its own mode and not that of its
// target. The mask 07777 keeps the setuid, setgid and sticky bits besides the permissions, so a
// result of 0400 also shows that none of those three is set. After a failed lstat the zeroed
// struct gives 0.
unsigned mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Every status line the model shows, in order.
struct StatusLog {
    // The model is the context of the connection, so the connection ends with the model and not
    // with the log. The lambda keeps the address of this log: it has to stay in place, neither
    // copied nor destroyed, for as long as the status can still change. The text is read when the
    // signal arrives, which keeps lines that are soon replaced by the next one.
    explicit StatusLog(ManagerUpdatesModel& model) {
        QObject::connect(&model, &ManagerUpdatesModel::statusChanged, &model,
                         [this, &model] { lines.push_back(model.status()); });
    }
    std::vector<std::string> lines;
};

// The full successful path, followed by a dismissal and a second download in the same folder.
TEST(UpdatesModelInstall, DownloadsChecksAndOpensThePackageInAPrivateFolder) {
    UpdatesModelHarness harness;
    TestPackage package = TestPackage::signedAndApproved();
    loadList(harness, package);
    ManagerUpdatesModel& model = harness.model();
    // Connected after the list was loaded, so the lines of the loading are not part of the log and
    // the comparison below can be exact.
    StatusLog log(model);

    // Busy state, selection and first status line are set before download() returns, so they are
    // checked without waiting. The later stages need settle().
    model.download(row(harness, "echo-0"));
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.selectedReleaseID(), "echo-0");
    EXPECT_EQ(model.status(), "Baixando Orvanta Echo\u2026");
    ASSERT_TRUE(harness.settle());

    // The whole sequence is compared, so a skipped, repeated or reordered stage fails here even
    // when the final status is right.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Baixando Orvanta Echo\u2026",
                                                   std::string(ManagerUpdateStatus::checkingPackage),
                                                   std::string(ManagerUpdateStatus::packageVerified), installerOpened}));
    ASSERT_TRUE(model.readyPackage());
    ASSERT_TRUE(model.readyRelease());
    EXPECT_EQ(model.readyRelease()->releaseId, "echo-0");
    EXPECT_EQ(harness.opener->opened(), std::vector<std::string>{*model.readyPackage()});
    EXPECT_EQ(model.progress(), 1.0);
    EXPECT_EQ(test_support::readText(*model.readyPackage()), package.bytes);
    // The waiting package is readable by its owner and writable by nobody, which guards it against
    // accidental changes between the check and the opening.
    EXPECT_EQ(mode(*model.readyPackage()), 0400u);

    // The folder: "OrvantaUpdates-" and an upper-case UUID in the temporary
    // folder, private to the user.
    ASSERT_TRUE(model.directory());
    // Copied, because the value is needed again after the second download to show that the folder
    // did not change.
    const std::string folder = *model.directory();
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::path(harness.temporary.path()));
    EXPECT_TRUE(platform::Unicode::fullMatch("OrvantaUpdates-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}",
                                             std::filesystem::path(folder).filename().string()));
    EXPECT_EQ(mode(folder), 0700u);

    // Request 0 is the list and request 1 the download. A count of two also shows that checking
    // and opening the package caused no further traffic.
    auto requests = harness.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/manager/installers/download");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body).at("releaseId"), "echo-0");

    // Opening does not confirm anything: the package keeps waiting.
    model.dismissReadyPackage();
    EXPECT_EQ(model.status(), ManagerUpdateStatus::chooseProduct);
    EXPECT_FALSE(model.readyPackage());
    EXPECT_FALSE(model.selectedReleaseID());

    // A second download reuses the folder and never removes the first package.
    model.download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(model.status(), installerOpened);
    EXPECT_EQ(model.directory(), folder);
    // Two files mean that the second package was stored beside the first under another name,
    // although both come from the same release.
    EXPECT_EQ(filesIn(folder).size(), 2u);
}

// A failed opening is not a failed download: the package passed its checks, so it stays ready and
// only the status tells that the installer did not start.
TEST(UpdatesModelInstall, ThisSystemCannotOpenThePackageAndSaysSo) {
    UpdatesModelHarness harness;
    TestPackage package = TestPackage::signedAndApproved();
    nlohmann::json payload = harness.payload();
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    harness.serveList(payload);
    harness.servePackage(package);
    ManagerUpdatesModel::Environment environment = harness.environment();
    // The opener has to be in the environment before the model is built, which is why this case
    // does not use the harness's own model.
    environment.opener = std::make_shared<platform::SystemPackageOpener>();
    ManagerUpdatesModel model(environment);
    model.refresh(harness.configuration);
    // Waiting for "not busy" works because refresh() and download() make the model busy before
    // they return. If they did so later, this wait could end before the work had begun.
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));
    // at() throws on an empty list, so a load that failed ends the test here instead of reading
    // past the end.
    model.download(model.rows().at(0));
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));
    EXPECT_EQ(model.status(), installNotStarted);
    EXPECT_TRUE(model.readyPackage());
}

TEST(UpdatesModelInstall, APackageThatDoesNotMatchIsNeverReady) {
    UpdatesModelHarness harness;
    TestPackage package = TestPackage::signedAndApproved();
    loadList(harness, package);
    // Same size, other bytes: the digest differs.
    TestPackage forged = package;
    // Only the last byte changes, so the size still agrees with the list and the refusal has to
    // come from the digest. The list was loaded with the digest of the original package, and this
    // reply replaces the original one.
    forged.bytes.back() = '!';
    harness.servePackage(forged);

    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), downloadFailed);
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_FALSE(harness.model().readyRelease());
    EXPECT_EQ(harness.model().selectedReleaseID(), "echo-0");
    ASSERT_TRUE(harness.model().directory());
    // The folder remains but the refused file is gone from it. The selection also remains, so the
    // failure can still be tied to its release.
    EXPECT_TRUE(filesIn(*harness.model().directory()).empty());
    EXPECT_TRUE(harness.opener->opened().empty());
}

TEST(UpdatesModelInstall, APackageRefusedByTheInstallerSignatureCheckIsNeverReady) {
    UpdatesModelHarness harness;
    // loadList computes digest and size from these very bytes, so both agree with the list. The
    // download therefore gets past the digest comparison, and the refusal comes from the check of
    // the package's signature.
    TestPackage unsigned_{"xar!\ngatekeeper=accepted\nno signer here\n"};
    loadList(harness, unsigned_);
    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), downloadFailed);
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_TRUE(harness.opener->opened().empty());
}

// Three reasons to ignore a download request, tried one after another on one model. None of them
// may leave a trace: no busy state, no new status, no selection and no request.
TEST(UpdatesModelInstall, DownloadsOnlyFreshActionableCompatibleRows) {
    UpdatesModelHarness harness;
    TestPackage package = TestPackage::signedAndApproved();
    test_support::TempRoot scratch;
    nlohmann::json payload = harness.payload(2);
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    // The second release is installed exactly: nothing to do for it.
    payload["releases"][1]["targets"][0] =
        test_support::layOutBundle(harness.system, payload["releases"][1]["targets"][0], "1.2.0", "120");
    harness.serveList(payload);
    harness.servePackage(package);
    ASSERT_TRUE(harness.refresh());
    ManagerUpdatesModel& model = harness.model();
    // Taken before the refused calls, since a refusal has to leave the status line of the loaded
    // list as it was.
    const std::string status = model.status();
    test_support::SignalCount changes(model, &ManagerUpdatesModel::selectedReleaseIDChanged);

    model.download(row(harness, "echo-1"));  // "Instalado"
    // A copy is altered, so the model's own row stays compatible. download() has to judge the row
    // it is given, including its minimum system version.
    ManagerUpdateRow incompatible = row(harness, "echo-0");
    incompatible.release.minimumOSVersion = "15.0";
    model.download(incompatible);
    // A clock equal to expiresAt already counts as expired. This step comes last because it makes
    // the whole list stale, which would hide the reasons tested by the two calls before it.
    harness.clock->store(payload["expiresAt"].get<std::int64_t>());  // the list has expired
    model.download(row(harness, "echo-0"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.status(), status);
    EXPECT_EQ(changes.count, 0);
    // The single request is the list. Since the model is not busy either, no download can still be
    // on its way.
    EXPECT_EQ(harness.server.requests().size(), 1u);
}

TEST(UpdatesModelInstall, RunningAudioHostsKeepThePackageWaiting) {
    UpdatesModelHarness harness;
    // One look that finds three applications. The status below names two of them, with Ableton
    // before Logic although Logic is scripted first, and leaves out the editor, which is not
    // treated as an audio host.
    harness.applications->script({{{"com.apple.logic10", "Logic Pro"}, {"com.ableton.live", "Ableton Live 12"},
                                   {"org.example.editor", "Editor"}}});
    loadList(harness, TestPackage::signedAndApproved());
    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(),
              "Pacote pronto. Feche Ableton Live 12, Logic Pro e clique em \u2018Abrir instalador\u2019.");
    EXPECT_FALSE(harness.model().busy());
    EXPECT_TRUE(harness.model().readyPackage());
    EXPECT_TRUE(harness.opener->opened().empty());

    // Once they are closed, "Abrir instalador…" opens it.
    harness.applications->script({{}});
    // install() takes up the package kept by the earlier download, so the user does not have to
    // fetch it again after closing the hosts.
    harness.model().install();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), installerOpened);
    EXPECT_EQ(harness.opener->opened().size(), 1u);
}

TEST(UpdatesModelInstall, AHostStartedDuringTheChecksStopsTheOpening) {
    UpdatesModelHarness harness;
    // None at the first look, one at the second.
    harness.applications->script({{}, {{"com.steinberg.cubase13", "Cubase 13"}}});
    loadList(harness, TestPackage::signedAndApproved());
    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    // Two calls show that the running applications are looked at again after the first look found
    // none. Without the second look, a host started while the checks ran would be missed. The
    // result is also worded differently: a host found at the first look is named in the status,
    // one found at the second gives the plain "not started" line.
    EXPECT_EQ(harness.applications->calls(), 2u);
    EXPECT_EQ(harness.model().status(), installNotStarted);
    EXPECT_TRUE(harness.model().readyPackage());
    EXPECT_TRUE(harness.model().readyRelease());
    EXPECT_TRUE(harness.opener->opened().empty());
}

TEST(UpdatesModelInstall, ANewerBundleInstalledMeanwhileStopsTheOpening) {
    UpdatesModelHarness harness;
    nlohmann::json payload = loadList(harness, TestPackage::signedAndApproved());
    // After the list was read, someone installs a newer version.
    test_support::layOutBundle(harness.system, payload["releases"][0]["targets"][0], "1.3.0", "130");
    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(harness.model().status(), installNotStarted);
    EXPECT_TRUE(harness.model().readyPackage());
    EXPECT_TRUE(harness.opener->opened().empty());
}

TEST(UpdatesModelInstall, APackageReplacedOnDiskIsRefusedByTheSecondCheck) {
    UpdatesModelHarness harness;
    // A running host holds back the opening, which leaves the verified package on disk and gives
    // the test time to change it.
    harness.applications->script({{{"com.cockos.reaper", "REAPER"}}});
    loadList(harness, TestPackage::signedAndApproved());
    harness.model().download(row(harness, "echo-0"));
    ASSERT_TRUE(harness.settle());
    ASSERT_TRUE(harness.model().readyPackage());
    const std::string package = *harness.model().readyPackage();

    // Same size, other content, written over the waiting package.
    std::string replaced = test_support::readText(package);
    // The length is unchanged, so a comparison of sizes alone would not notice the replacement.
    replaced.back() = '?';
    // The package is stored with mode 0400, so its owner has to be given write permission before
    // the file can be overwritten.
    ASSERT_EQ(::chmod(package.c_str(), 0600), 0);
    // write() takes a path below the temporary root, so the root's length is cut from the front.
    // With a root of "/tmp/x", the path "/tmp/x/folder/file" becomes "/folder/file".
    harness.temporary.write(package.substr(harness.temporary.path().size()), replaced);

    harness.applications->script({{}});
    harness.model().install();
    ASSERT_TRUE(harness.settle());
    // The first check passed during the download, so this outcome comes from a new check made by
    // install(). The path stays in readyPackage(), but the opener has received nothing.
    EXPECT_EQ(harness.model().status(), installNotStarted);
    EXPECT_TRUE(harness.opener->opened().empty());
    EXPECT_EQ(harness.model().readyPackage(), package);
}

// Cancellation cases are kept apart: before anything was sent and after the
// package check it is a cancelled download; a transfer cut off mid-way is a
// failed one.
TEST(UpdatesModelInstall, CancellingDuringTheTransferIsAFailedDownload) {
    UpdatesModelHarness harness;
    // The filler of 64 KiB makes the package much larger than the 1024 bytes that the server sends
    // before it holds, so the transfer is certain to be incomplete.
    TestPackage package = TestPackage::signedAndApproved(std::string(64 * 1024, 'p'));
    loadList(harness, package);
    test_support::ScriptedReply held{200, {{"Content-Type", "application/octet-stream"}},
                                     package.bytes.substr(0, 1024)};
    // The full length is announced, so the client goes on waiting for the rest and does not take
    // the first 1024 bytes as the complete package.
    held.announcedLength = package.bytes.size();
    held.hold = true;
    harness.server.reply("POST", "/api/manager/installers/download", held);

    harness.model().download(row(harness, "echo-0"));
    // The cancellation must come after the server has started its reply. An earlier one would be a
    // cancelled download with a different status.
    harness.server.waitUntilHolding();
    harness.model().cancel();
    ASSERT_TRUE(harness.settle());
    // Released after the model has settled, which shows that cancelling ended the transfer while
    // the server was still holding the rest.
    harness.server.release();
    EXPECT_EQ(harness.model().status(), downloadFailed);
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_EQ(harness.model().selectedReleaseID(), "echo-0");
    EXPECT_TRUE(filesIn(*harness.model().directory()).empty());
}

// A tool that hangs (here: pkgutil waiting on a pipe nobody writes) must not
// keep the model busy: cancelling ends it and everything it started.
TEST(UpdatesModelInstall, CancellingDuringThePackageCheckEndsTheHungTool) {
    UpdatesModelHarness harness;
    loadList(harness, TestPackage::signedAndApproved());
    const std::string gate = harness.temporary.at("pkgutil-gate");
    // The pipe has to exist before the download starts, so that the gated tool finds it when the
    // package check runs it.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    ManagerUpdatesModel::Environment environment = harness.environment();
    environment.packageTools.pkgutil = test_support::fake("pkgutil-gated");
    // A second model with its own list: the replies set up by loadList are served again, and the
    // replaced pkgutil applies to this model alone.
    ManagerUpdatesModel model(environment);
    model.refresh(harness.configuration);
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));

    model.download(model.rows().at(0));
    // The pipe opens for writing only once the gated pkgutil is reading it.
    int writer = -1;
    ASSERT_TRUE(test_support::waitUntil([&] {
        // Opening a pipe for writing with O_NONBLOCK fails while nobody reads it, so success
        // proves that the tool has reached its wait. A blocking open would stop this thread
        // instead of letting waitUntil try again. O_CLOEXEC keeps the descriptor out of programs
        // started later. Nothing is written, so the reader stays blocked while the descriptor is
        // open.
        writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    EXPECT_EQ(model.status(), ManagerUpdateStatus::checkingPackage);
    model.cancel();
    // The result is kept and asserted after the close, so that the pipe is closed even when the
    // wait fails. Closing it before the wait would let the tool finish by itself and prove nothing
    // about the cancellation.
    bool ended = test_support::waitUntil([&model] { return !model.busy(); });
    ::close(writer);  // a tool still waiting would go on now
    ASSERT_TRUE(ended);
    EXPECT_EQ(model.status(), downloadCancelled);
    EXPECT_FALSE(model.readyPackage());
    EXPECT_EQ(model.selectedReleaseID(), "echo-0");
}

TEST(UpdatesModelInstall, CancellingBeforeTheTransferSendsNothing) {
    UpdatesModelHarness harness;
    auto gate = std::make_shared<test_support::Gate>();
    ManagerUpdatesModel::Environment environment = harness.environment();
    // The capture copies the original function before the assignment replaces it, so the wrapper
    // calls the real download and not itself. The gate is shared because the model keeps the
    // wrapper.
    environment.download = [gate, download = environment.download](
                               const std::string& directory, const PluginUpdateRelease& release,
                               const std::vector<std::uint8_t>& body, std::function<void(double)> progress,
                               std::stop_token stop) {
        gate->pass();
        return download(directory, release, body, std::move(progress), stop);
    };
    ManagerUpdatesModel model(environment);
    TestPackage package = TestPackage::signedAndApproved();
    nlohmann::json payload = harness.payload();
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    harness.serveList(payload);
    harness.servePackage(package);
    model.refresh(harness.configuration);
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));
    ASSERT_EQ(model.rows().size(), 1u);

    model.download(model.rows().at(0));
    // The order fixes the moment: the worker stands at the gate, the stop is requested, and then
    // the gate opens. The real download thus starts with a stop already requested and must return
    // before it sends anything.
    gate->waitUntilReached();
    model.cancel();
    gate->open();
    ASSERT_TRUE(test_support::waitUntil([&model] { return !model.busy(); }));
    EXPECT_EQ(model.status(), downloadCancelled);
    EXPECT_FALSE(model.readyPackage());
    EXPECT_EQ(harness.server.requests().size(), 1u);  // the list request, no download
}

TEST(UpdatesModelInstall, InstallMissingDownloadsTheRowThatOnlyAddsTheMostBundles) {
    UpdatesModelHarness harness;
    TestPackage package = TestPackage::signedAndApproved();
    nlohmann::json payload = harness.payload(3, 2);
    // Every release carries the digest of the one served package, so a wrong choice would also
    // download without error. The choice is therefore read from the selection and not from the
    // success of the download.
    for (auto& release : payload["releases"]) {
        release["sha256"] = package.sha256();
        release["size"] = package.size();
    }
    // echo-0 would also update a bundle; echo-1 adds one; echo-2 adds two.
    payload["releases"][0]["targets"][0] =
        test_support::layOutBundle(harness.system, payload["releases"][0]["targets"][0], "1.0.0", "100");
    // layOutBundle returned a target that describes the installed 1.0.0. Setting the listed
    // version back to 1.2.0 turns that bundle into an update, which the assertion on its state
    // confirms after loading.
    payload["releases"][0]["targets"][0]["version"] = "1.2.0";
    payload["releases"][1]["targets"][0] =
        test_support::layOutBundle(harness.system, payload["releases"][1]["targets"][0], "1.2.0", "120");
    harness.serveList(payload);
    harness.servePackage(package);
    ASSERT_TRUE(harness.refresh());
    ASSERT_EQ(row(harness, "echo-0").installed[0].state, PluginUpdateState::update);

    harness.model().installMissing();
    // The selection is made before installMissing() returns. echo-0 is passed over although one of
    // its two bundles is missing, because it would also replace an installed one; of the others,
    // two missing bundles beat one.
    EXPECT_EQ(harness.model().selectedReleaseID(), "echo-2");
    ASSERT_TRUE(harness.settle());
    EXPECT_TRUE(harness.model().readyPackage());

    // While a package waits, nothing more is started.
    const std::size_t requests = harness.server.requests().size();
    harness.model().installMissing();
    EXPECT_FALSE(harness.model().busy());
    EXPECT_EQ(harness.server.requests().size(), requests);
}

// The same call is made twice, first with the download still running and then after it has ended.
// The first must leave status and selection alone, since clearing them would cut the running work
// off from its release.
TEST(UpdatesModelInstall, DismissingIsRefusedWhileBusy) {
    UpdatesModelHarness harness;
    loadList(harness, TestPackage::signedAndApproved());
    harness.model().download(row(harness, "echo-0"));
    const std::string status = harness.model().status();
    harness.model().dismissReadyPackage();
    EXPECT_EQ(harness.model().status(), status);
    EXPECT_EQ(harness.model().selectedReleaseID(), "echo-0");
    ASSERT_TRUE(harness.settle());

    harness.model().dismissReadyPackage();
    EXPECT_EQ(harness.model().status(), ManagerUpdateStatus::chooseProduct);
    EXPECT_FALSE(harness.model().readyPackage());
    EXPECT_FALSE(harness.model().readyRelease());
    EXPECT_FALSE(harness.model().selectedReleaseID());
}

}  // namespace
