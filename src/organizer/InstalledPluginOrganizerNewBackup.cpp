// A new organizer backup folder, written whole or not left behind.
#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Uuid.h"

std::string InstalledPluginOrganizer::newBackup(const Entry& entry, const std::vector<BackupItem>& items) const {
    const std::string backup = configuration_.backups + "/Organizer-" + platform::randomUUID();
    std::size_t written = 0;
    try {
        disk_.createDirectory(backup, true);
        for (const auto& item : items) {
            format_.write(item.bundle, entry, item.copy, backup, item.role);
            ++written;
        }
    } catch (...) {
        // A full disk or a failed check stopped a backup half-way. Its
        // original has not moved, no listing would ever show it, and a
        // partial archive is of no use to anyone. A backup finished before
        // it is complete and stays, as every complete backup does. What
        // cannot be removed now is left for the next run's sweep; the
        // failure reported is the one that stopped the backup.
        try {
            if (written < items.size()) {
                const std::string roleFolder = backup + "/" + std::string(rawValue(items[written].role));
                // Made private by this run, it holds only what the run
                // wrote, its check's copy among it.
                if (fileInfo(roleFolder)) disk_.removeTree(roleFolder, platform::Provenance::privateSinceMade);
            }
            if (written == 0 && fileInfo(backup)) disk_.removeFolder(backup);
        } catch (...) {
        }
        throw;
    }
    return backup;
}
