#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organizer/InstalledManager.h"
#include "organizer/OrganizationPlan.h"
#include "organizer/OrganizerBackup.h"
#include "organizer/OrganizerBackupFormat.h"
#include "organizer/OrganizerConfiguration.h"
#include "organizer/OrganizerCopy.h"
#include "organizer/OrganizerDisk.h"
#include "organizer/OrganizerEntry.h"
#include "organizer/OrganizerFileOperations.h"
#include "organizer/OrganizerIssue.h"
#include "organizer/OrganizerPlaces.h"

// Gathers the maker's Audio Unit container applications from the
// applications folder into one organized folder, keeping a verified backup of
// every copy it moves aside; lists and restores those backups and the
// installers' own. Every path it takes or reports is a system path
// ("/Applications/..."); each file access resolves it through the
// configuration's file-system root.
//
// This class sequences the scan, the apply and the restore; the rules for
// the disk are OrganizerDisk's and the form of a backup is
// OrganizerBackupFormat's.
class InstalledPluginOrganizer {
public:
    using Entry = OrganizerEntry;
    using Issue = OrganizerIssue;
    using FileOperations = OrganizerFileOperations;
    using Configuration = OrganizerConfiguration;
    using Copy = OrganizerCopy;
    using BackupRole = OrganizerBackupRole;
    static std::string_view rawValue(BackupRole role) { return ::rawValue(role); }

    // Statics shared with the command-line mode and the privileged runners.
    static constexpr std::string_view installedManager = InstalledManager::bundle;
    static constexpr std::string_view managerExecutable = InstalledManager::executable;
    static constexpr std::string_view commandFlag = "--organize-installed-plugins";

    // Where the command-line mode runs and what it writes to. Production
    // takes the running bundle and executable from /proc/self/exe; tests run
    // a probe executable laid out in a temporary root.
    struct CommandContext {
        Configuration configuration;
        // The main bundle's folder and the running executable, as real paths;
        // nothing when they cannot be found.
        std::optional<std::string> bundle;
        std::optional<std::string> executable;
        std::FILE* output = stdout;
        std::FILE* errors = stderr;

        static CommandContext production();
    };

    // The command-line mode: "preview" for any user but root, "apply",
    // "backups" and "restore" only as root from the installed, root-owned,
    // validly signed application. Results go to standard output; a failure
    // writes one line to standard error and returns 1. Sets the process's
    // umask and clears its environment first: call it only in a process of
    // its own.
    static int runCommand(const std::vector<std::string>& arguments);
    static int runCommand(const std::vector<std::string>& arguments, const CommandContext& context);

    // The twelve known containers, in table order.
    static const std::vector<Entry>& entries() { return OrganizerEntry::all(); }

    // The production organizer: the system root, "/Applications", the backup
    // folder, ownership rules on, the running-audio-process check.
    static InstalledPluginOrganizer production();
    explicit InstalledPluginOrganizer(Configuration configuration);

    // The plan for every container with a legacy copy. Never fails: a
    // container whose copies cannot be verified gets a `manual` row.
    OrganizationPlan preview() const;

    // Carries out the plan whose token the user confirmed; returns the number
    // of containers organized. Throws Issue, std::system_error or the tools'
    // errors.
    int apply(const std::string& expectedToken) const;

    // The organizer's and the installers' backups, newest first. Fails only
    // when the backup folder itself is unusable.
    std::vector<OrganizerBackup> listBackups() const;

    // Restores one listed backup; returns the Portuguese result message.
    std::string restoreBackup(const std::string& id, const std::string& expectedToken) const;

    // Fails with an Issue naming the first running audio application that
    // "/bin/ps" (or the given tool) lists.
    static void checkAudioProcesses();
    static void checkAudioProcesses(const std::string& ps);
    // The first audio application in the output of "ps -axo comm=",
    // lower-cased; nothing when none runs.
    static std::optional<std::string> audioProcess(std::string_view psOutput);

