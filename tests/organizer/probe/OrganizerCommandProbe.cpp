// The organizer's command-line mode in a process of its own, for the tests:
// the same entry as the application's, with the organizer pointed at the
// temporary root that this copy of the probe lies in, the fake signature
// tool and an empty process list.
#include <cstdio>
#include <string>
#include <vector>

#include "organizer/InstalledPluginOrganizer.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    auto context = InstalledPluginOrganizer::CommandContext::production();
    const std::string base = std::string(ORVANTA_TEST_ROOT_BASE) + "/";
    const std::string executable = context.executable.value_or("");
    if (executable.rfind(base, 0) != 0) {
        std::fputs("the probe runs only from inside a test root\n", stderr);
        return 2;
    }
    context.configuration.root = platform::FileSystemRoot(executable.substr(0, executable.find('/', base.size())));
    context.configuration.codesign = std::string(ORVANTA_FAKES_DIR) + "/codesign";
    context.configuration.checkHosts = [] { InstalledPluginOrganizer::checkAudioProcesses(std::string(ORVANTA_FAKES_DIR) + "/ps"); };
    return InstalledPluginOrganizer::runCommand(arguments, context);
}
