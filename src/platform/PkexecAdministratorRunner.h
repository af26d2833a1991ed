#pragma once
#include <cstddef>
#include <string>

#include "platform/AdministratorRunner.h"

namespace platform {

// Runs the shell line as root through polkit: `pkexec /bin/sh -c LINE`,
// started with posix_spawn and an argument vector (no shell of ours in
// between), standard input from /dev/null, standard output and standard
// error on separate close-on-exec pipes.
//
// pkexec ends with 126 when the user dismisses its prompt and with 127 when
// it refuses or cannot ask. A shell reports a missing command with the same
// 127 (and an unrunnable one with 126), so the line runs inside a wrapper
// that turns the command's own 126 and 127 into 125: a 126 or 127 that
// reaches us can then only be pkexec's.
//
// Outcomes: 0 gives the standard output as text; pkexec's 126 gives the
// cancelled error number; every other status an error numbered with it and
// carrying the standard error text (none when empty). One trailing line feed
// is removed from both texts. Output beyond `limit` bytes per stream is
// drained but not kept, and fails the run.
class PkexecAdministratorRunner : public AdministratorRunner {
public:
    explicit PkexecAdministratorRunner(std::string pkexec = "/usr/bin/pkexec", std::size_t limit = 16u << 20);

    std::optional<AdministratorReply> run(const AdministratorCommand& command) override;

    // The line pkexec's shell runs: `line` in a subshell, its status kept
    // apart from pkexec's own.
    static std::string wrappedLine(const std::string& line);

private:
    std::string pkexec_;
    std::size_t limit_;
};

}  // namespace platform
