/*
 * Writes the organizer's backups and reads back both kinds, the organizer's own and the
 * installer's. A backup is a role folder with original.zip and RESTORE.txt: files checks the two
 * on disk and returns the note's lines, which organizerNote or installerNote turns into an entry,
 * role, version and build. write ends by sending its own result through that same reading path, so
 * the texts, modes and limits used for writing must stay within what the readers accept. Paths
 * stay in the disk object's terms and go through disk_.real before they reach the archiver or a
 * plain file read.
 */
#include "organizer/OrganizerBackupFormat.h"

#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "organizer/OrganizerFailureText.h"
#include "organizer/OrganizerIssue.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Unicode.h"
#include "platform/Uuid.h"
#include "updates/PluginUpdateFiles.h"

namespace {

// Inclusive size limits in bytes that files applies: 512 MiB for the archive and 4096 for the
// note.
constexpr std::int64_t archiveLimit = 536870912;
constexpr std::int64_t noteLimit = 4096;
// The archived Info.plist is read into memory; this bounds it as the output
// of a tool would be.
constexpr std::size_t memberLimit = 262144;

const std::string unavailable = "Backup indisponível ou com permissões inesperadas.";
const std::string uninstalledLine = "New location: Uninstalled; restore from original.zip if needed";
// This prefix and the next are both written by write and matched by organizerNote. Changing either
// would make notes already on disk unrecognized.
const std::string destinationPrefix = "Destino original: ";
const std::string versionPrefix = "Versão: ";

// Without keepEmpty, the break at the end of a note adds no line, so line counts stay exact. With
// it, two separators in a row give an empty piece: "1.0  (5)" has three pieces and fails a test
// for two.
std::vector<std::string> split(const std::string& text, char separator, bool keepEmpty) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (keepEmpty || !part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool beginsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

OrganizerBackupFormat::OrganizerBackupFormat(OrganizerDisk disk, OrganizerPlaces places,
                                             std::shared_ptr<const platform::Archiver> archiver)
    : disk_(std::move(disk)),
      places_(std::move(places)),
      archiver_(archiver ? std::move(archiver) : std::make_shared<platform::ZipArchiver>()) {}

void OrganizerBackupFormat::write(const std::string& bundle, const OrganizerEntry& entry, const OrganizerCopy& copy,
                                  const std::string& backupFolder, OrganizerBackupRole role) const {
    const std::string roleFolder = backupFolder + "/" + std::string(rawValue(role));
    disk_.createDirectory(roleFolder, true);
    const std::string zip = roleFolder + "/original.zip";
    archiver_->create(disk_.real(bundle), disk_.real(zip));
    // files refuses an archive with any permission for group or others, so the mode is narrowed
    // here whatever the archiver left.
    disk_.setFileMode(zip, 0600);
    const std::string verification = roleFolder + "/Verification";
    disk_.createDirectory(verification, true);
    // A fault of the disk (full, failing) passes on as itself: it is not a
    // verdict on the backup.
    const std::string didNotMatch = "A cópia de segurança de " + entry.name + " não conferiu.";
    // The archive is proved by unpacking it: the extracted bundle must match the entry, and its
    // digest must equal the one already held in copy. That catches an archive that was written
    // without an error but does not reproduce the bundle.
    OrganizerFailureText::refusing(didNotMatch, [&] {
        archiver_->extract(disk_.real(zip), disk_.real(verification));
        const std::string extracted = verification + "/" + entry.name;
        disk_.verify(extracted, entry);
        if (PluginUpdateFiles::bundleDigest(disk_.real(extracted)) != copy.digest) throw OrganizerIssue(didNotMatch);
    });
    // Version 1.2 with build 45 gives the second line "Versão: 1.2 (45)", the shape organizerNote
    // takes apart. Mode 0644 lets others read the note and still passes files, which refuses only
    // writing by group or others.
    disk_.writeNewFile(roleFolder + "/RESTORE.txt",
                       destinationPrefix + bundle + "\n" + versionPrefix + copy.version + " (" + copy.build + ")\n",
                       0644);
    // The check's copy was private from the moment it was made, so it goes
    // whatever modes its folders were archived with; whatever of it cannot
    // go now, the next run clears.
    disk_.removeTree(verification, platform::Provenance::privateSinceMade);
    // On the disk, archive, note and their folder's entries, before anything
    // moves or replaces what they back up.
    disk_.sync(zip);
    disk_.sync(roleFolder + "/RESTORE.txt");
    disk_.sync(roleFolder);
    // The backup must pass the very checks a restore applies (size, modes,
    // owner, links, note), or a container would be moved whose backup could
    // never be restored.
    try {
        // The note is read from the disk again, not from memory, so a version that does not
        // survive the round trip is caught: "1.2 beta" splits into too many pieces and fails the
        // backup here.
        Facts facts = organizerNote(files(roleFolder).noteLines, role);
        if (facts.entry != entry || facts.version != copy.version || facts.build != copy.build)
            throw OrganizerIssue("");
    } catch (const std::exception&) {
        throw OrganizerIssue("A cópia de segurança de " + entry.name + " não conferiu.");
    }
}

// Recognizes the organizer's own layout, a folder "Organizer-" plus a UUID with a role folder
// directly inside; any other depth or name gives nothing.
std::optional<OrganizerBackupRole> OrganizerBackupFormat::organizerRole(const std::vector<std::string>& parts) {
    const std::string prefix = "Organizer-";
    if (parts.size() != 2 || !beginsWith(parts[0], prefix)) return std::nullopt;
    auto uuid = platform::canonicalUUID(std::string_view(parts[0]).substr(prefix.size()));
    // Comparing the rebuilt name with the given one accepts only the canonical spelling, so a UUID
    // that parses but is written differently is refused.
    if (!uuid || prefix + *uuid != parts[0]) return std::nullopt;
    for (auto role : {OrganizerBackupRole::legacy, OrganizerBackupRole::organized})
        if (parts[1] == rawValue(role)) return role;
    return std::nullopt;
}

OrganizerBackupFormat::Files OrganizerBackupFormat::files(const std::string& roleFolder) const {
    Files files;
    files.zip = roleFolder + "/original.zip";
    auto zip = disk_.fileInfo(files.zip);
    // The archive must be a regular file with a single hard link, owned by the effective user,
    // closed to group and others, and not empty. One link means that no second name leads to the
    // same content.
    if (!zip || !S_ISREG(zip->st_mode) || zip->st_nlink != 1 || zip->st_uid != ::geteuid() ||
        (zip->st_mode & 0077) != 0 || zip->st_size < 1 || zip->st_size > archiveLimit)
        throw OrganizerIssue(unavailable);
    files.zipInfo = *zip;
    const std::string notePath = roleFolder + "/RESTORE.txt";
    auto note = disk_.fileInfo(notePath);
    // The same tests as for the archive, except that the mask looks only at write permission: 0644
    // passes and 0664 does not.
    if (!note || !S_ISREG(note->st_mode) || note->st_nlink != 1 || note->st_uid != ::geteuid() ||
        (note->st_mode & 0022) != 0 || note->st_size < 1 || note->st_size > noteLimit)
        throw OrganizerIssue(unavailable);
    auto bytes = platform::readFile(disk_.real(notePath), noteLimit);
    std::string text(bytes.begin(), bytes.end());
    // This is a std::runtime_error and not an OrganizerIssue, so a caller that handles only
    // refusals does not catch it; write turns both into its own message.
    if (!platform::Unicode::validUTF8(text)) throw std::runtime_error(notePath + ": not UTF-8 text");
    files.noteLines = split(text, '\n', false);
    return files;
}

OrganizerBackupFormat::Facts OrganizerBackupFormat::organizerNote(const std::vector<std::string>& lines,
                                                                  OrganizerBackupRole role) const {
    std::optional<OrganizerEntry> entry;
    // The line count is tested first, which makes indexing the lines valid. A malformed note and a
    // path that belongs to no known entry both leave entry empty and get the same refusal.
    if (lines.size() == 2 && beginsWith(lines[0], destinationPrefix) && beginsWith(lines[1], versionPrefix))
        entry = places_.entryAt(lines[0].substr(destinationPrefix.size()), role);
    if (!entry) throw OrganizerIssue("Destino do backup não reconhecido.");
    // "1.2 (45)" splits into "1.2" and "(45)", and the brackets are cut off to give build 45.
    // Empty pieces are kept so that stray spaces are refused, not ignored.
    auto pieces = split(lines[1].substr(versionPrefix.size()), ' ', true);
    if (pieces.size() != 2 || pieces[1].empty() || pieces[1].front() != '(' || pieces[1].back() != ')' ||
        pieces[1].size() < 2)
        throw OrganizerIssue("Versão do backup não reconhecida.");
    return Facts{*entry, role, pieces[0], pieces[1].substr(1, pieces[1].size() - 2)};
}

OrganizerBackupFormat::Facts OrganizerBackupFormat::installerNote(const std::vector<std::string>& lines,
                                                                  const std::string& archive) const {
    const std::string originalPrefix = "Original: ";
    if (lines.size() != 4 || !beginsWith(lines[0], originalPrefix) || lines[3] != "Archive: original.zip")
        throw OrganizerIssue("Informações do backup do instalador não reconhecidas.");
    const std::string original = lines[0].substr(originalPrefix.size());
    // The installer's note names no role, so it follows from the path: legacy if the path is known
    // as a legacy place, otherwise organized. The second lookup can still find nothing, and the
    // test after it refuses that.
    OrganizerBackupRole role = places_.entryAt(original, OrganizerBackupRole::legacy) ? OrganizerBackupRole::legacy
                                                                                      : OrganizerBackupRole::organized;
    auto entry = places_.entryAt(original, role);
    // The new location must be this entry's organized path or the exact uninstalled line, so a
    // note whose lines speak of different bundles is refused.
    if (!entry || lines[2] != "Bundle identifier: " + entry->identifier ||
        (lines[1] != "New location: " + places_.organizedPath(*entry) && lines[1] != uninstalledLine))
        throw OrganizerIssue("Destino do backup do instalador não reconhecido.");
    // The installer's note holds no version, so version and build come from the Info.plist inside
    // the archive. Its identifier must equal the entry's too, which ties the archive's content to
    // the note and not just to the file name.
    auto bytes = archiver_->readMember(disk_.real(archive), entry->name + "/Contents/Info.plist", memberLimit);
    auto plist = platform::PropertyList::parse(bytes);
    auto identifier = plist.string("CFBundleIdentifier");
    auto version = plist.string("CFBundleShortVersionString");
    auto build = plist.string("CFBundleVersion");
    if (!identifier || *identifier != entry->identifier || !version || !build)
        throw OrganizerIssue("Dados do AU no backup não reconhecidos.");
    return Facts{*entry, role, *version, *build};
}

// Unpacks without judging the archive; the checks on owner, modes and size are in files and must
// be made by the caller beforehand.
void OrganizerBackupFormat::extract(const std::string& archive, const std::string& folder) const {
    archiver_->extract(disk_.real(archive), disk_.real(folder));
}
