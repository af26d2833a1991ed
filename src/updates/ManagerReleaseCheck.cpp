#include "updates/ManagerReleaseCheck.h"

#include <exception>
#include <utility>

#include "app/ManagerBuildProfile.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/SystemInfo.h"

namespace ManagerReleaseCheck {
namespace {

std::string runningBuild() {
    try {
        auto info = platform::PropertyList::read(platform::Bundle::main().infoPlist(), platform::PropertyList::largestInfoPlist);
        return info.string("CFBundleVersion").value_or("");
    } catch (const std::exception&) {
        // An unreadable Info.plist leaves the build unknown; the check then
        // fails as it does for any build that is not a number.
        return "";
    }
}

}  // namespace

RunningManager RunningManager::current() {
    return {ManagerBuildProfile::managerVersion, runningBuild(), platform::SystemInfo::osVersion(), "x86_64"};
}

ManagerPublicRelease::Outcome run(const RunningManager& running, std::stop_token stop,
                                  platform::HttpTestHooks hooks) {
    try {
        const ManagerPublicRelease release = ManagerPublicRelease::fetch(std::move(stop), std::move(hooks));
        return release.result(running.version, running.build, running.os, running.arch);
    } catch (...) {
        return {failureStatus, std::nullopt};
    }
}

}  // namespace ManagerReleaseCheck
