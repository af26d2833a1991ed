/*
 * Builds the shell line that runs the organizer mode, hands it to an administrator runner and
 * reduces the reply to a success flag and a text. The two-argument run() chains the steps:
 * command() wraps the line from commandLine(), the runner executes it, and outcome() reads the
 * reply. A failed outcome leaves run() as an exception carrying the text to show, so callers get a
 * returned string only on success.
 */
#include "organizer/ManagerOrganizerCommand.h"

#include "organizer/InstalledManager.h"
#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/ManagerUninstallCommand.h"
#include "platform/PkexecAdministratorRunner.h"
#include "platform/Unicode.h"

namespace ManagerOrganizerCommand {
namespace {

using Organizer = InstalledPluginOrganizer;

ManagerOrganizerOutcome failure(std::string message) { return {false, std::move(message)}; }

}  // namespace

std::string commandLine(const std::vector<std::string>& arguments, const platform::FileSystemRoot& root) {
    using ManagerUninstallCommand::shellQuote;
    // The && makes the shell start the executable only when the codesign test exits with success.
    std::string line = ManagerUninstallCommand::codesignTest(InstalledManager::ownTestRequirement(),
                                                              Organizer::installedManager, root) +
                       " && " + shellQuote(root.resolve(Organizer::managerExecutable)) + " " +
                       shellQuote(Organizer::commandFlag);
    for (const auto& argument : arguments) line += " " + shellQuote(argument);
    return line;
}

platform::AdministratorCommand command(const std::vector<std::string>& arguments,
                                       const platform::FileSystemRoot& root) {
    std::string line = commandLine(arguments, root);
    return {ManagerUninstallCommand::administratorScript(line), line};
}

// The checks go from no reply, to error, to missing text, so output is taken as a result only when
// no error came with it.
ManagerOrganizerOutcome outcome(const std::optional<platform::AdministratorReply>& reply) {
    if (!reply) return failure("Não foi possível preparar a operação.");
    if (reply->error) {
        if (reply->error->number == platform::administratorCancelledNumber) return failure("Autorização cancelada.");
        if (!reply->error->message) return failure("Não foi possível concluir a operação.");
        return failure(platform::Unicode::prefix(*reply->error->message, messageLimit));
    }
    if (!reply->text) return failure("Não foi possível confirmar o resultado.");
    return {true, *reply->text};
}

std::string run(const std::vector<std::string>& arguments) {
    // A local runner is enough, because the call below returns only after the command is done.
    platform::PkexecAdministratorRunner runner;
    return run(arguments, runner);
}

std::string run(const std::vector<std::string>& arguments, platform::AdministratorRunner& runner,
                const platform::FileSystemRoot& root) {
    ManagerOrganizerOutcome result = outcome(runner.run(command(arguments, root)));
    if (!result.succeeded) throw InstalledPluginOrganizer::Issue(result.text);
    return result.text;
}

}  // namespace ManagerOrganizerCommand
