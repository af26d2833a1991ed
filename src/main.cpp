/*
 * Hands the command line to OrvantaManagerEntry::run with the production profile, an organizer
 * handler that reports an error and returns 1, and a callable that starts the application; the
 * result becomes the exit status.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ManagerBuildProfile.h"
#include "app/OrvantaManagerApp.h"
#include "app/OrvantaManagerEntry.h"

namespace {

// Stands in until the organizer command-line mode is wired in.
int organizerUnavailable(const std::vector<std::string>&) {
    std::fputs("The organizer command-line mode is not available in this build.\n", stderr);
    return 1;
}

}  // namespace

int OrvantaManagerEntry::main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // With argc 0, argv[0] is null, so a fixed name is used.
    const char* executable = argc > 0 ? argv[0] : "OrvantaManager";
    return run(arguments, ManagerBuildProfile::production, organizerUnavailable,
               [executable] { return OrvantaManagerApp::exec(executable); });
}

int main(int argc, char** argv) { std::exit(OrvantaManagerEntry::main(argc, argv)); }
