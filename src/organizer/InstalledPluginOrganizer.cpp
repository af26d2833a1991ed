// The scan: one decision per container that has a legacy copy.
#include "organizer/InstalledPluginOrganizer.h"

#include "updates/PluginUpdateVerifier.h"

namespace {

// Fills only what the caller left unset. apply and organize call checkHosts without testing it, so
// it must be set from here on.
OrganizerConfiguration withDefaults(OrganizerConfiguration configuration) {
    if (!configuration.checkHosts) configuration.checkHosts = [] { InstalledPluginOrganizer::checkAudioProcesses(); };
    if (!configuration.archiver) configuration.archiver = std::make_shared<platform::ZipArchiver>();
    if (!configuration.files) configuration.files = std::make_shared<OrganizerFileOperations>();
    return configuration;
}

}  // namespace

InstalledPluginOrganizer InstalledPluginOrganizer::production() { return InstalledPluginOrganizer(Configuration{}); }

// Members are initialized in declaration order, so the defaults are in place before disk_ and
// format_ take their parts of configuration_.
InstalledPluginOrganizer::InstalledPluginOrganizer(Configuration configuration)
    : configuration_(withDefaults(std::move(configuration))),
      places_(configuration_.applications),
      disk_(configuration_),
      format_(disk_, places_, configuration_.archiver) {}

std::optional<OrganizationRow> InstalledPluginOrganizer::row(const Entry& entry) const {
    std::optional<Copy> legacy;
    std::optional<Copy> organized;
    bool failed = false;
    try {
        legacy = copy(legacyPath(entry), entry);
        // Without a legacy copy there is nothing to organize, so the container gets no row even if
        // an organized copy exists.
        if (!legacy) return std::nullopt;
        organized = copy(organizedPath(entry), entry);
    } catch (...) {
        // The preview never fails: whatever went wrong, the row says so.
        failed = true;
    }
    using Action = OrganizationRow::Action;
    // No fingerprint is kept, even if the legacy copy was read before the failure; organize
    // returns at once on a manual row.
    if (failed)
        return OrganizationRow{entry.name, Action::manual, std::nullopt, std::nullopt,
                               "Não foi possível verificar as cópias. Confira este item manualmente."};
    if (!organized)
        return OrganizationRow{entry.name, Action::move, legacy->fingerprint, std::nullopt,
                               "Mover a versão " + legacy->version + " para Orvanta \u203A Audio Units."};
    const auto& l = *legacy;
    const auto& o = *organized;
    // Equal digests settle the case before the versions are looked at.
    if (l.digest == o.digest)
        return OrganizationRow{entry.name, Action::archiveDuplicate, l.fingerprint, o.fingerprint,
                               "Arquivar a cópia idêntica que está em Aplicativos."};
    // The build counts only between equal versions: for legacy 1.2 build 5 and organized 1.2 build
    // 7, the builds decide and the organized copy stays.
    int c = PluginUpdateVerifier::compare(l.version, o.version);
    if (c == 0) c = PluginUpdateVerifier::compare(l.build, o.build);
    if (c < 0)
        return OrganizationRow{entry.name, Action::archiveDuplicate, l.fingerprint, o.fingerprint,
                               "Manter a versão " + o.version + " e arquivar a " + l.version + "."};
    if (c > 0)
        return OrganizationRow{entry.name, Action::keepNewerLegacy, l.fingerprint, o.fingerprint,
                               "Organizar a versão " + l.version + " e arquivar a " + o.version + "."};
    // The digests differ but version and build do not, so nothing tells which copy is newer and
    // neither is moved.
    return OrganizationRow{entry.name, Action::manual, l.fingerprint, o.fingerprint,
                           "Duas cópias diferentes têm a mesma versão e build. Ambas foram preservadas."};
}

// Rows follow the order of entries(). apply calls this again and compares tokens to notice changes
// since the user confirmed.
OrganizationPlan InstalledPluginOrganizer::preview() const {
    OrganizationPlan plan;
    for (const auto& entry : entries())
        if (auto decided = row(entry)) plan.rows.push_back(std::move(*decided));
    return plan;
}
