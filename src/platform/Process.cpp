#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>

#include "platform/Descriptor.h"

namespace platform {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec on both ends: a child started by another thread at the
        // same moment must not inherit our write end, or we would never see
        // the end of the output.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() {
        int error = ::posix_spawn_file_actions_init(&actions);
        if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_init");
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    void check(int error, const char* what) {
        if (error != 0) throw std::system_error(error, std::generic_category(), what);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct Attributes {
    posix_spawnattr_t attributes;
    Attributes() {
        int error = ::posix_spawnattr_init(&attributes);
        if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawnattr_init");
    }
    ~Attributes() { ::posix_spawnattr_destroy(&attributes); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Wakes a poll when the caller asks to stop.
struct StopSignal {
    int fd;
    explicit StopSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~StopSignal() { ::close(fd); }
    void raise() const {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
};

// True once the child has exited; it is not reaped, so its process id keeps
// naming its group until we have ended what it left there.
bool hasExited(pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitid");
    }
    return info.si_pid == child;
}

void keep(ProcessRun& run, const std::uint8_t* bytes, std::size_t size, std::size_t limit) {
    run.outputSize += size;
    if (run.output.size() < limit) {
        std::size_t room = std::min(size, limit - run.output.size());
        run.output.insert(run.output.end(), bytes, bytes + room);
    }
}

// Reads what is in the pipe now without waiting. Returns false at the end of
// the output. Throws std::system_error on a read failure.
bool readAvailable(int fd, ProcessRun& run, std::size_t limit, std::size_t most) {
    std::array<std::uint8_t, 65536> chunk;
    std::size_t taken = 0;
    while (taken < most) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        keep(run, chunk.data(), static_cast<std::size_t>(got), limit);
        taken += static_cast<std::size_t>(got);
    }
    return true;
}

// Collects the tool's output until it exits, the caller asks to stop or the
// deadline passes. Waiting for the end of the output alone is not enough: a
// background child can hold the pipe open long after the tool is gone.
void watch(pid_t child, int output, const ProcessOptions& options, ProcessRun& run) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options.deadline;
    StopSignal wake;
    std::stop_callback onStop(options.stop, [&wake] { wake.raise(); });
    if (::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");
    // A descriptor that becomes readable when the child exits; where the
    // kernel has none, the exit is looked for at short intervals instead.
    Descriptor exitWatch(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    const auto interval = exitWatch ? std::chrono::milliseconds(-1) : std::chrono::milliseconds(20);

    bool outputOpen = true;
    for (;;) {
        if (options.stop.stop_requested()) {
            run.stopped = true;
            return;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            return;
        }
        if (hasExited(child)) {
            // What the tool wrote before it exited is in the pipe already;
            // anything later comes from what it left behind, so take at
            // most one pipe's worth more.
            if (outputOpen) readAvailable(output, run, options.keep, 1 << 20);
            return;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        watched[count++] = {wake.fd, POLLIN, 0};
        if (exitWatch) watched[count++] = {exitWatch.get(), POLLIN, 0};
        if (outputOpen) watched[count++] = {output, POLLIN, 0};
        auto timeout = interval.count() < 0 ? left : std::min(left, interval);
        int ready = ::poll(watched.data(), count, static_cast<int>(std::min<std::int64_t>(timeout.count(), 60000)));
        if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
        if (outputOpen && ready > 0 && watched[count - 1].revents != 0)
            outputOpen = readAvailable(output, run, options.keep, 1 << 20);
    }
}

}  // namespace

std::vector<std::string> childEnvironment() {
    return {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"};
}

ProcessRun runProcess(const std::string& path, const std::vector<std::string>& arguments,
                      const ProcessOptions& options) {
    Pipe pipe;
    FileActions files;
    files.check(::posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                "posix_spawn_file_actions_addopen");
    // dup2 clears close-on-exec on the copies, so the child keeps exactly
    // these two descriptors of the pipe.
    files.check(::posix_spawn_file_actions_adddup2(&files.actions, pipe.write, STDOUT_FILENO),
                "posix_spawn_file_actions_adddup2");
    files.check(::posix_spawn_file_actions_adddup2(&files.actions, pipe.write, STDERR_FILENO),
                "posix_spawn_file_actions_adddup2");
    if (options.workingDirectory)
        files.check(::posix_spawn_file_actions_addchdir_np(&files.actions, options.workingDirectory->c_str()),
                    "posix_spawn_file_actions_addchdir_np");

    Attributes attributes;
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes.attributes, &none);
    // A group of its own, so that ending the tool also ends whatever it
    // started.
    ::posix_spawnattr_setpgroup(&attributes.attributes, 0);
    ::posix_spawnattr_setflags(&attributes.attributes,
                               POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(path);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = childEnvironment();
    auto argvPointers = pointers(argv);
    auto environmentPointers = pointers(environment);

    pid_t child = -1;
    int error = ::posix_spawn(&child, path.c_str(), &files.actions, &attributes.attributes, argvPointers.data(),
                              environmentPointers.data());
    if (error != 0) throw std::system_error(error, std::generic_category(), path);
    pipe.closeWrite();

    ProcessRun run;
    std::exception_ptr failure;
    try {
        watch(child, pipe.read, options, run);
    } catch (...) {
        failure = std::current_exception();
    }
    // The tool is a zombie now or is about to be killed; either way its
    // process id still names its group, so this reaches only what the tool
    // left behind (or the tool itself) and never a stranger.
    ::kill(-child, SIGKILL);
    pipe.closeRead();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (failure) std::rethrow_exception(failure);
    if (WIFEXITED(status)) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    } else {
        run.exited = false;
        run.status = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    return run;
}

}  // namespace platform
