/*
 * Hands the process arguments to the routing code together with two callbacks, one for the
 * organizer mode and one for the window; run calls at most one of them, and the status it returns
 * ends the process.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "organizer/InstalledPluginOrganizer.h"
#include "window/OrvantaManagerApp.h"
#include "window/OrvantaManagerEntry.h"

int OrvantaManagerEntry::main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    const char* executable = argc > 0 ? argv[0] : "OrvantaManager";
    auto organizer = [](const std::vector<std::string>& whole) { return InstalledPluginOrganizer::runCommand(whole); };
    return run(arguments, ManagerBuildProfile::production, organizer,
               [executable] { return OrvantaManagerApp::exec(executable); });
}

int main(int argc, char** argv) { std::exit(OrvantaManagerEntry::main(argc, argv)); }
