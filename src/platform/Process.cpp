#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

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
    ::posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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
    std::array<std::uint8_t, 65536> chunk;
    int readError = 0;
    for (;;) {
        ssize_t got = ::read(pipe.read, chunk.data(), chunk.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            readError = errno;
            break;
        }
        auto size = static_cast<std::size_t>(got);
        run.outputSize += size;
        if (run.output.size() < options.keep) {
            std::size_t room = std::min(size, options.keep - run.output.size());
            run.output.insert(run.output.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(room));
        }
    }
    pipe.closeRead();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (readError != 0) throw std::system_error(readError, std::generic_category(), path);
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
