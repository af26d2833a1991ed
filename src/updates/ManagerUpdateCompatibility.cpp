/*
 * Gathers the running manager's version, system and processor once, then uses these same facts to
 * judge releases, word a refusal and build the list request.
 */
#include "updates/ManagerUpdateCompatibility.h"

#include <algorithm>

#include "platform/Bundle.h"
#include "platform/JSONText.h"
#include "platform/SystemInfo.h"
#include "updates/ManagerBundleVersion.h"
#include "updates/PluginUpdateInstalled.h"
#include "updates/PluginUpdateVerifier.h"

ManagerUpdateCompatibility ManagerUpdateCompatibility::running() {
    return ManagerUpdateCompatibility{ManagerBundleVersion::shortVersion(platform::Bundle::main()), platform::SystemInfo::osVersion(), "x86_64"};
}

bool ManagerUpdateCompatibility::compatible(const PluginUpdateRelease& release) const {
    return PluginUpdateFiles::compatible(release, managerVersion, architecture, os);
}

std::vector<std::uint8_t> ManagerUpdateCompatibility::listRequestBody() const {
    // The keys are sorted by hand, so a new one must be inserted at its alphabetical place.
    // jsonQuoted supplies the quotes around each value.
    const std::string text = "{\"architecture\":" + platform::jsonQuoted(architecture, false) +
                             ",\"managerVersion\":" + platform::jsonQuoted(managerVersion, false) +
                             ",\"os\":" + platform::jsonQuoted(os, false) + "}";
    return {text.begin(), text.end()};
}

std::string ManagerUpdateCompatibility::incompatibility(const PluginUpdateRelease& release) const {
    const auto& architectures = release.architectures;
    // Tested first because no newer system or package manager version would help on the wrong
    // processor.
    if (std::find(architectures.begin(), architectures.end(), architecture) == architectures.end())
        return "Pacote indisponível para este processador.";
    // Reached by elimination: the processor and system both fit, so the manager's version is left
    // as the reason. With a minimum of 13.0.0, system 14.2.0 gets this text and 12.6.0 the next.
    if (PluginUpdateVerifier::compare(os, release.minimumOSVersion) >= 0)
        return "Este pacote inclui um Manager antigo. Aguardando pacote de atualização compatível.";
    return "Requer macOS " + release.minimumOSVersion + " ou posterior.";
}
