// The windows' package folders: each window holds its own for as long as it
// lives, and every start clears those of windows that are gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Uuid.h"
#include "support/RunningChild.h"
#include "support/TempRoot.h"
#include "support/qt/UpdatesModelHarness.h"

namespace {

namespace fs = std::filesystem;
using test_support::entryExists;
using test_support::TestPackage;
using test_support::UpdatesModelHarness;
using test_support::waitUntil;

// A user who is not this test's (only root can give a folder away).
constexpr uid_t otherUser = 65534;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One window's updates model, on the harness's server and temporary folder,
// whose start-up clearing can be waited for.
struct Window {
    explicit Window(UpdatesModelHarness& harness) : harness(harness) {
        ManagerUpdatesModel::Environment environment = harness.environment();
        environment.clearLeftovers = [clear = environment.clearLeftovers, cleared = cleared](
                                         const std::string& folder, std::stop_token stop) {
            clear(folder, stop);
            cleared->store(true);
        };
        model = std::make_unique<ManagerUpdatesModel>(environment);
    }

    bool started() { return waitUntil([this] { return cleared->load(); }, std::chrono::seconds(60)); }

    // Loads the list and downloads its first release; the package folder.
    std::string download() {
        model->refresh(harness.configuration);
        EXPECT_TRUE(waitUntil([this] { return !model->busy(); }));
        EXPECT_TRUE(model->fresh());
        if (model->rows().empty()) return {};
        model->download(model->rows().front());
        EXPECT_TRUE(waitUntil([this] { return !model->busy(); }));
        EXPECT_TRUE(model->readyPackage()) << model->status();
        return model->directory().value_or("");
    }

    UpdatesModelHarness& harness;
    std::shared_ptr<std::atomic<bool>> cleared = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<ManagerUpdatesModel> model;
};

void serve(UpdatesModelHarness& harness, const TestPackage& package) {
    nlohmann::json payload = harness.payload();
    payload["releases"][0]["sha256"] = package.sha256();
    payload["releases"][0]["size"] = package.size();
    harness.serveList(payload);
    harness.servePackage(package);
}

// Two windows at once, then one of them closed: a start clears what windows
// that are gone left behind, never a running window's folder, and nothing
// that is not a package folder of this user's.
TEST(UpdatesModelFolders, AStartClearsLeftoversButNeverARunningWindowsFolder) {
    UpdatesModelHarness harness;
    const TestPackage package = TestPackage::signedAndApproved();
    serve(harness, package);
    const std::string temporary = harness.temporary.path();

    auto first = std::make_unique<Window>(harness);
    ASSERT_TRUE(first->started());
    const std::string firstFolder = first->download();
    ASSERT_FALSE(firstFolder.empty());
    const std::vector<std::string> firstPackages = namesIn(firstFolder);
    ASSERT_EQ(firstPackages.size(), 1u);

    // What windows that are gone left: a partial download, a package, and a
    // link that leads out of the folder.
    const std::string left = "/OrvantaUpdates-" + platform::randomUUID();
    harness.temporary.write(left + "/.download-" + platform::randomUUID() + ".partial", std::string(300000, 'p'));
    harness.temporary.write(left + "/" + platform::randomUUID() + ".pkg", package.bytes);
    harness.temporary.write("/outside/keep", "not a package");
    fs::create_symlink(harness.temporary.at("/outside/keep"), harness.temporary.at(left + "/link"));
    const std::string empty = "/OrvantaUpdates-" + platform::randomUUID();
    harness.temporary.makeFolder(empty);
    // Not package folders of this user's.
    fs::create_directory_symlink(harness.temporary.at("/outside"), harness.temporary.at("/OrvantaUpdates-link"));
    harness.temporary.write("/OrvantaUpdates-note", "a file");
    const bool rootUser = ::geteuid() == 0;
    const std::string someoneElse = "/OrvantaUpdates-" + platform::randomUUID();
    if (rootUser) {
        harness.temporary.write(someoneElse + "/.download-1.partial", "theirs");
        ASSERT_EQ(::chown(harness.temporary.at(someoneElse).c_str(), otherUser, otherUser), 0);
    }

    auto second = std::make_unique<Window>(harness);
    ASSERT_TRUE(second->started());
    EXPECT_FALSE(entryExists(harness.temporary.at(left)));
    EXPECT_FALSE(entryExists(harness.temporary.at(empty)));
    EXPECT_EQ(namesIn(firstFolder), firstPackages);
    EXPECT_EQ(test_support::readText(harness.temporary.at("/outside/keep")), "not a package");
    EXPECT_TRUE(fs::is_symlink(harness.temporary.at("/OrvantaUpdates-link")));
    EXPECT_EQ(test_support::readText(harness.temporary.at("/OrvantaUpdates-note")), "a file");
    if (rootUser) {
        EXPECT_EQ(test_support::readText(harness.temporary.at(someoneElse + "/.download-1.partial")), "theirs");
    }

    // Both windows download, each into its own folder; a third start
    // touches neither.
    const std::string secondFolder = second->download();
    ASSERT_FALSE(secondFolder.empty());
    EXPECT_NE(secondFolder, firstFolder);
    const std::vector<std::string> secondPackages = namesIn(secondFolder);
    Window third(harness);
    ASSERT_TRUE(third.started());
    EXPECT_EQ(namesIn(firstFolder), firstPackages);
    EXPECT_EQ(namesIn(secondFolder), secondPackages);

    // The first window closes: its folder is a leftover for the next start.
    first.reset();
    Window fourth(harness);
    ASSERT_TRUE(fourth.started());
    EXPECT_FALSE(entryExists(firstFolder));
    EXPECT_EQ(namesIn(secondFolder), secondPackages);
}

// A window killed during a download, in a process of its own: while it runs
// its folder is held; once the system has ended it, the next start clears
// its partial package.
TEST(UpdatesModelFolders, TheFolderOfAKilledWindowIsClearedByTheNextStart) {
    UpdatesModelHarness harness;
    TestPackage package{std::string(3 * 1024 * 1024 + 17, 'k')};
    test_support::ScriptedReply reply{200, {{"Content-Type", "application/octet-stream"}},
                                      package.bytes.substr(0, 2 * 1024 * 1024 + 5)};
    reply.announcedLength = package.bytes.size();
    reply.hold = true;
    harness.server.reply("POST", "/api/manager/installers/download", reply);

    test_support::RunningChild window(UPDATES_FOLDER_PROBE,
                                      {harness.temporary.path(), std::to_string(harness.server.port()),
                                       harness.server.caFile(), std::to_string(package.size()), package.sha256()});
    const std::optional<std::string> folder = window.readLine();
    ASSERT_TRUE(folder);
    EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(harness.temporary.path()));
    // The partial package has reached the disk.
    auto partialBytes = [&] {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(*folder)) bytes += fs::file_size(entry.path());
        return bytes;
    };
    ASSERT_TRUE(waitUntil([&] { return partialBytes() > 0; }));

    Window whileItRuns(harness);
    ASSERT_TRUE(whileItRuns.started());
    EXPECT_TRUE(entryExists(*folder));
    EXPECT_GT(partialBytes(), 0u);

    ASSERT_TRUE(window.kill(SIGKILL));
    EXPECT_TRUE(entryExists(*folder));
    Window next(harness);
    ASSERT_TRUE(next.started());
    EXPECT_FALSE(entryExists(*folder));
}

}  // namespace
