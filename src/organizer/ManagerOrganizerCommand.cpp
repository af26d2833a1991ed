#include "organizer/ManagerOrganizerCommand.h"

#include "organizer/ManagerUninstallCommand.h"
#include "platform/Unicode.h"

namespace ManagerOrganizerCommand {
namespace {

constexpr char installedManager[] = "/Applications/Orvanta Manager.app";
constexpr char managerExecutable[] = "/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager";
constexpr char managerRequirement[] =
    "=identifier \"com.orvanta.manager\" and anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\"";
constexpr char commandFlag[] = "--organize-installed-plugins";

ManagerOrganizerOutcome failure(std::string message) { return {false, std::move(message)}; }

}  // namespace

std::string commandLine(const std::vector<std::string>& arguments, const platform::FileSystemRoot& root) {
    using ManagerUninstallCommand::shellQuote;
    std::string line = ManagerUninstallCommand::codesignTest(managerRequirement, installedManager, root) + " && " +
                       shellQuote(root.resolve(managerExecutable)) + " " + shellQuote(commandFlag);
    for (const auto& argument : arguments) line += " " + shellQuote(argument);
    return line;
}

platform::AdministratorCommand command(const std::vector<std::string>& arguments,
                                       const platform::FileSystemRoot& root) {
    std::string line = commandLine(arguments, root);
    return {ManagerUninstallCommand::administratorScript(line), line};
}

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

}  // namespace ManagerOrganizerCommand
