/*
 * Runs a program to its end and collects what it writes. The parent makes the pipes and forks; the
 * child sets up its descriptors, drops its rights if asked and starts the program, while the
 * parent reads until both pipes end and then reaps it. A child that fails before the program
 * starts exits with 121, 122 or 123, which the caller sees as an ordinary status.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace test_support {

ChildRun runChild(const std::string& path, const std::vector<std::string>& arguments, std::optional<uid_t> user,
                  std::optional<gid_t> group, const std::optional<std::string>& outputTo) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes at 0, 1 and 2 do
    // not inherit the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    std::vector<std::string> argumentsCopy = {path};
    argumentsCopy.insert(argumentsCopy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argumentsCopy, which must not change from here on.
    for (auto& a : argumentsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};

    pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int output = outputTo ? ::open(outputTo->c_str(), O_WRONLY | O_CLOEXEC) : out[1];
        if (in < 0 || output < 0 || ::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(err[1], 2) < 0)
            ::_exit(121);
        if (user) {
            // Groups go first: after setuid the child no longer has the right to change them.
            gid_t g = group.value_or(static_cast<gid_t>(*user));
            if (::setgroups(0, nullptr) != 0 || ::setgid(g) != 0 || ::setuid(*user) != 0) ::_exit(122);
        }
        ::execve(path.c_str(), argv.data(), envp);
        ::_exit(123);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildRun run;
    std::array<pollfd, 2> polls = {pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&run.output, &run.errors};
    int open = 2;
    char buffer[65536];
    // Both pipes are read together, since a child blocked on a full one would never end the other.
    while (open > 0) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(polls[i].fd);
                // poll skips negative descriptors and reports no events for them.
                polls[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& p : polls)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace test_support
