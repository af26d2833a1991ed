// The signature check the organizer runs on every copy, against the
// stand-in for the code-signing tool: anything in the bundle changed after
// signing, or a signature of another identifier or team, fails it; the
// signature's own folder lies outside what it seals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "organizer/OrganizerTree.h"

namespace {

using organizer_test::entry;
using organizer_test::OrganizerTree;
namespace fs = std::filesystem;

struct Change {
    const char* what;
    // Changes the bundle at a system path of `tree` after it was signed.
    std::function<void(const OrganizerTree& tree, const std::string& bundle)> change;
    bool passes;
};

// A change to the bundle's files, at its real path.
std::function<void(const OrganizerTree&, const std::string&)> inFiles(
    const std::function<void(const std::string& real)>& change) {
    return [change](const OrganizerTree& tree, const std::string& bundle) { change(tree.real(bundle)); };
}

TEST(OrganizerSignature, AnyChangeAfterSigningFailsTheCheck) {
    ORGANIZER_REQUIRES_ROOT();
    const auto& e = entry(0);
    const Change changes[] = {
        {"nothing changed", inFiles([](const std::string&) {}), true},
        {"a file changed",
         inFiles([](const std::string& b) {
             std::ofstream(b + "/Contents/Resources/payload.txt", std::ios::app) << "!";
         }),
         false},
        {"a file added", inFiles([](const std::string& b) { std::ofstream(b + "/Contents/Resources/added.txt") << "x"; }),
         false},
        {"a file removed", inFiles([](const std::string& b) { fs::remove(b + "/Contents/Resources/payload.txt"); }),
         false},
        {"a link added", inFiles([](const std::string& b) { fs::create_symlink("payload.txt", b + "/Contents/link"); }),
         false},
        {"a link pointed elsewhere",
         inFiles([](const std::string& b) {
             fs::remove(b + "/Contents/Resources/current");
             fs::create_symlink("../Info.plist", b + "/Contents/Resources/current");
         }),
         false},
        {"a file put in the signature's folder",
         inFiles([](const std::string& b) { std::ofstream(b + "/Contents/_CodeSignature/extra") << "x"; }), true},
        {"signed again for another identifier",
         [](const OrganizerTree& tree, const std::string& bundle) { tree.sign(bundle, "com.orvanta.other"); }, false},
        {"signed again by another team",
         [&e](const OrganizerTree& tree, const std::string& bundle) {
             tree.sign(bundle, e.identifier, "Developer ID Application: Someone Else (Q1W2E3R4T5)");
         },
         false},
    };
    for (const Change& c : changes) {
        OrganizerTree tree;
        const std::string bundle = tree.legacy(e, {e.identifier});
        c.change(tree, bundle);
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
