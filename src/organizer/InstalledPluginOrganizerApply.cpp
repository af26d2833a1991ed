// Carrying out the organization plan: verified backups, atomic moves and
// swaps, a result check with rollback, under the backup lock.
#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/OrganizerFailureText.h"
#include "platform/Files.h"

namespace {

using Action = OrganizationRow::Action;

// The places one container's organization touches, as system paths.
struct Places {
    std::string legacy;
    std::string organized;
    // Inside the backup folder: where a copy moved out of the way waits
    // until the result is confirmed.
    std::string retired;
};

// The two copies a row is about, as found now.
struct Copies {
    OrganizerCopy legacy;
    std::optional<OrganizerCopy> organized;
};

// The copies, provided they are still the ones the user saw in the preview.
Copies previewedCopies(const OrganizerDisk& disk, const OrganizationRow& row, const OrganizerEntry& entry,
                       const Places& at) {
    auto legacy = disk.copy(at.legacy, entry);
    if (!legacy || !row.legacyFingerprint || legacy->fingerprint != *row.legacyFingerprint)
        throw OrganizerIssue("A cópia de " + entry.name + " mudou.");
    auto organized = disk.copy(at.organized, entry);
    if ((organized && !row.destinationFingerprint) || (!organized && row.destinationFingerprint) ||
        (organized && row.destinationFingerprint && organized->fingerprint != *row.destinationFingerprint))
        throw OrganizerIssue("A pasta organizada mudou.");
    return {std::move(*legacy), std::move(organized)};
}

// Whether the copy now at `path` is the one with `fingerprint` (or, without
// one, that no copy is there).
bool isStill(const OrganizerDisk& disk, const std::string& path, const OrganizerEntry& entry,
             const std::optional<std::string>& fingerprint) {
    auto now = disk.copy(path, entry);
    return fingerprint ? now && now->fingerprint == *fingerprint : !now;
}

// Backing up takes time; nothing may have changed meanwhile.
void checkUnchangedSinceBackup(const OrganizerDisk& disk, const OrganizationRow& row, const OrganizerEntry& entry,
                               const Places& at) {
    const bool legacySame = isStill(disk, at.legacy, entry, row.legacyFingerprint);
    const bool organizedSame = isStill(disk, at.organized, entry, row.destinationFingerprint);
    if (!legacySame || !organizedSame)
        throw OrganizerIssue("Uma cópia foi alterada. A organização desse item foi interrompida.");
}

// Carries out the row's moves; returns the digest the organized copy must
// then have. A swap whose second step fails is swapped back.
std::string carryOut(const OrganizerDisk& disk, const OrganizationRow& row, const Places& at,
                     const OrganizerCopy& legacy, const std::optional<OrganizerCopy>& organized) {
    switch (row.action) {
        case Action::move:
            disk.rename(at.legacy, at.organized, false);
            return legacy.digest;
        case Action::archiveDuplicate:
            disk.rename(at.legacy, at.retired, false);
            return organized->digest;
        case Action::keepNewerLegacy:
            disk.rename(at.legacy, at.organized, true);
            try {
                disk.rename(at.legacy, at.retired, false);
            } catch (...) {
                try {
                    disk.rename(at.legacy, at.organized, true);
                } catch (...) {
                }
                throw;
            }
            return legacy.digest;
        case Action::manual:
            break;
    }
    return {};
}

// Whether the organized copy is now the expected one, fully verified.
bool confirmed(const OrganizerDisk& disk, const OrganizerEntry& entry, const Places& at, const std::string& expected) {
    try {
        auto result = disk.copy(at.organized, entry);
        return result && result->digest == expected;
    } catch (...) {
        return false;
    }
}

// The folders whose entries the moves changed go to the disk before the
// retired copy is removed: after a power cut the bundle is then in its new
// place, not gone from both.
void syncMoves(const OrganizerDisk& disk, const Places& at, const std::string& backup) {
    disk.sync(platform::parentPath(at.legacy));
    disk.sync(platform::parentPath(at.organized));
    disk.sync(backup);
}

// Undoes carryOut as far as it can; the backups stay either way.
void rollBack(const OrganizerDisk& disk, const OrganizationRow& row, const Places& at) {
    auto attempt = [&disk](const std::string& from, const std::string& to, bool swapping) {
        try {
            disk.rename(from, to, swapping);
            return true;
        } catch (...) {
            return false;
        }
    };
    switch (row.action) {
        case Action::move:
            attempt(at.organized, at.legacy, false);
            break;
        case Action::archiveDuplicate:
            attempt(at.retired, at.legacy, false);
            break;
        case Action::keepNewerLegacy:
            if (attempt(at.retired, at.legacy, false)) attempt(at.legacy, at.organized, true);
            break;
        case Action::manual:
            break;
    }
}

// Once the row's result is confirmed, the row is done: what of the copy
// moved aside cannot go now (a folder of someone else brought into it, a
// mount, a fault of the disk) stays for the next run's clearing, and the run
// goes on with the rows after it.
void removeRetired(const OrganizerDisk& disk, const std::string& retired) {
    try {
        disk.removeTree(retired, platform::Provenance::unknown);
    } catch (...) {
    }
}

}  // namespace