    // Places, as system paths.
    std::string legacyPath(const Entry& entry) const { return places_.legacyPath(entry); }
    std::string organizedFolder() const { return places_.organizedFolder(); }
    std::string organizedPath(const Entry& entry) const { return places_.organizedPath(entry); }
    const Configuration& configuration() const { return configuration_; }

    // The lstat record of a system path, or nothing when nothing is there.
    std::optional<struct stat> fileInfo(const std::string& path) const { return disk_.fileInfo(path); }
    // Trusts a folder only after every ancestor up to "/" has been examined;
    // only the folder itself is held to the private rule.
    void checkedDirectory(const std::string& path, bool allowMissing, bool mustBePrivate) const {
        disk_.checkedDirectory(path, allowMissing, mustBePrivate);
    }

    // The copy at a system path (nothing when none is there), fully verified.
    std::optional<Copy> copy(const std::string& path, const Entry& entry) const { return disk_.copy(path, entry); }
    // Runs the signature tool with the entry's requirement.
    void verify(const std::string& bundle, const Entry& entry) const { disk_.verify(bundle, entry); }

private:
    // A listed backup with what a restore needs of it.
    struct BackupSource {
        OrganizerBackup record;
        Entry entry;
        std::string destination;
        std::string archive;
        BackupRole role;
        std::optional<std::string> installedFingerprint;
    };

    // One copy to back up, and the role folder its backup goes to.
    struct BackupItem {
        std::string bundle;
        Copy copy;
        BackupRole role;
    };

    // The files in a restore's staging folder that tell whoever clears it
    // what it holds. The first, empty, is written before anything is
    // extracted there. The second names the extraction's folder by its inode
    // (which a remount keeps, where the device number may change); it is on
    // the disk before the first goes, and the first is gone from the disk
    // before the swap can be. Every removal of the folder takes them last,
    // the second the very last, so no stop of a removal leaves a mark that
    // speaks for what it did not see.
    static constexpr std::string_view unswappedMark = "Unswapped";
    static constexpr std::string_view extractionMark = "Extraction";
    // What the extraction mark holds for the extracted folder seen as
    // `extracted`: its inode.
    static std::string extractionMarkText(const struct stat& extracted);
    // How the open staging folder `staging` goes. Nobody but the restore
    // put what it holds there while the extraction its mark names is still
    // in it (the swap would have taken it away), or, with no extraction
    // named yet, while its first mark is there; anyone may have otherwise,
    // for the swap may have put the former copy there, with whatever anyone
    // brought into it. The extraction named, then the marks, go last.
    struct StagingRemoval {
        platform::Provenance provenance;
        std::vector<std::string> last;
    };
    static StagingRemoval stagingRemoval(int staging);

    std::optional<OrganizationRow> row(const Entry& entry) const;
    int apply(const OrganizationPlan& plan, const std::string& expectedToken) const;
    void organize(const OrganizationRow& row, const Entry& entry) const;
    // Backs up each copy, in order, into a new organizer backup folder and
    // returns the folder. Nothing moves before it returns, so when it fails
    // it removes what it wrote that holds no complete backup before the
    // failure passes on; a role folder it finished stays.
    std::string newBackup(const Entry& entry, const std::vector<BackupItem>& items) const;
    platform::FileLock lockBackups() const;
    // Clears what a run killed half-way left behind; called under the lock.
    // A best effort: what cannot go stays for a later run, and never stops
    // the run that clears.
    void clearLeftovers() const;
    void clearStaging(const std::string& folder) const;
    void clearBackups() const;
    // One "Organizer-" folder, `name`, of the open backup folder.
    void clearBackup(int backups, const std::string& name) const;
    // Whether a role folder that no listing shows is known to hold no
    // complete backup.
    bool holdsNoBackup(const std::string& roleFolder) const;
    BackupSource source(const std::string& id) const;
    // The restore of a backup found and checked against its token, under
    // the lock; `id` and `expectedToken` are checked again before the swap.
    std::string restoreFrom(const BackupSource& s, const std::string& id, const std::string& expectedToken) const;

    Configuration configuration_;
    OrganizerPlaces places_;
    OrganizerDisk disk_;
    OrganizerBackupFormat format_;
};
