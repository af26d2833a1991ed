/*
 * Turns a command line into one call on the organizer and an exit status: 0 with the result on the
 * output stream, 1 with a message on the error stream. The third argument picks the operation. A
 * preview is served only to a caller that is not root, while apply, backups and restore need root
 * and come after the checks on the running bundle, the executable's path and mode, and the
 * signature. Refusals and failures alike travel as exceptions to the handlers at the end of
 * runCommand.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>

#include "organizer/InstalledManager.h"
#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/OrganizerFailureText.h"
#include "platform/Bundle.h"
#include "platform/Unicode.h"
#include "updates/ManagerPackageCheck.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

constexpr char invalidCommand[] = "Comando de organização inválido.";
constexpr char cannotComplete[] = "Não foi possível concluir a operação.";
// Exactly 64 lowercase hexadecimal digits, the length of a SHA-256 digest such as source() makes
// for a backup's token. An uppercase digit does not match.
constexpr char tokenPattern[] = "^[0-9a-f]{64}$";

// A root process must not take its file modes or its tools' behaviour from
// whoever started it: the umask decides the modes of what ditto/zip extract
// during a restore, and inherited variables (ZIPOPT, UNZIP, LD_PRELOAD,
// PATH, ...) would steer the tools it starts.
void prepareProcess() {
    ::umask(022);
    ::clearenv();
    ::setenv("PATH", "/usr/bin:/bin:/usr/sbin:/sbin", 1);
}

void write(std::FILE* stream, std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "standard output");
    // fwrite may only fill the buffer, so a full disk or a closed pipe can first show here;
    // without the flush the command could return 0 for output that never arrived. EIO stands in
    // when errno is 0, a code that would read as success.
    if (std::fflush(stream) != 0) throw std::system_error(errno ? errno : EIO, std::generic_category(), "standard output");
}

void print(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line += '\n';
    write(stream, line);
}

// A path that cannot be found becomes an empty optional instead of an exception, because
// production() runs before runCommand's try block. An empty optional never equals a path, so a
// root command is then refused, while a preview does not look at either path.
std::optional<std::string> attempt(std::string (*find)()) {
    try {
        return find();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

InstalledPluginOrganizer::CommandContext InstalledPluginOrganizer::CommandContext::production() {
    CommandContext context;
    context.bundle = attempt([] { return platform::Bundle::main().path(); });
    context.executable = attempt([] { return platform::executablePath(); });
    return context;
}

int InstalledPluginOrganizer::runCommand(const std::vector<std::string>& arguments) {
    return runCommand(arguments, CommandContext::production());
}

int InstalledPluginOrganizer::runCommand(const std::vector<std::string>& arguments, const CommandContext& context) {
    // This comes before the organizer is built, so that no tool started below inherits the
    // caller's umask or variables.
    prepareProcess();
    try {
        InstalledPluginOrganizer organizer(context.configuration);
        const auto& root = organizer.configuration().root;
        const bool asRoot = ::geteuid() == 0;

        // Root asking for a preview does not enter here: it goes through the checks below and ends
        // in the last throw. The JSON goes out as it is, without the line feed that print adds.
        if (arguments.size() == 3 && arguments[2] == "preview" && !asRoot) {
            write(context.output, organizer.preview().json());
            return 0;
        }
        if (arguments.size() < 3 || !asRoot) throw Issue(invalidCommand);

        // Root runs only the installed application, and only when nobody but
        // root can have changed it: every folder on the way, the executable
        // itself, and its signature.
        if (context.bundle != root.resolve(installedManager)) throw Issue(invalidCommand);
        if (!context.executable || *context.executable != root.resolve(managerExecutable))
            throw Issue(invalidCommand);
        const std::string executableFolder = std::string(installedManager) + "/Contents/MacOS";
        organizer.checkedDirectory(executableFolder, false, false);
        const Issue reinstall("Instale o Manager pelo instalador oficial.");
        auto info = organizer.fileInfo(std::string(managerExecutable));
        // Write permission for group or others is refused: mode 0755 leaves 0 under the mask 022,
        // while 0775 leaves 020.
        if (!info || info->st_uid != 0 || (info->st_mode & 022) != 0) throw reinstall;
        try {
            PluginUpdateFiles::regular(root.resolve(managerExecutable));
            ManagerPackageCheck::command(organizer.configuration().codesign,
                                         {"--verify", "--deep", "--strict", "--test-requirement",
                                          InstalledManager::ownTestRequirement(), root.resolve(installedManager)});
        } catch (const std::exception&) {
            // Not the executable, or not signed, as the official installer
            // leaves it.
            throw reinstall;
        }

        // A wrong count or a malformed token enters no branch and ends in the same refusal as an
        // unknown word. For example, restore with an id but no token has four arguments, not five.
        const std::string& subcommand = arguments[2];
        if (subcommand == "apply" && arguments.size() == 4 &&
            PluginUpdateVerifier::matches(arguments[3], tokenPattern)) {
            int count = organizer.apply(arguments[3]);
            print(context.output, "Organização concluída. Contêineres processados: " + std::to_string(count) +
                                      ". Reabra sua DAW para atualizar a lista.");
            return 0;
        }
        if (subcommand == "backups" && arguments.size() == 3) {
            std::string json = OrganizerBackup::json(organizer.listBackups());
            // Checked before anything is printed, so a bad list gives an error and no partial
            // output.
            if (!platform::Unicode::validUTF8(json)) throw Issue("Lista de backups inválida.");
            print(context.output, json);
            return 0;
        }
        if (subcommand == "restore" && arguments.size() == 5 &&
            PluginUpdateVerifier::matches(arguments[4], tokenPattern)) {
            print(context.output, organizer.restoreBackup(arguments[3], arguments[4]));
            return 0;
        }
        throw Issue(invalidCommand);
    } catch (const Issue& issue) {
        // An Issue already carries its wording for the user and is shown unchanged; other
        // exceptions get the general sentence first.
        std::fprintf(context.errors, "%s\n", issue.message().c_str());
    } catch (const std::exception& error) {
        const std::string message = OrganizerFailureText::withDetail(cannotComplete, error);
        std::fprintf(context.errors, "%s\n", message.c_str());
    } catch (...) {
        std::fprintf(context.errors, "%s\n", cannotComplete);
    }
    std::fflush(context.errors);
    return 1;
}