void InstalledPluginOrganizer::organize(const OrganizationRow& row, const Entry& entry) const {
    if (row.action == Action::manual) return;
    Places at{legacyPath(entry), organizedPath(entry), {}};

    const Copies copies = previewedCopies(disk_, row, entry, at);

    std::vector<BackupItem> items{{at.legacy, copies.legacy, BackupRole::legacy}};
    if (row.action == Action::keepNewerLegacy && copies.organized)
        items.push_back({at.organized, *copies.organized, BackupRole::organized});
    const std::string backup = newBackup(entry, items);

    configuration_.checkHosts();
    checkUnchangedSinceBackup(disk_, row, entry, at);

    at.retired = backup + "/Retired";
    const std::string expected = carryOut(disk_, row, at, copies.legacy, copies.organized);
    syncMoves(disk_, at, backup);
    if (!confirmed(disk_, entry, at, expected)) {
        rollBack(disk_, row, at);
        try {
            syncMoves(disk_, at, backup);
        } catch (...) {
        }
        throw Issue("O destino de " + entry.name + " precisa de conferência. As cópias de segurança foram preservadas.");
    }
    if (row.action == Action::archiveDuplicate || row.action == Action::keepNewerLegacy) removeRetired(disk_, at.retired);
}

platform::FileLock InstalledPluginOrganizer::lockBackups() const {
    return disk_.lock(configuration_.backups, ".organization.lock");
}

int InstalledPluginOrganizer::apply(const std::string& expectedToken) const {
    configuration_.checkHosts();
    OrganizationPlan plan = preview();
    std::string token = plan.token();
    if (token != expectedToken) throw Issue("A lista mudou. Confira a prévia novamente.");
    if (plan.actionable() == 0) {
        // Nothing to organize, yet what a killed run left behind is still
        // cleared, where a backup folder exists to hold it and no other run
        // holds the lock.
        if (fileInfo(configuration_.backups)) {
            try {
                platform::FileLock lock = lockBackups();
                clearLeftovers();
            } catch (const Issue&) {
            }
        }
        return 0;
    }
    platform::FileLock lock = lockBackups();
    clearLeftovers();
    return apply(plan, token);
}

int InstalledPluginOrganizer::apply(const OrganizationPlan& plan, const std::string& expectedToken) const {
    if (preview().token() != expectedToken) throw Issue("A lista mudou. Confira a prévia novamente.");
    disk_.createDirectory(organizedFolder(), false);
    int count = 0;
    for (const auto& row : plan.rows) {
        if (row.action == OrganizationRow::Action::manual) continue;
        const Entry* entry = nullptr;
        for (const auto& candidate : entries())
            if (candidate.name == row.name) {
                entry = &candidate;
                break;
            }
        if (entry == nullptr) continue;
        std::string reason;
        try {
            organize(row, *entry);
            ++count;
            continue;
        } catch (const Issue& issue) {
            reason = issue.message();
        } catch (const std::exception& failure) {
            reason = OrganizerFailureText::withDetail("Não foi possível organizar " + entry->name + ".", failure);
        }
        throw Issue("Itens concluídos: " + std::to_string(count) + ". " + reason + " Confira a prévia novamente.");
    }
    return count;
}
