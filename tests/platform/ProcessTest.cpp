/*
 * Starts small fake tools with runProcess and checks what the returned run says about output, exit
 * status, signals and early ends. Tools that hang or leave children go through runBounded, which
 * makes the call on another thread and kills the tool's processes if it does not come back. Those
 * tools write their process ids to a file named by their argument, and that file is the test's
 * only way to find them. Whether a process has gone is polled with waitFor, because it may vanish
 * a moment after the run returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"

namespace {

using platform::runProcess;
using test_support::fake;

std::string text(const platform::ProcessRun& run) { return std::string(run.output.begin(), run.output.end()); }

TEST(Process, JoinsBothStreamsAndReportsTheStatus) {
    // The arguments are a count of x, the exit status and a closing text. Three x and the four
    // letters of "oops" make the 7 bytes counted below; the status happens to be 7 too.
    auto run = runProcess(fake("emit"), {"3", "7", "oops"});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 7);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(text(run), "xxxoops");
    EXPECT_EQ(run.outputSize, 7u);
}

TEST(Process, ArgumentsReachTheToolUnchangedAndTheEnvironmentIsFixed) {
    test_support::TempRoot root;
    // A shell on the way would split this text at its spaces, end the command at the semicolon and
    // run `$(id)`. It has to arrive byte for byte as one argument.
    std::string hostile = "a b'; rm -rf / #$(id)\"\\";
    ::setenv("UNZIP", "-o", 1);
    ::setenv("ZIPOPT", "-r", 1);
    // Both variables are set in the test's own environment while the tool starts, so an inherited
    // environment would show them. They are removed before the first assertion, which may leave
    // the function early.
    auto run = runProcess(fake("show-environment"), {hostile, ""}, {.workingDirectory = root.path()});
    ::unsetenv("UNZIP");
    ::unsetenv("ZIPOPT");
    ASSERT_TRUE(run.succeeded()) << text(run);
    std::string output = text(run);
    EXPECT_EQ(output.substr(0, output.find('\n')), root.path());
    EXPECT_NE(output.find("arg=" + hostile + "\n"), std::string::npos) << output;
    // The empty second argument has to arrive as an argument and not be dropped.
    EXPECT_NE(output.find("arg=\n"), std::string::npos);
    EXPECT_EQ(output.find("UNZIP"), std::string::npos) << output;
    EXPECT_EQ(output.find("ZIPOPT"), std::string::npos) << output;
    EXPECT_NE(output.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos);
}

TEST(Process, ASignalCountsAsFailure) {
    auto run = runProcess(fake("signal-self"), {"TERM"});
    EXPECT_FALSE(run.exited);
    // When `exited` is false, `status` holds the signal's number and not an exit code. Output
    // written before the signal is still kept.
    EXPECT_EQ(run.status, SIGTERM);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(text(run), "about to stop\n");
}

TEST(Process, AMissingToolIsAStartFailure) {
    try {
        runProcess("/nonexistent/tool", {});
        FAIL() << "started a missing tool";
    } catch (const std::system_error& error) {
        // The failure to start is thrown by the call itself with the system's error code, so it
        // cannot be mistaken for a tool that ran and ended with a bad status.
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(Process, AMissingWorkingFolderIsAStartFailure) {
    EXPECT_THROW(runProcess(fake("emit"), {"1", "0"}, {.workingDirectory = "/nonexistent/folder"}),
                 std::system_error);
}

TEST(Process, DrainsEndlessOutputButKeepsOnlyTheLimit) {
    // ru_maxrss is a peak that does not fall again, so two readings show only how far this run
    // pushed it up.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    constexpr std::uint64_t gibibyte = 1024ull * 1024 * 1024;
    auto run = runProcess(fake("emit"), {std::to_string(gibibyte), "0"}, {.workingDirectory = std::nullopt, .keep = 1000});
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Success shows that the tool could write its whole gibibyte and end normally: output past the
    // first 1000 bytes is read, counted and dropped, not cut off by closing the pipe.
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.outputSize, gibibyte);
    EXPECT_EQ(run.output.size(), 1000u);
    // The peak resident size (KiB) grows by far less than what was read.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// The process ids a fake tool wrote, one a line, once the file exists.
std::vector<pid_t> processIds(const std::string& file) {
    // A file that is absent or still empty gives an empty list, not an error, so callers can poll
    // while the tool is starting.
    std::ifstream in(file);
    std::vector<pid_t> ids;
    for (pid_t id = 0; in >> id;) ids.push_back(id);
    return ids;
}

// Running, as opposed to gone or a zombie waiting to be reaped.
bool running(pid_t id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The name in parentheses may itself hold spaces and brackets, so the last `)` is the one to
    // find. In "42 (a) b) S 1" the state is the S two places after it.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// Gives up after 60 seconds. The steady clock keeps that bound true even if the system time is
// changed meanwhile.
bool waitFor(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the tool on another thread; if it has not returned within a bound,
// ends the processes named in `pidFile` so the test fails instead of hanging.
platform::ProcessRun runBounded(const std::string& tool, const std::string& pidFile, platform::ProcessOptions options,
                                std::stop_source* stop = nullptr) {
    auto outcome = std::async(std::launch::async, [&] { return runProcess(tool, {pidFile}, options); });
    if (stop != nullptr) {
        // The stop is held back until both process ids are in the file; sooner, it could end the
        // tool before its child exists and prove nothing about the child.
        EXPECT_TRUE(waitFor([&] { return processIds(pidFile).size() == 2; }));
        stop->request_stop();
    }
    if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the run did not end";
        for (pid_t id : processIds(pidFile)) ::kill(id, SIGKILL);
    }
    // Waits for the other thread, which uses this function's arguments by reference, and rethrows
    // what runProcess threw. Without the kill above, a run that never ends would block here for
    // good.
    return outcome.get();
}

TEST(Process, ABackgroundChildHoldingTheOutputDoesNotKeepUsWaiting) {
    test_support::TempRoot root;
    const std::string pidFile = root.at("pids");
    auto run = runBounded(fake("leave-child"), pidFile, {});
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(text(run), "done\n");
    // What the tool left behind in its group is ended with it.
    auto ids = processIds(pidFile);
    // Exactly one id is expected, and the assertion also guards the `ids[0]` below.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return !running(ids[0]); }));
}

TEST(Process, StopEndsTheToolAndEverythingItStarted) {
    test_support::TempRoot root;
    const std::string pidFile = root.at("pids");
    std::stop_source stop;
    platform::ProcessOptions options;
    options.stop = stop.get_token();
    auto run = runBounded(fake("hang"), pidFile, options, &stop);
    EXPECT_TRUE(run.stopped);
    // `stopped` and `timedOut` tell the two early ends apart; the deadline test below expects them
    // the other way round.
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.succeeded());
    for (pid_t id : processIds(pidFile)) EXPECT_TRUE(waitFor([&] { return !running(id); })) << id;
}

TEST(Process, AHungToolFailsAtItsDeadline) {
    test_support::TempRoot root;
    const std::string pidFile = root.at("pids");
    platform::ProcessOptions options;
    // 300 ms lies far below the 60 seconds of runBounded, so the run's own deadline is what ends
    // the tool.
    options.deadline = std::chrono::milliseconds(300);
    auto run = runBounded(fake("hang"), pidFile, options);
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.stopped);
    EXPECT_FALSE(run.succeeded());
    for (pid_t id : processIds(pidFile)) EXPECT_TRUE(waitFor([&] { return !running(id); })) << id;
}

TEST(Process, AStopAlreadyRequestedEndsTheToolAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    platform::ProcessOptions options;
    options.stop = stop.get_token();
    // Left alone, this tool would write one byte and exit with 0, so the failure can come only
    // from the earlier request.
    auto run = runProcess(fake("emit"), {"1", "0"}, options);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.succeeded());
}

}  // namespace
