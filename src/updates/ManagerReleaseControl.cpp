/*
 * Picks one control per release, letting a waiting package with the same release id win before
 * compatibility is considered at all.
 */
#include "updates/ManagerReleaseControl.h"

ManagerReleaseControl releaseControl(const PluginUpdateRelease& release,
                                     const std::optional<PluginUpdateRelease>& readyRelease, bool packageReady,
                                     bool compatible) {
    if (packageReady && readyRelease && readyRelease->releaseId == release.releaseId)
        return ManagerReleaseControl::readyPackage;
    return compatible ? ManagerReleaseControl::download : ManagerReleaseControl::incompatibility;
}
