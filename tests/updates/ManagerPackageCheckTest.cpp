/*
 * Exercises the package check and its command runner with fake programs in place of pkgutil and
 * spctl. signedBody() writes the signer and the Gatekeeper verdict into the package text, and
 * releaseFor() derives the matching size and digest from the same bytes, so a case can break one
 * rule at a time. The error tells the outcomes apart: `package` for a refused package or command,
 * `unsafePath` for links, `cancelled` for a stop, and std::system_error when a file or tool cannot
 * be reached.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Sha256.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"
#include "updates/ManagerPackageCheck.h"
#include "updates/PluginUpdateError.h"

namespace {

using test_support::fake;
using test_support::TempRoot;

// The same pair serves accepted and refused packages, so the verdict changes with the package text
// and release, not with the tools.
const ManagerPackageCheck::Tools fakeTools{fake("pkgutil"), fake("spctl")};

// A refused package has no gatekeeper line at all, rather than one with another value.
std::string signedBody(const std::string& signer, bool accepted) {
    return "xar!package bytes\nsigner=" + signer + "\n" + (accepted ? "gatekeeper=accepted\n" : "") + "payload\n";
}

// Size and digest come from `body`, so the release matches a file only if exactly these bytes were
// written to it.
PluginUpdateRelease releaseFor(const std::string& body) {
    PluginUpdateRelease release;
    release.releaseId = "strenk-eq-1.2";
    release.name = "Orvanta Strenk EQ";
    release.version = "1.2";
    release.sha256 = platform::sha256Hex(body);
    release.size = static_cast<std::int64_t>(body.size());
    return release;
}

// Passes only for PluginUpdateError `package`. A normal return, another case of that error or
// another standard exception is recorded without ending the test, so the remaining cases of a
// table still run.
void expectPackageFailure(const std::function<void()>& call, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << ": accepted";
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error, PluginUpdateError(PluginUpdateError::Case::package)) << what;
    } catch (const std::exception& error) {
        ADD_FAILURE() << what << ": " << error.what();
    }
}

TEST(ManagerPackageCheck, AcceptsTheSignedRelease) {
    TempRoot root;
    const std::string body = signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", true);
    std::string package = root.write("OrvantaUpdates-X/PKG.pkg", body);
    // The baseline for the table below: with nothing altered the package passes, so each refusal
    // there comes from that case's own change.
    EXPECT_NO_THROW(ManagerPackageCheck::verify(package, releaseFor(body), fakeTools));
}

TEST(ManagerPackageCheck, EachRuleFailsOnce) {
    struct Case {
        const char* what;
        std::string body;
        // Left empty where the body itself breaks the rule.
        std::function<void(PluginUpdateRelease&)> change;
    };
    const std::string good = signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", true);
    // The size cases alter the release, not the file: lowering r.size by 1 makes the file one byte
    // longer than announced.
    const Case cases[] = {
        {"size one byte more", good, [](PluginUpdateRelease& r) { r.size -= 1; }},
        {"size one byte less", good, [](PluginUpdateRelease& r) { r.size += 1; }},
        {"digest", good, [](PluginUpdateRelease& r) { r.sha256 = std::string(64, '0'); }},
        {"unsigned", "xar!no signature\ngatekeeper=accepted\n", nullptr},
        {"another team", signedBody("Developer ID Installer: Someone Else (ABCDE12345)", true), nullptr},
        {"application certificate", signedBody("Developer ID Application: Orvanta Audio (K7QW2M9XZT)", true), nullptr},
        {"team in lower case", signedBody("Developer ID Installer: Orvanta Audio (k7qw2m9xzt)", true), nullptr},
        {"gatekeeper rejects", signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", false), nullptr},
    };
    for (const auto& c : cases) {
        TempRoot root;
        std::string package = root.write("PKG.pkg", c.body);
        // Computed from this case's body, so an altered signer still has a matching size and
        // digest and fails only for its signature.
        PluginUpdateRelease release = releaseFor(c.body);
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.change) c.change(release);
        expectPackageFailure([&] { ManagerPackageCheck::verify(package, release, fakeTools); }, c.what);
    }
}

TEST(ManagerPackageCheck, ASizeMismatchRunsNoTool) {
    TempRoot root;
    const std::string body = signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", true);
    // The file is one byte longer than the release made from `body`.
    std::string package = root.write("PKG.pkg", body + "x");
    // Tools that cannot start would throw a start error, not `package`.
    ManagerPackageCheck::Tools missing{"/nonexistent/pkgutil", "/nonexistent/spctl"};
    expectPackageFailure([&] { ManagerPackageCheck::verify(package, releaseFor(body), missing); }, "longer");
}

TEST(ManagerPackageCheck, PathsThroughLinksAreUnsafe) {
    TempRoot root;
    const std::string body = signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", true);
    std::string package = root.write("real/PKG.pkg", body);
    // One link is the package file itself, the other a folder above it. Both lead to the same good
    // package, so only the path can be the reason for a refusal.
    std::filesystem::create_symlink(package, root.at("link.pkg"));
    std::filesystem::create_directory_symlink(root.at("real"), root.at("folder-link"));
    for (const auto& path : {root.at("link.pkg"), root.at("folder-link/PKG.pkg")}) {
        try {
            ManagerPackageCheck::verify(path, releaseFor(body), fakeTools);
            ADD_FAILURE() << path << " accepted";
        } catch (const PluginUpdateError& error) {
            EXPECT_EQ(error, PluginUpdateError(PluginUpdateError::Case::unsafePath)) << path;
        }
    }
    // A path that does not exist is a system error, which keeps it apart from an unsafe path.
    EXPECT_THROW(ManagerPackageCheck::verify(root.at("missing.pkg"), releaseFor(body), fakeTools), std::system_error);
}

TEST(ManagerPackageCheck, AMissingToolIsAStartFailureNotAPackageFailure) {
    TempRoot root;
    const std::string body = signedBody("Developer ID Installer: Orvanta Audio (K7QW2M9XZT)", true);
    std::string package = root.write("PKG.pkg", body);
    // Tools that are not there, whatever this machine has in /usr/sbin.
    const ManagerPackageCheck::Tools missing{root.at("no-such-pkgutil"), root.at("no-such-spctl")};
    // The package matches its release, so the check gets as far as starting a tool.
    EXPECT_THROW(ManagerPackageCheck::verify(package, releaseFor(body), missing), std::system_error);
    EXPECT_THROW(ManagerPackageCheck::command("/nonexistent/tool", {}), std::system_error);
}

// Output up to the limit is handed back; more is a package failure, and the
// excess is drained without being kept (the peak memory grows by far less
// than the 64 MiB row writes; how the draining works is the process
// runner's own test).
TEST(ManagerPackageCheckCommand, OutputLimit) {
    struct Case {
        std::uint64_t bytes;
        const char* status;
        bool accepted;
    };
    // The limit is 262143 bytes: that many are handed back and 262144 are refused. The last two
    // rows stay far below it and fail only for their nonzero exit status.
    const Case cases[] = {
        {0, "0", true},
        {262143, "0", true},
        {262144, "0", false},
        {300 * 1024, "0", false},
        {64ull << 20, "0", false},
        {10, "1", false},
        {10, "255", false},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.bytes) + " bytes, status " + c.status;
        // ru_maxrss is a peak that never falls, so the difference is the growth during this case.
        // RUSAGE_SELF leaves the tool's own memory out.
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        if (c.accepted) {
            auto output = ManagerPackageCheck::commandData(fake("emit"), {std::to_string(c.bytes), c.status});
            EXPECT_EQ(output.size(), c.bytes) << name;
        } else {
            expectPackageFailure(
                [&] { ManagerPackageCheck::commandData(fake("emit"), {std::to_string(c.bytes), c.status}); }, name);
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << name;  // KiB
    }
}

TEST(ManagerPackageCheckCommand, ASignalIsAFailure) {
    // A tool ended by a signal has no exit status of its own, and it counts as a package failure
    // like a nonzero one.
    expectPackageFailure([] { ManagerPackageCheck::command(fake("signal-self"), {"KILL"}); }, "killed");
    expectPackageFailure([] { ManagerPackageCheck::command(fake("signal-self"), {"SEGV"}); }, "crashed");
}

TEST(ManagerPackageCheckCommand, AStopWhileTheToolHangsIsACancellation) {
    TempRoot root;
    // The fake is given this path and the file's appearance shows that it runs.
    const std::string pids = root.at("pids");
    std::stop_source stop;
    // command() blocks while the tool hangs, so it runs on another thread. The future keeps its
    // exception until get() throws it again here.
    auto outcome = std::async(std::launch::async, [&] {
        ManagerPackageCheck::command(fake("hang"), {pids}, std::nullopt, stop.get_token());
    });
    // Stop once the tool has started and is waiting.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The time limit keeps a tool that never starts from holding the loop forever.
    while (!std::filesystem::exists(pids) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    try {
        outcome.get();
        FAIL() << "the hung tool was taken as a success";
    } catch (const PluginUpdateError& error) {
        EXPECT_EQ(error, PluginUpdateError(PluginUpdateError::Case::cancelled));
    }
}

TEST(ManagerPackageCheckCommand, JoinsStreamsAndRepairsText) {
    // The fake writes two x, then its third argument. The byte 0xFF cannot occur in UTF-8 and
    // becomes U+FFFD (EF BF BD), while C3 A1 is a valid "á" and stays as it is.
    EXPECT_EQ(ManagerPackageCheck::command(fake("emit"), {"2", "0", "\xff-\xc3\xa1"}), "xx\xEF\xBF\xBD-\xC3\xA1");
}

TEST(ManagerPackageCheckCommand, RunsInTheGivenWorkingFolder) {
    TempRoot root;
    std::string output = ManagerPackageCheck::command(fake("show-environment"), {}, root.path());
    // Only the first line of the output is the working folder, so the rest is cut off before
    // comparing.
    EXPECT_EQ(output.substr(0, output.find('\n')), root.path());
}

}  // namespace
