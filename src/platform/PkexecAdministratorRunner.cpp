/*
 * Runs one shell line through pkexec and turns its exit status and two captured streams into a
 * reply. The run makes the pipes, spawns the child, closes the parent's write ends, drains both
 * streams to their ends and only then waits for the child. That order matters: waiting first could
 * block for ever on a child stuck writing to a full pipe. An empty result means the run could not
 * be set up or waited for, while a failure after that comes back as a reply carrying an error.
 */
#include "platform/PkexecAdministratorRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr int pkexecDismissed = 126;

// Owns one file descriptor, with -1 for none, so every early return closes the pipe ends made so
// far. Copying is disabled because two owners would close the same number twice.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor before taking the new one. Called without an argument it closes
    // early and leaves -1, so the destructor does nothing more.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// One captured pipe: `open` turns false at its end or on a read error, and `overflow` records that
// bytes were dropped.
struct Stream {
    Descriptor read;
    std::string kept;
    bool overflow = false;
    bool open = true;
};

bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

std::string withoutOneLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Reads both pipes to their ends, keeping at most `limit` bytes of each.
void drain(std::array<Stream*, 2> streams, std::size_t limit) {
    std::vector<char> buffer(64 * 1024);
    while (streams[0]->open || streams[1]->open) {
        std::array<pollfd, 2> polls{};
        nfds_t count = 0;
        // Finished streams are left out of the poll, so slot numbers shift: once standard output
        // has ended, slot 0 is standard error. This array maps each slot back to its stream.
        std::array<Stream*, 2> polled{};
        for (Stream* s : streams) {
            if (!s->open) continue;
            polls[count] = pollfd{s->read.get(), POLLIN, 0};
            polled[count++] = s;
        }
        // No timeout, because the user may take any length of time to answer the prompt.
        int ready = ::poll(polls.data(), count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            for (Stream* s : streams) s->open = false;
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP,
            // and the read then returns 0 and marks the end.
            if (polls[i].revents == 0) continue;
            Stream* s = polled[i];
            ssize_t n = ::read(s->read.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                s->open = false;
                continue;
            }
            // With a limit of 10 and 8 bytes kept, a read of 5 leaves room for 2: two are appended
            // and the overflow is marked. Reading goes on past the limit so that the child never
            // blocks on a full pipe. The inner min keeps the unsigned subtraction from wrapping.
            std::size_t room = limit - std::min(limit, s->kept.size());
            std::size_t take = std::min(room, static_cast<std::size_t>(n));
            s->kept.append(buffer.data(), take);
            if (take < static_cast<std::size_t>(n)) s->overflow = true;
        }
    }
}

}  // namespace

PkexecAdministratorRunner::PkexecAdministratorRunner(std::string pkexec, std::size_t limit)
    : pkexec_(std::move(pkexec)), limit_(limit) {}

std::string PkexecAdministratorRunner::wrappedLine(const std::string& line) {
    // The line goes on lines of its own so that nothing it ends with can
    // swallow the closing parenthesis.
    return "(\n" + line + "\n) </dev/null\nstatus=$?\ncase $status in 126|127) exit 125 ;; esac\nexit $status\n";
}

std::optional<AdministratorReply> PkexecAdministratorRunner::run(const AdministratorCommand& command) {
    Stream out;
    Stream err;
    Descriptor outWrite;
    Descriptor errWrite;
    if (!makePipe(out.read, outWrite) || !makePipe(err.read, errWrite)) return std::nullopt;

    std::vector<std::string> arguments = {pkexec_, "/bin/sh", "-c", wrappedLine(command.shellLine)};
    std::vector<char*> argv;
    // These pointers refer to the strings' own storage, so `arguments` must stay alive and
    // unchanged until the spawn. The same holds for `environment` below.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // pkexec builds the root command's environment itself; ours only has to
    // find nothing surprising.
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child performs the actions in the order they were added. The copies on 1 and 2 lose
    // close-on-exec and survive the exec; closing from 3 upwards has to come after them, since it
    // takes the original pipe ends away.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    // A descriptor someone left inheritable must not reach a root process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise carry over from this process into the child.
    // Neither setting takes effect without its flag below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    int spawned = posix_spawn(&child, pkexec_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // A pipe ends only when every write end is closed; with ours still open the drain would never
    // return.
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0) return std::nullopt;

    drain({&out, &err}, limit_);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }

    AdministratorReply reply;
    std::optional<std::string> message;
    if (!err.kept.empty()) message = withoutOneLineFeed(err.kept);
    // Standard error holding just a line feed counts as no message.
    if (message && message->empty()) message.reset();
    // Text is returned only for a normal exit with status 0 and complete standard output.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.overflow) {
        reply.text = withoutOneLineFeed(std::move(out.kept));
        return reply;
    }
    AdministratorReply::Error error;
    if (out.overflow) {
        // Output cut short is no result, whatever the status said.
        error.message = message;
    } else if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        error.number = code == pkexecDismissed ? administratorCancelledNumber : code;
        // A dismissed prompt is reported by its number alone, without pkexec's own text.
        if (code != pkexecDismissed) error.message = message;
    } else {
        // Ended by a signal, so there is no exit code to store as the number.
        error.message = message;
    }
    reply.error = error;
    return reply;
}

}  // namespace platform
