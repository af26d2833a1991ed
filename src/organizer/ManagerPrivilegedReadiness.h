#pragma once
#include <functional>
#include <string>

#include "platform/FileSystemRoot.h"

// Which screen asks: the uninstall screen also needs the uninstall script
// inside the installed bundle; organizing and restoring need only the bundle.
enum class ManagerPrivilegedScreen { uninstall, organizer };

// What readiness rests on, gathered from the running application.
struct ManagerPrivilegedFacts {
    bool production = false;
    bool signature = false;
    // The running application's bundle path.
    std::string bundlePath;
    // Something exists at the uninstall script's path (uninstall only).
    bool helperPresent = false;
};

// Privileged work is offered only by the maker's signed production build
// running from "/Applications/Orvanta Manager.app": that is the copy whose
// code the root command runs after its codesign test, so any other copy
// could only ask for a password and then fail.
namespace ManagerPrivilegedReadiness {

// True exactly when every fact the screen needs holds: production build,
// own signature, the bundle path equal to the installed path character for
// character, and for the uninstall screen the script present.
bool ready(ManagerPrivilegedScreen screen, const ManagerPrivilegedFacts& facts);

// Where the facts come from.
struct Sources {
    bool production = false;
    // The signature self-check; it hashes the executable, so it is asked
    // only when the production switch holds, and never on a repaint.
    std::function<bool()> signature;
    std::function<std::string()> bundlePath;
    // Fixed system places (the uninstall script) are looked up through it.
    platform::FileSystemRoot root = platform::FileSystemRoot::system();
};

// The running application's sources.
Sources application();

// Gathers the facts in the order of the checks and stops at the first that
// fails; facts after it stay false or empty, so `ready` is false all the
// same and no further (costly) check runs.
ManagerPrivilegedFacts gather(ManagerPrivilegedScreen screen, const Sources& sources);

}  // namespace ManagerPrivilegedReadiness
