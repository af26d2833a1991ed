// The signature check the organizer runs on every copy, against the
// stand-in for the code-signing tool: anything in the bundle changed after
// signing, or a signature of another identifier or team, fails it; the
// signature's own folder lies outside what it seals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "organizer/OrganizerTree.h"
#include "platform/Process.h"
#include "support/Fakes.h"

namespace {

using organizer_test::entry;
using organizer_test::OrganizerTree;
namespace fs = std::filesystem;

struct Change {
    const char* what;
    // Changes the bundle at a real path after it was signed.
    std::function<void(const std::string& bundle)> change;
    bool passes;
};

// Signs the bundle at a real path as `identity` would.
void signAs(const std::string& bundle, const std::string& identity, const std::string& identifier) {
    const auto run = platform::runProcess(test_support::fake("codesign"),
                                          {"--force", "--sign", identity, "--identifier", identifier, bundle});
    ASSERT_TRUE(run.succeeded()) << std::string(run.output.begin(), run.output.end());
}

TEST(OrganizerSignature, AnyChangeAfterSigningFailsTheCheck) {
    ORGANIZER_REQUIRES_ROOT();
    const auto& e = entry(0);
    const Change changes[] = {
        {"nothing changed", [](const std::string&) {}, true},
        {"a file changed",
         [](const std::string& b) { std::ofstream(b + "/Contents/Resources/payload.txt", std::ios::app) << "!"; },
         false},
        {"a file added", [](const std::string& b) { std::ofstream(b + "/Contents/Resources/added.txt") << "x"; },
         false},
        {"a file removed", [](const std::string& b) { fs::remove(b + "/Contents/Resources/payload.txt"); }, false},
        {"a link added", [](const std::string& b) { fs::create_symlink("payload.txt", b + "/Contents/link"); },
         false},
        {"a link pointed elsewhere",
         [](const std::string& b) {
             fs::remove(b + "/Contents/Resources/current");
             fs::create_symlink("../Info.plist", b + "/Contents/Resources/current");
         },
         false},
        {"a file put in the signature's folder",
         [](const std::string& b) { std::ofstream(b + "/Contents/_CodeSignature/extra") << "x"; }, true},
        {"signed again for another identifier",
         [](const std::string& b) {
             signAs(b, "Developer ID Application: Orvanta Audio (K7QW2M9XZT)", "com.orvanta.other");
         },
         false},
        {"signed again by another team",
         [&e](const std::string& b) { signAs(b, "Developer ID Application: Someone Else (Q1W2E3R4T5)", e.identifier); },
         false},
    };
    for (const Change& c : changes) {
        OrganizerTree tree;
        const std::string bundle = tree.legacy(e, {e.identifier});
        c.change(tree.real(bundle));
        bool passed = true;
        try {
            tree.organizer().verify(bundle, e);
        } catch (const std::exception&) {
            passed = false;
        }
        EXPECT_EQ(passed, c.passes) << c.what;
    }
}

}  // namespace
