/*
 * Rates the bundle installed at a target's path and tells whether a release fits this machine.
 * `inspect` runs `examine`, whose checks go from cheap to costly: the target's own fields, the
 * path, Info.plist, the executable's digest, then the whole bundle's. A check that cannot be
 * passed ends in `blocked`, while a digest that differs hands over to `decide`, which rates by
 * version and build. `compatible` stands apart and reads nothing from disk.
 */
#include "updates/PluginUpdateInstalled.h"

#include <algorithm>
#include <exception>

#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

// Carries no version or build, unlike a blocked result from `decide`, which holds both.
PluginUpdateInstalled blocked(const PluginUpdateTarget& target) {
    return PluginUpdateInstalled{target, PluginUpdateState::blocked, std::nullopt, std::nullopt};
}

// The version outranks the build. Against a target of 1.2 build 5, an installed 1.3 build 1 is
// newer, 1.1 build 9 is an update, 1.2 build 4 is an update, and 1.2 build 5 stays blocked.
PluginUpdateInstalled decide(const PluginUpdateTarget& target, const std::string& version, const std::string& build) {
    int byVersion = PluginUpdateVerifier::compare(version, target.version);
    int byBuild = PluginUpdateVerifier::compare(build, target.build);
    PluginUpdateState state = PluginUpdateState::blocked;
    if (byVersion > 0 || (byVersion == 0 && byBuild > 0))
        state = PluginUpdateState::newer;
    else if (byVersion < 0 || byBuild < 0)
        state = PluginUpdateState::update;
    // Same version and build, yet different files: someone changed the
    // bundle after installing it, so it must not be touched.
    return PluginUpdateInstalled{target, state, version, build};
}

PluginUpdateInstalled examine(const PluginUpdateTarget& target, const platform::FileSystemRoot& root) {
    // Must come first: the target's path and executable name are built into file paths below, and
    // this test rules out separators and ".." in them.
    if (!PluginUpdateVerifier::validTarget(target)) return blocked(target);
    const std::string location = root.resolve(target.path);
    // An absent bundle has to leave here, since the steps below would turn its unreadable
    // Info.plist into `blocked`.
    if (!platform::existsFollowingLinks(location)) return {target, PluginUpdateState::missing, std::nullopt, std::nullopt};
    // The two paths differ when a link lies on the way, so a bundle reached through one is not
    // examined.
    if (platform::resolvedPath(location) != platform::standardizedPath(location)) return blocked(target);

    std::optional<platform::PropertyList> info;
    try {
        const std::string infoPath = location + "/Contents/Info.plist";
        PluginUpdateFiles::regular(infoPath);
        info = platform::PropertyList::read(infoPath, platform::PropertyList::largestInfoPlist);
    } catch (const std::exception&) {
        return blocked(target);
    }
    // A key absent from the property list compares unequal too, so it blocks like a wrong value.
    if (info->string("CFBundleIdentifier") != target.bundleId) return blocked(target);
    if (info->string("CFBundleExecutable") != target.executable) return blocked(target);
    auto version = info->string("CFBundleShortVersionString");
    auto build = info->string("CFBundleVersion");
    if (!version || !build) return blocked(target);
    // `compare` skips parts that are not numbers and would read "1.beta.2" as 1.2, so other forms
    // must stop here.
    if (!PluginUpdateVerifier::version(*version) || !PluginUpdateVerifier::version(*build)) return blocked(target);

    std::string executableDigest;
    try {
        const std::string executablePath = location + "/Contents/MacOS/" + target.executable;
        PluginUpdateFiles::regular(executablePath);
        // Opened without following links and without blocking, then checked
        // again: an executable swapped for a pipe since the test above must
        // not stall the inspection.
        std::vector<std::uint8_t> chunk(platform::fileChunkSize);
        executableDigest = platform::hex(platform::sha256OfRegularFile(executablePath, chunk));
    } catch (const std::exception&) {
        return blocked(target);
    }
    // A differing executable already rules out `current`; the bundle digest
    // is not needed to rate the bundle by its version.
    if (executableDigest != target.executableSHA256) return decide(target, *version, *build);

    std::string bundleDigest;
    try {
        bundleDigest = PluginUpdateFiles::bundleDigest(location);
    } catch (const std::exception&) {
        return blocked(target);
    }
    if (bundleDigest != target.bundleSHA256) return decide(target, *version, *build);
    // Compares text, not numbers: "1.0" against "1.0.0" is not current, and `decide`, which finds
    // them equal, then blocks it if the builds are equal as well.
    if (*version == target.version && *build == target.build)
        return PluginUpdateInstalled{target, PluginUpdateState::current, *version, *build};
    return decide(target, *version, *build);
}

}  // namespace

std::string_view rawValue(PluginUpdateState state) {
    switch (state) {
    case PluginUpdateState::missing: return "missing";
    case PluginUpdateState::current: return "current";
    case PluginUpdateState::update: return "update";
    case PluginUpdateState::newer: return "newer";
    case PluginUpdateState::blocked: return "blocked";
    }
    return "blocked";
}

// Searches through `rawValue`, so both directions share one spelling; a new state must also join
// this list to be found.
std::optional<PluginUpdateState> pluginUpdateState(std::string_view text) {
    for (auto state : {PluginUpdateState::missing, PluginUpdateState::current, PluginUpdateState::update,
                       PluginUpdateState::newer, PluginUpdateState::blocked})
        if (rawValue(state) == text) return state;
    return std::nullopt;
}

namespace PluginUpdateFiles {

// Also covers what `examine` does outside its own try blocks, such as resolving the location.
PluginUpdateInstalled inspect(const PluginUpdateTarget& target, const platform::FileSystemRoot& root) {
    try {
        return examine(target, root);
    } catch (...) {
        // Whatever could not be examined cannot be trusted.
        return blocked(target);
    }
}

bool compatible(const PluginUpdateRelease& release, std::string_view managerVersion, std::string_view architecture,
                std::string_view os) {
    if (std::find(release.architectures.begin(), release.architectures.end(), architecture) ==
        release.architectures.end())
        return false;
    if (PluginUpdateVerifier::compare(os, release.minimumOSVersion) < 0) return false;
    // A release without a manager passes. With 2.1 running, a carried 2.1 passes and a carried 2.0
    // does not.
    return !release.managerVersion || PluginUpdateVerifier::compare(*release.managerVersion, managerVersion) >= 0;
}

}  // namespace PluginUpdateFiles
