#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
    // The child's working folder; the caller's when absent.
    std::optional<std::string> workingDirectory;
    // At most this many output bytes are kept in memory. The pipe is still
    // drained to its end, so a tool that writes without end neither blocks on
    // a full pipe nor exhausts our memory.
    std::size_t keep = 262144;
    // Asking this to stop ends the tool and everything it started in its
    // process group at once; the run reports `stopped`.
    std::stop_token stop{};
    // A tool still running after this long is ended the same way and the run
    // reports `timedOut`. Generous: it is there so that a hung tool cannot
    // keep its caller busy for ever, not to hurry a slow one.
    std::chrono::milliseconds deadline = std::chrono::minutes(10);
};

struct ProcessRun {
    // What the child wrote to standard output and standard error, interleaved
    // as written, cut after `ProcessOptions::keep` bytes.
    std::vector<std::uint8_t> output;
    // Every byte the child wrote, kept or not.
    std::uint64_t outputSize = 0;
    // False when the child was ended by a signal.
    bool exited = false;
    // The exit status, or the number of the signal that ended the child.
    int status = 0;
    // We ended the tool: its caller asked to stop, or its deadline passed.
    bool stopped = false;
    bool timedOut = false;

    bool succeeded() const { return exited && status == 0 && !stopped && !timedOut; }
};

// The fixed environment every child tool gets. Nothing is inherited, so no
// option variable (ZIP, UNZIP, ZIPOPT, LD_PRELOAD, ...) of whoever started us
// can change what a tool does, which matters most when we run as root.
std::vector<std::string> childEnvironment();

// Starts the executable at the absolute `path` with posix_spawn and an
// argument vector (never a shell; argv[0] is the path), in a process group of
// its own, with one close-on-exec pipe as both standard output and standard
// error, standard input from /dev/null, default signal dispositions and an
// empty signal mask. Reads the pipe until the tool exits, then ends whatever
// the tool left running in its group (a background child still holding the
// pipe open cannot keep us waiting) and reaps the tool. A stop request or the
// deadline ends the whole group at once. A start failure throws
// std::system_error carrying the spawn's error number.
ProcessRun runProcess(const std::string& path, const std::vector<std::string>& arguments,
                      const ProcessOptions& options = {});

}  // namespace platform
