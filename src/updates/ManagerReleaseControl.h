#pragma once
#include <optional>

#include "updates/PluginUpdateRecords.h"

// The one control a release of the updates screen offers beside its package
// line.
enum class ManagerReleaseControl {
    readyPackage,     // open the waiting package, or confirm its installation
    download,         // download and open the release's package
    incompatibility,  // only the reason the release does not fit this computer
};

// The control for `release`, given the model's waiting package (its release
// and whether the package itself is there) and whether the release fits this
// computer. The waiting package keeps its buttons even when its release no
// longer fits: it was checked when it was downloaded, and opening it checks
// again; what the user must still do with it is open it or confirm it.
ManagerReleaseControl releaseControl(const PluginUpdateRelease& release,
                                     const std::optional<PluginUpdateRelease>& readyRelease, bool packageReady,
                                     bool compatible);
