// Listing the organizer's and the installers' backups, and restoring one.

#include <algorithm>
#include <memory>
#include <system_error>

#include "organizer/InstalledPluginOrganizer.h"
#include "organizer/OrganizerFailureText.h"
#include "platform/Files.h"
#include "platform/JSONText.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

InstalledPluginOrganizer::BackupSource InstalledPluginOrganizer::source(const std::string& id) const {
    auto parts = split(id, '/');
    auto organizerRoleOfId = OrganizerBackupFormat::organizerRole(parts);
    bool installer =
        parts.size() == 1 && PluginUpdateVerifier::matches(id, "^au-[A-Za-z0-9-]{1,80}\\.[A-Za-z0-9]{6}$");
    if (!organizerRoleOfId && !installer) throw Issue("Backup não reconhecido.");

    const std::string folder = configuration_.backups + "/" + parts[0];
    const std::string roleFolder = organizerRoleOfId ? folder + "/" + std::string(rawValue(*organizerRoleOfId)) : folder;
    checkedDirectory(configuration_.backups, false, true);
    checkedDirectory(folder, false, true);
    checkedDirectory(roleFolder, false, true);

    OrganizerBackupFormat::Files files = format_.files(roleFolder);
    OrganizerBackupFormat::Facts facts = installer ? format_.installerNote(files.noteLines, files.zip)
                                                   : format_.organizerNote(files.noteLines, *organizerRoleOfId);
    if (!PluginUpdateVerifier::version(facts.version) || !PluginUpdateVerifier::version(facts.build))
        throw Issue("Versão do backup não reconhecida.");

    const std::string destination = places_.path(facts.entry, facts.role);
    const std::string alternate =
        places_.path(facts.entry, facts.role == BackupRole::legacy ? BackupRole::organized : BackupRole::legacy);
    const bool alternateCopyExists = fileInfo(alternate).has_value();
    std::optional<Copy> installed;
    bool isBlocked = false;
    try {
        installed = copy(destination, facts.entry);
    } catch (...) {
        isBlocked = true;
    }

    const auto& zip = files.zipInfo;
    const std::vector<std::string> bound = {
        id,
        destination,
        facts.version,
        facts.build,
        std::to_string(static_cast<std::uint64_t>(zip.st_dev)),
        std::to_string(static_cast<std::uint64_t>(zip.st_ino)),
        std::to_string(static_cast<std::int64_t>(zip.st_size)),
        std::to_string(static_cast<std::int64_t>(zip.st_mtim.tv_sec)),
        std::to_string(static_cast<std::int64_t>(zip.st_mtim.tv_nsec)),
        installed ? installed->fingerprint : std::string(),
        isBlocked ? "true" : "false",
        alternateCopyExists ? "true" : "false",
    };
    std::string encoded = "[";
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (i > 0) encoded += ",";
        encoded += platform::jsonQuoted(bound[i], true);
    }
    encoded += "]";

    OrganizerBackup record;
    record.id = id;
    record.name = facts.entry.name;
    record.destination = destination;
    record.version = facts.version;
    record.build = facts.build;
    record.fromInstaller = installer;
    record.created = static_cast<std::int64_t>(zip.st_mtim.tv_sec);
    if (installed) record.installedVersion = installed->version + " (" + installed->build + ")";
    record.isBlocked = isBlocked;
    record.alternateCopyExists = alternateCopyExists;
    record.token = platform::sha256Hex(encoded);
    return BackupSource{std::move(record), facts.entry, destination, files.zip, facts.role,
                        installed ? std::optional<std::string>(installed->fingerprint) : std::nullopt};
}

std::vector<OrganizerBackup> InstalledPluginOrganizer::listBackups() const {
    checkedDirectory(configuration_.backups, true, true);
    if (!fileInfo(configuration_.backups)) return {};
    std::vector<std::string> ids;
    for (const std::string& name : platform::folderNames(disk_.real(configuration_.backups))) {
        if (name.starts_with("Organizer-")) {
            ids.push_back(name + "/Applications");
            ids.push_back(name + "/Audio Units");
        } else {
            ids.push_back(name);
        }
    }
    std::vector<OrganizerBackup> backups;
    for (const auto& id : ids) {
        try {
            backups.push_back(source(id).record);
        } catch (...) {
            // A backup that fails any check is left out of the list.
        }
    }
    std::sort(backups.begin(), backups.end(), [](const OrganizerBackup& a, const OrganizerBackup& b) {
        if (a.created != b.created) return a.created > b.created;
        return a.id < b.id;
    });
    return backups;
}

