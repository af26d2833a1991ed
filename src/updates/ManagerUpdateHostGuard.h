#pragma once
#include <string>
#include <vector>

#include "platform/RunningApplications.h"

// Plug-in bundles must not be replaced while an audio host has them loaded.
// Lists the running applications that are audio hosts, by name, so callers
// can refuse to start and tell the user which applications to close.
struct ManagerUpdateHostGuard {
    // True when the identifier or display name (either may be empty) names an
    // audio host. Case is ignored.
    static bool isAudioHost(const std::string& id, const std::string& name);

    // The display names of the running audio hosts, sorted by Unicode scalar
    // values; duplicates stay. Empty when none runs.
    static std::vector<std::string> running();
    static std::vector<std::string> running(const platform::RunningApplications& applications);
};
