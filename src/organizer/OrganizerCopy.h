#pragma once
#include <string>

// What the inspection of one installed copy of a container yields.
struct OrganizerCopy {
    std::string version;
    std::string build;
    std::string digest;
    // device ":" inode ":" digest: changes when the folder is replaced,
    // moved to another volume or altered in content.
    std::string fingerprint;
};