std::string InstalledPluginOrganizer::restoreBackup(const std::string& id, const std::string& expectedToken) const {
    configuration_.checkHosts();
    platform::FileLock lock = lockBackups();
    clearLeftovers();
    BackupSource s = source(id);
    if (s.record.token != expectedToken) throw Issue("O destino ou backup mudou. Confira a lista novamente.");
    if (s.record.isBlocked) throw Issue("A cópia no destino precisa de revisão antes da restauração.");
    try {
        return restoreFrom(s, id, expectedToken);
    } catch (const Issue&) {
        throw;
    } catch (const std::exception& failure) {
        throw Issue(OrganizerFailureText::withDetail("Não foi possível restaurar " + s.entry.name + ".", failure));
    }
}

std::string InstalledPluginOrganizer::restoreFrom(const BackupSource& s, const std::string& id,
                                                  const std::string& expectedToken) const {
    const std::string parent = platform::parentPath(s.destination);
    disk_.createDirectory(parent, false);
    const std::string staging = parent + "/.ov-restore-" + platform::randomUUID();
    disk_.createDirectory(staging, true);
    // The staging folder goes when the restore ends, whatever the outcome.
    // While the extraction is in it, it holds only what the restore put
    // there, which nobody else could reach; once the swap has taken the
    // extraction away, it holds the former copy, archived first, with
    // whatever anyone brought into it. Its marks tell the two apart, here as
    // in the next run's clearing, with no moment between, and they go last.
    // What of it cannot go now stays for the next run's clearing.
    struct Staging {
        const OrganizerDisk& disk;
        std::string path;
        ~Staging() {
            try {
                const platform::Descriptor folder = disk.openFolder(path);
                if (!folder) return;
                const StagingRemoval removal = stagingRemoval(folder.get());
                disk.removeTree(path, removal.provenance, removal.last);
            } catch (...) {
            }
        }
    } cleanup{disk_, staging};
    disk_.writeNewFile(staging + "/" + std::string(unswappedMark), "", 0600);

    format_.extract(s.archive, staging);
    const std::string extracted = staging + "/" + s.entry.name;
    // A copy that fails the signature, or the digest's own checks, is
    // refused in the organizer's words; a fault of the disk passes on.
    auto inspected = [this, &s](const std::string& path, const std::string& refusal) {
        return OrganizerFailureText::refusing("Não foi possível restaurar " + s.entry.name + ". " + refusal,
                                              [&] { return copy(path, s.entry); });
    };
    auto x = inspected(extracted, "O AU do backup não passou na verificação.");
    if (!x || x->version != s.record.version || x->build != s.record.build)
        throw Issue("O AU do backup não passou na verificação.");
    auto cur = inspected(s.destination, "A cópia no destino precisa de revisão antes da restauração.");
    if (cur) {
        if (!s.installedFingerprint || cur->fingerprint != *s.installedFingerprint)
            throw Issue("A cópia no destino mudou.");
        if (cur->digest == x->digest) return "Esse AU já está no destino. O backup foi preservado.";
        newBackup(s.entry, {{s.destination, *cur, s.role}});
    } else if (s.installedFingerprint) {
        throw Issue("A cópia no destino mudou.");
    }
    // The restored bundle is on the disk, every file and folder of it, before
    // it takes the destination's place: a power cut right after the swap
    // must find it whole there, for the copy it replaces goes with the
    // staging folder.
    disk_.syncTree(extracted);
    configuration_.checkHosts();
    if (source(id).record.token != expectedToken) throw Issue("O destino ou backup mudou. Confira a lista novamente.");
    // Before the swap can be, the mark that names the extraction is on the
    // disk, and then the first mark is gone from it: after the swap the
    // staging folder holds the former copy, which nothing may vouch for.
    const auto made = fileInfo(extracted);
    if (!made || !S_ISDIR(made->st_mode)) throw Issue("O AU do backup não passou na verificação.");
    disk_.writeNewFile(staging + "/" + std::string(extractionMark), extractionMarkText(*made), 0600);
    disk_.sync(staging);
    disk_.removeTree(staging + "/" + std::string(unswappedMark), platform::Provenance::privateSinceMade);
    disk_.sync(staging);
    disk_.rename(extracted, s.destination, cur.has_value());
    // The restored copy's entry goes to the disk before the staging folder,
    // which now holds the former copy, is removed.
    disk_.sync(parent);
    disk_.sync(staging);
    return cur ? "AU restaurado. A cópia anterior do destino também foi guardada em backup."
               : "AU restaurado. O backup original foi preservado.";
}
