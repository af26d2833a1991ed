#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// One shell command line to be run as root after the system's own
// authorization prompt. Both forms are composed by the caller: macOS runs the
// AppleScript source ("do shell script ... with administrator privileges"),
// Linux runs the shell line.
struct AdministratorCommand {
    std::string script;
    std::string shellLine;
};

// What the run reports, in the shape of the scripting bridge's answer: an
// error (with its number and message, either of which may be missing) or a
// result whose text value is what the command wrote to standard output.
struct AdministratorReply {
    struct Error {
        std::optional<std::int64_t> number;
        std::optional<std::string> message;
    };
    std::optional<Error> error;
    std::optional<std::string> text;
};

// The error number of a dismissed authorization prompt.
inline constexpr std::int64_t administratorCancelledNumber = -128;

// The seam through which every privileged command runs.
class AdministratorRunner {
public:
    virtual ~AdministratorRunner() = default;
    // Runs the command synchronously. Nothing when the command could not even
    // be prepared (no script object, the runner could not start).
    virtual std::optional<AdministratorReply> run(const AdministratorCommand& command) = 0;
};

}  // namespace platform
