/*
 * Checks that the build profile accepts the bundled service configuration and refuses altered,
 * missing or oversized ones, given either as a bundle or as raw bytes. Refusals must be a
 * ManagerClientError, while a failed read must surface as std::system_error. Altered inputs are
 * derived from the bundled bytes; the other resources are staged in a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerBuildProfileConfiguration.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "service/ManagerClientError.h"
#include "support/TempRoot.h"

namespace {

const ManagerClientError configurationError(ManagerClientError::Case::configuration);

std::vector<std::uint8_t> bundledFile() {
    return platform::readFile(platform::Bundle(ORVANTA_BUNDLE_DIR).resource("ManagerService.json"), 1 << 20);
}

// The file, its digest and the trusted key are written by the build together;
// if they ever drifted apart, this build could not find its service.
TEST(ManagerBuildProfileConfiguration, TheBundledFileMatchesThisBuild) {
    auto configuration = ManagerBuildProfile::configuration(platform::Bundle(ORVANTA_BUNDLE_DIR));
    EXPECT_EQ(configuration.baseURL(), ManagerBuildProfile::serviceOrigin);
    EXPECT_EQ(configuration.environment(), "production");
    EXPECT_FALSE(configuration.products().empty());
    for (const auto& [product, value] : configuration.products()) EXPECT_EQ(value, 1) << product;
    EXPECT_EQ(platform::sha256Hex(bundledFile()), ManagerBuildProfile::configurationSHA256());
}

TEST(ManagerBuildProfileConfiguration, AnyOtherBytesFailTheDigest) {
    const auto valid = bundledFile();
    const std::string text(valid.begin(), valid.end());
    std::string otherProducts = text;
    // The 21 characters found are put back with an extra "a", which changes a product identifier
    // and keeps the JSON well formed. If the text were absent, replace would throw
    // std::out_of_range and fail the test.
    otherProducts.replace(otherProducts.find("\"products\":{\"orvanta."), 21, "\"products\":{\"orvanta.a");
    // Added white space leaves the JSON's meaning unchanged, so refusing it shows that the exact
    // bytes count.
    const std::string cases[] = {text + " ", text + "\n", " " + text, otherProducts, std::string(16385, ' '), ""};
    for (const auto& c : cases) {
        // Caught by hand so that the error's value can be compared, not just its type.
        try {
            ManagerBuildProfile::configuration(std::vector<std::uint8_t>(c.begin(), c.end()));
            ADD_FAILURE() << "accepted: " << c.substr(0, 40);
        } catch (const ManagerClientError& error) {
            EXPECT_EQ(error, configurationError);
        }
    }
}

TEST(ManagerBuildProfileConfiguration, ResourceMissingOrOversized) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("X.app"));
    root.makeFolder("X.app/Contents/Resources");
    EXPECT_THROW(ManagerBuildProfile::configuration(bundle), ManagerClientError);
    for (std::size_t size : {16385u, 100000u}) {
        // Each size overwrites the same resource, so the bundle needs no rebuilding.
        root.write("X.app/Contents/Resources/ManagerService.json", std::string(size, '{'));
        try {
            ManagerBuildProfile::configuration(bundle);
            ADD_FAILURE() << "accepted " << size;
        } catch (const ManagerClientError& error) {
            EXPECT_EQ(error, configurationError);
        }
    }
}

// Unlike a missing file, an unreadable one is not turned into a ManagerClientError.
TEST(ManagerBuildProfileConfiguration, AReadFailurePassesOnAsThePlatformError) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("X.app"));
    root.makeFolder("X.app/Contents/Resources/ManagerService.json");  // a folder, not a file
    EXPECT_THROW(ManagerBuildProfile::configuration(bundle), std::system_error);
}

}  // namespace
