#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updates/PluginUpdateRecords.h"

// Whether a release can be offered on this machine, and in words why not.
// Holds the facts it judges by, so one value serves a whole window.
struct ManagerUpdateCompatibility {
    // The running manager's version ("0.0.0" when the bundle names none).
    std::string managerVersion;
    // The running system's version as major.minor.patch.
    std::string os;
    // The processor the application is built for.
    std::string architecture = "x86_64";

    // The facts of the running application and system.
    static ManagerUpdateCompatibility running();

    bool compatible(const PluginUpdateRelease& release) const;

    // Meant for releases that `compatible` refuses: the processor text, the
    // old-manager text when the system is recent enough, else the macOS text.
    std::string incompatibility(const PluginUpdateRelease& release) const;

    // The body of the installer-list request: these facts, as one JSON
    // object with sorted keys. The service answers with the same signed
    // manifest whatever it reads here.
    std::vector<std::uint8_t> listRequestBody() const;
};
