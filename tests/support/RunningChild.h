#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// A child program that runs beside the test until the test ends it: the
// test reads its output line by line and may kill it at any moment, as a
// user or the system kills a window. Standard input is /dev/null, standard
// error is the test's own. A child still running when the object goes is
// killed and waited for.
//
//   RunningChild child(PROBE, {"argument"});
//   std::optional<std::string> line = child.readLine();
//   child.kill(SIGKILL);   // true: it ended by that signal
class RunningChild {
public:
    RunningChild(const std::string& path, const std::vector<std::string>& arguments);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // The next line of standard output without its line break; nothing when
    // the child closed it or none came within `bound`.
    std::optional<std::string> readLine(std::chrono::seconds bound = std::chrono::seconds(60));
    // Sends `signal` and waits for the child to end; true when that signal
    // ended it.
    bool kill(int signal);

private:
    pid_t child_ = -1;
    int output_ = -1;
    std::string buffered_;
};

}  // namespace test_support
