#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/AdministratorRunner.h"
#include "platform/FileSystemRoot.h"

// What one privileged organizer run came to: the mode's standard output, or
// the message the screens show.
struct ManagerOrganizerOutcome {
    bool succeeded = false;
    std::string text;

    bool operator==(const ManagerOrganizerOutcome&) const = default;
};

// Starts the application's own executable in its organizer command-line mode
// as root, after the codesign test of the installed bundle.
namespace ManagerOrganizerCommand {

// Longest error message passed on, in user-perceived characters.
inline constexpr std::size_t messageLimit = 1300;

// The codesign test, " && ", then the executable, the command flag and every
// argument, each as one single-quoted word.
std::string commandLine(const std::vector<std::string>& arguments,
                        const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

// The shell line and its AppleScript form.
platform::AdministratorCommand command(const std::vector<std::string>& arguments,
                                       const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

// Turns the runner's answer into the outcome: a command that could not be
// prepared, a cancelled prompt (whatever message came with it), an error
// message cut to its first 1300 characters, an error without a message, or a
// result without text each give their fixed message.
ManagerOrganizerOutcome outcome(const std::optional<platform::AdministratorReply>& reply);

// Runs the organizer mode as root with `arguments` after the command flag
// (["apply", token], ["backups"], ["restore", id, token]) and returns what it
// printed. Synchronous: returns once the prompt and the command are done.
// Throws InstalledPluginOrganizer::Issue with the outcome's message.
std::string run(const std::vector<std::string>& arguments);
std::string run(const std::vector<std::string>& arguments, platform::AdministratorRunner& runner,
                const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

}  // namespace ManagerOrganizerCommand
