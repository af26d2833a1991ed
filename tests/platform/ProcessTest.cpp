#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <system_error>

#include "platform/Process.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"

namespace {

using platform::runProcess;
using test_support::fake;

std::string text(const platform::ProcessRun& run) { return std::string(run.output.begin(), run.output.end()); }

TEST(Process, JoinsBothStreamsAndReportsTheStatus) {
    auto run = runProcess(fake("emit"), {"3", "7", "oops"});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 7);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(text(run), "xxxoops");
    EXPECT_EQ(run.outputSize, 7u);
}

TEST(Process, ArgumentsReachTheToolUnchangedAndTheEnvironmentIsFixed) {
    test_support::TempRoot root;
    std::string hostile = "a b'; rm -rf / #$(id)\"\\";
    ::setenv("UNZIP", "-o", 1);
    ::setenv("ZIPOPT", "-r", 1);
    auto run = runProcess(fake("show-environment"), {hostile, ""}, {.workingDirectory = root.path()});
    ::unsetenv("UNZIP");
    ::unsetenv("ZIPOPT");
    ASSERT_TRUE(run.succeeded()) << text(run);
    std::string output = text(run);
    EXPECT_EQ(output.substr(0, output.find('\n')), root.path());
    EXPECT_NE(output.find("arg=" + hostile + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("arg=\n"), std::string::npos);
    EXPECT_EQ(output.find("UNZIP"), std::string::npos) << output;
    EXPECT_EQ(output.find("ZIPOPT"), std::string::npos) << output;
    EXPECT_NE(output.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos);
}

TEST(Process, ASignalCountsAsFailure) {
    auto run = runProcess(fake("signal-self"), {"TERM"});
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.status, SIGTERM);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(text(run), "about to stop\n");
}

TEST(Process, AMissingToolIsAStartFailure) {
    try {
        runProcess("/nonexistent/tool", {});
        FAIL() << "started a missing tool";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(Process, AMissingWorkingFolderIsAStartFailure) {
    EXPECT_THROW(runProcess(fake("emit"), {"1", "0"}, {.workingDirectory = "/nonexistent/folder"}),
                 std::system_error);
}

TEST(Process, DrainsEndlessOutputButKeepsOnlyTheLimit) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    constexpr std::uint64_t gibibyte = 1024ull * 1024 * 1024;
    auto run = runProcess(fake("emit"), {std::to_string(gibibyte), "0"}, {.workingDirectory = std::nullopt, .keep = 1000});
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.outputSize, gibibyte);
    EXPECT_EQ(run.output.size(), 1000u);
    // The peak resident size (KiB) grows by far less than what was read.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

}  // namespace
