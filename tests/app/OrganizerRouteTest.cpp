#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/ManagerBuildProfile.h"
#include "support/ChildProcess.h"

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

TEST(OrganizerRoute, AnOrdinaryUserPreviewsTheSystem) {
    if (!ManagerBuildProfile::production) GTEST_SKIP() << "the organizer mode exists in production builds only";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the preview as another user";
    auto run = test_support::runChild(executable, {"--organize-installed-plugins", "preview"}, 65534, 65534);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.rfind("{\"rows\":[", 0), 0u) << run.output;
    EXPECT_NE(run.output.back(), '\n');
    // Root may not preview.
    run = test_support::runChild(executable, {"--organize-installed-plugins", "preview"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Comando de organização inválido.\n");
}

}  // namespace
