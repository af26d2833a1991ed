#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organizer/OrganizationPlan.h"
#include "organizer/OrganizerBackup.h"
#include "platform/Archive.h"
#include "platform/FileSystemRoot.h"

// Gathers the maker's Audio Unit container applications from the
// applications folder into one organized folder, keeping a verified backup of
// every copy it moves aside; lists and restores those backups and the
// installers' own. Every path it takes or reports is a system path
// ("/Applications/..."); each file access resolves it through the
// configuration's file-system root.
class InstalledPluginOrganizer {
public:
    // One known container: its bundle folder name and the identifier its
    // Info.plist and signature must carry.
    struct Entry {
        std::string name;
        std::string identifier;
        bool operator==(const Entry&) const = default;
    };

    // Every failure the organizer itself detects: a Portuguese message shown
    // to the user unchanged.
    class Issue : public std::exception {
    public:
        explicit Issue(std::string message) : message_(std::move(message)) {}
        const std::string& message() const { return message_; }
        const char* what() const noexcept override { return message_.c_str(); }
        bool operator==(const Issue& other) const { return message_ == other.message_; }

    private:
        std::string message_;
    };

    // The moves and removals that change the disk, on real paths; a seam so
    // tests can make each one fail. Failures throw std::system_error.
    class FileOperations {
    public:
        virtual ~FileOperations() = default;
        // renameat2 with RENAME_EXCHANGE when swapping, else RENAME_NOREPLACE.
        virtual void rename(const std::string& from, const std::string& to, bool swapping) const;
        // Removes a folder and everything in it, never following links.
        virtual void removeTree(const std::string& path) const;
    };

    struct Configuration {
        platform::FileSystemRoot root = platform::FileSystemRoot::system();
        // The folder that holds the containers as installed.
        std::string applications = "/Applications";
        // The backup folder.
        std::string backups = "/Library/Application Support/Orvanta/Installer Backups";
        // When true, the ownership and permission rules apply.
        bool systemOwnership = true;
        // Fails while an audio application runs; checkAudioProcesses when empty.
        std::function<void()> checkHosts;
        // The signature tool.
        std::string codesign = "/usr/bin/codesign";
        // ZipArchiver and the real renames when empty.
        std::shared_ptr<const platform::Archiver> archiver;
        std::shared_ptr<const FileOperations> files;
    };

    // What the inspection of one installed copy yields.
    struct Copy {
        std::string version;
        std::string build;
        std::string digest;
        // device ":" inode ":" digest: changes when the folder is replaced,
        // moved to another volume or altered in content.
        std::string fingerprint;
    };

    // Where a backed-up container belongs; the raw values are also the role
    // folder names inside an organizer backup.
    enum class BackupRole { legacy, organized };
    static std::string_view rawValue(BackupRole role) { return role == BackupRole::legacy ? "Applications" : "Audio Units"; }

    // Statics shared with the command-line mode and the privileged runners.
    static constexpr std::string_view installedManager = "/Applications/Orvanta Manager.app";
    static constexpr std::string_view managerExecutable = "/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager";
    static constexpr std::string_view managerRequirement =
        "=identifier \"com.orvanta.manager\" and anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\"";
    static constexpr std::string_view commandFlag = "--organize-installed-plugins";
    static constexpr std::string_view teamIdentifier = "K7QW2M9XZT";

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
    static const std::vector<Entry>& entries();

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
    std::string legacyPath(const Entry& entry) const;
    std::string organizedFolder() const;
    std::string organizedPath(const Entry& entry) const;
    const Configuration& configuration() const { return configuration_; }

    // The lstat record of a system path, or nothing when nothing is there.
    std::optional<struct stat> fileInfo(const std::string& path) const;
    // Trusts a folder only after every ancestor up to "/" has been examined;
    // only the folder itself is held to the private rule.
    void checkedDirectory(const std::string& path, bool allowMissing, bool mustBePrivate) const;

    // The copy at a system path (nothing when none is there), fully verified.
    std::optional<Copy> copy(const std::string& path, const Entry& entry) const;
    // Runs the signature tool with the entry's requirement.
    void verify(const std::string& bundle, const Entry& entry) const;

private:
    // The archive and note of one role folder, checked as a restore needs.
    struct BackupFiles {
        std::string zip;
        struct stat zipInfo;
        std::vector<std::string> noteLines;
    };
    // What a backup's note says.
    struct BackupFacts {
        Entry entry;
        BackupRole role;
        std::string version;
        std::string build;
    };
    struct BackupSource {
        OrganizerBackup record;
        Entry entry;
        std::string destination;
        std::string archive;
        BackupRole role;
        std::optional<std::string> installedFingerprint;
    };
    // Holds the backup lock's descriptor; closing it releases the lock.
    class BackupLock {
    public:
        explicit BackupLock(int fd) : fd_(fd) {}
        ~BackupLock();
        BackupLock(const BackupLock&) = delete;
        BackupLock& operator=(const BackupLock&) = delete;

    private:
        int fd_;
    };

    std::string real(const std::string& path) const;
    void checkedRealDirectory(const std::string& realPath, bool allowMissing, bool mustBePrivate) const;
    std::optional<OrganizationRow> row(const Entry& entry) const;

    int apply(const OrganizationPlan& plan, const std::string& expectedToken) const;
    void organize(const OrganizationRow& row, const Entry& entry) const;
    void createDirectory(const std::string& path, bool privateDirectory) const;
    template <typename Body>
    auto withBackupLock(Body body) const -> decltype(body());
    int openBackupLock() const;
    void archive(const std::string& bundle, const Entry& entry, const Copy& copy, const std::string& backupFolder,
                 BackupRole role) const;
    void rename(const std::string& from, const std::string& to, bool swapping) const;
    void checkHosts() const;

    std::optional<BackupRole> organizerRole(const std::vector<std::string>& parts) const;
    std::optional<Entry> backupEntry(const std::string& path, BackupRole role) const;
    BackupFiles backupFiles(const std::string& roleFolder) const;
    BackupFacts organizerNote(const std::vector<std::string>& lines, BackupRole role) const;
    BackupFacts installerBackupMetadata(const std::vector<std::string>& lines, const std::string& archive) const;
    std::string rolePath(const Entry& entry, BackupRole role) const;
    BackupSource source(const std::string& id) const;

    Configuration configuration_;
};

// The lock is released when the body ends, whether it returned or threw.
template <typename Body>
auto InstalledPluginOrganizer::withBackupLock(Body body) const -> decltype(body()) {
    BackupLock lock(openBackupLock());
    return body();
}
