#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/ManagerBuildProfile.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

// The built application, started with the organizer flag, reaches the
// organizer's command-line mode (production builds) or is refused (78),
// before any window or Qt object exists.
namespace {

const std::string executable = std::string(ORVANTA_BUNDLE_DIR) + "/Contents/MacOS/OrvantaManager";

TEST(OrganizerRoute, TheFlagReachesTheCommandLineMode) {
    auto run = test_support::runChild(executable, {"--organize-installed-plugins"});
    if (ManagerBuildProfile::production) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "Comando de organização inválido.\n");
    } else {
        EXPECT_EQ(run.status, 78);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(run.output, "");
}

// An ordinary user reaches the same mode: a copy of the application is
// started as "nobody" from a folder every user can reach (the checkout may
// lie in a private folder). Only the refusals are asked for, so nothing of
// this machine's own folders is read.
TEST(OrganizerRoute, AnOrdinaryUserReachesTheCommandLineMode) {
    if (!ManagerBuildProfile::production) GTEST_SKIP() << "the organizer mode exists in production builds only";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the application as another user";
    test_support::TempRoot shared(test_support::TempRoot::Reach::everyone);
    const std::string copy = shared.at("OrvantaManager");
    std::filesystem::copy_file(executable, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));

    // "backups" is for root only.
    auto run = test_support::runChild(copy, {"--organize-installed-plugins", "backups"}, 65534, 65534);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "Comando de organização inválido.\n");
    // And root may not preview.
    run = test_support::runChild(copy, {"--organize-installed-plugins", "preview"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "Comando de organização inválido.\n");
}

}  // namespace
