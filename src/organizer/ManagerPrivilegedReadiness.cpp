/*
 * Decides whether the running copy may offer privileged work, in two steps: gather collects facts
 * from replaceable sources, and ready judges them without touching the system. The two must test
 * the same facts in step, because gather leaves later facts at their defaults once one fails and
 * relies on ready refusing for that same failure.
 */
#include "organizer/ManagerPrivilegedReadiness.h"

#include <exception>

#include "app/ManagerBuildProfile.h"
#include "app/ManagerSecureStorageSignature.h"
#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/ManagerUninstallCommand.h"
#include "platform/Bundle.h"
#include "platform/Files.h"

namespace ManagerPrivilegedReadiness {
namespace {

bool helperPresent(const platform::FileSystemRoot& root) {
    try {
        return platform::existsFollowingLinks(root.resolve(ManagerUninstallCommand::helper));
    } catch (const std::exception&) {
        // A place that cannot even be examined holds no usable script.
        return false;
    }
}

}  // namespace

bool ready(ManagerPrivilegedScreen screen, const ManagerPrivilegedFacts& facts) {
    if (!facts.production || !facts.signature) return false;
    // Exact text: another folder, another name or other letter case is
    // another copy.
    if (facts.bundlePath != ManagerUninstallCommand::installedApp) return false;
    return screen != ManagerPrivilegedScreen::uninstall || facts.helperPresent;
}

Sources application() {
    Sources sources;
    sources.production = ManagerBuildProfile::production;
    sources.signature = [] { return hasManagerSecureStorageSignature(); };
    sources.bundlePath = [] {
        // A bundle that cannot be located reports an empty path, which differs from the installed
        // path, so the answer becomes "not ready" rather than an exception in the screen.
        try {
            return platform::Bundle::main().path();
        } catch (const std::exception&) {
            return std::string();
        }
    };
    return sources;
}

ManagerPrivilegedFacts gather(ManagerPrivilegedScreen screen, const Sources& sources) {
    ManagerPrivilegedFacts facts;
    facts.production = sources.production;
    if (!facts.production) return facts;
    // Calling an empty std::function throws, so a source left unset is tested first and counts as
    // a failed check.
    facts.signature = sources.signature && sources.signature();
    if (!facts.signature) return facts;
    facts.bundlePath = sources.bundlePath ? sources.bundlePath() : std::string();
    if (facts.bundlePath != ManagerUninstallCommand::installedApp) return facts;
    // For the organizer screen the fact stays false without a look at the disk; ready ignores it
    // there.
    if (screen == ManagerPrivilegedScreen::uninstall) facts.helperPresent = helperPresent(sources.root);
    return facts;
}

}  // namespace ManagerPrivilegedReadiness
