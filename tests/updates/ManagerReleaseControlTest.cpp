/*
 * Checks how releaseControl ranks its three outcomes. A waiting package wins only when the release
 * named as ready is this one and packageReady is true; in the other cases the compatible flag
 * alone picks download or incompatibility. One release stays fixed while a table varies the other
 * three inputs, trying both values of compatible for each pairing it covers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ManifestSigner.h"
#include "updates/ManagerReleaseControl.h"

namespace {

// The sample supplies the remaining fields, so it is the id passed in here that tells echo and
// fjord apart.
PluginUpdateRelease release(const std::string& id) {
    nlohmann::json json = test_support::sampleRelease();
    json["releaseId"] = id;
    return json.get<PluginUpdateRelease>();
}

TEST(ManagerReleaseControl, TheWaitingPackageComesFirstThenTheDownloadThenTheReason) {
    using Control = ManagerReleaseControl;
    const PluginUpdateRelease echo = release("echo");
    struct Case {
        const char* what;
        std::optional<PluginUpdateRelease> ready;
        bool packageReady;
        bool compatible;
        Control expected;
    };
    const std::vector<Case> cases = {
        {"nothing waits, the release fits", std::nullopt, false, true, Control::download},
        {"nothing waits, the release does not fit", std::nullopt, false, false, Control::incompatibility},
        {"its package waits", echo, true, true, Control::readyPackage},
        {"its package waits though the release no longer fits", echo, true, false, Control::readyPackage},
        {"another release's package waits", release("fjord"), true, true, Control::download},
        {"another release's package waits, this one does not fit", release("fjord"), true, false,
         Control::incompatibility},
        {"its release is named but no package waits", echo, false, true, Control::download},
        {"its release is named, no package, does not fit", echo, false, false, Control::incompatibility},
    };
    for (const Case& c : cases)
        EXPECT_EQ(releaseControl(echo, c.ready, c.packageReady, c.compatible), c.expected) << c.what;
}

}  // namespace
