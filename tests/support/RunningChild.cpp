/*
 * Starts a child with its standard output on a pipe, hands that output out line by line and ends
 * the child by signal. Bytes pass from the pipe through buffered_ to the caller of readLine(). A
 * positive child_ means a child not yet waited for; kill() resets it, so a second call or the
 * destructor does not signal a process id that may have been reused.
 */
#include "support/RunningChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace test_support {

RunningChild::RunningChild(const std::string& path, const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    std::vector<std::string> all = {path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change until posix_spawn has
    // returned.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The error is the return value, not errno. The parent's write end is closed afterwards, or
    // the pipe would never report the end of the output.
    int error = ::posix_spawn(&child_, path.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        throw std::system_error(error, std::generic_category(), path);
    }
    output_ = pipe[0];
}

RunningChild::~RunningChild() {
    if (child_ > 0) kill(SIGKILL);
    if (output_ >= 0) ::close(output_);
}

std::optional<std::string> RunningChild::readLine(std::chrono::seconds bound) {
    // One deadline for the whole call, so output that trickles in without a line break does not
    // extend it.
    const auto limit = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The buffer is searched before polling, as one read may bring several lines: after
        // "a\nb\n" the next call returns "b" without reading.
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{output_, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t got = ::read(output_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool RunningChild::kill(int signal) {
    if (child_ <= 0) return false;
    ::kill(child_, signal);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    // False when the child had already exited or another signal ended it.
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace test_support
