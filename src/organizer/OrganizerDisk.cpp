/*
 * Resolves system paths to real ones and carries out the organizer's checks, writes, moves and
 * removals on them. A folder check starts at the root and works down, and createDirectory and lock
 * build on it, so a folder is made or locked only below parents that passed. The copy method joins
 * the folder check, signature, Info.plist and digest into one record and throws at the first step
 * that disagrees. Moves, removals and flushes of existing items go through the shared files_
 * object, which the configuration can replace. The methods are const and keep nothing between
 * calls.
 */
#include "organizer/OrganizerDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "organizer/InstalledManager.h"
#include "organizer/OrganizerIssue.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/SystemAccounts.h"
#include "updates/ManagerPackageCheck.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateVerifier.h"

namespace {

// The error comes in as an argument, so errno is read at the call, before building the exception
// can change it. The path becomes the exception's own text, which gives the "<path>: <error>" form
// that OrganizerFailureText shows to the user.
[[noreturn]] void fail(int error, const std::string& realPath) {
    throw std::system_error(error, std::generic_category(), realPath);
}

// Device 2049, inode 77 and digest "ab" give "2049:77:ab". The colons keep device 20 with inode 49
// apart from device 204 with inode 9.
std::string fingerprint(const struct stat& info, const std::string& digest) {
    // dev_t is 64 bits wide on Linux; all of it is written so that no two
    // volumes share a fingerprint.
    return std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ":" +
           std::to_string(static_cast<std::uint64_t>(info.st_ino)) + ":" + digest;
}

}  // namespace

// An empty file-operations pointer is replaced by the real operations here, so the methods use
// files_ without a null test. The pacing pointer is borrowed, never freed here, and may be null;
// it is only handed on to the digest.
OrganizerDisk::OrganizerDisk(const OrganizerConfiguration& configuration)
    : root_(configuration.root),
      systemOwnership_(configuration.systemOwnership),
      codesign_(configuration.codesign),
      files_(configuration.files ? configuration.files : std::make_shared<OrganizerFileOperations>()),
      hashingPacing_(configuration.hashingPacing) {}

std::string OrganizerDisk::real(const std::string& path) const { return root_.resolve(path); }

std::optional<struct stat> OrganizerDisk::fileInfo(const std::string& path) const {
    struct stat info{};
    if (::lstat(real(path).c_str(), &info) == 0) return info;
    // Only ENOENT counts as absent. Any other error, such as a refused search of a parent folder,
    // throws, so callers never take an item they could not examine for one that is missing. A link
    // whose target is gone still counts as present, since lstat looks at the link.
    if (errno == ENOENT) return std::nullopt;
    throw OrganizerIssue("Não foi possível conferir " + platform::lastComponent(path) + ".");
}

void OrganizerDisk::checkedDirectory(const std::string& path, bool allowMissing, bool mustBePrivate) const {
    // The walk runs over the real path up to the folder that stands for "/"
    // (the system's own "/", or a test tree's root, which is held to the
    // same rules as "/"), so a test tree behaves the same wherever it lies.
    std::string realPath = real(path);
    while (realPath.size() > 1 && realPath.back() == '/') realPath.pop_back();
    // The trailing slashes had to go first: lstat on "/a/b/" would follow a link at b, and the
    // comparison with the root's prefix would miss. A lone "/" keeps its slash.
    checkedRealDirectory(realPath, allowMissing, mustBePrivate);
}

void OrganizerDisk::checkedRealDirectory(const std::string& realPath, bool allowMissing, bool mustBePrivate) const {
    const bool top = realPath == "/" || (!root_.isSystem() && realPath == root_.prefix());
    // The recursion comes before this folder's own test, so the topmost folder is judged first.
    // Parents are never held to the private rule, as an ordinary 0755 parent would then be
    // refused.
    if (!top) checkedRealDirectory(platform::parentPath(realPath), allowMissing, false);
    const std::string name = platform::lastComponent(realPath);
    struct stat info{};
    if (::lstat(realPath.c_str(), &info) != 0) {
        if (errno != ENOENT) throw OrganizerIssue("Não foi possível conferir " + name + ".");
        // A missing parent returns here in its own call; the folders below it are then missing too
        // and return the same way.
        if (allowMissing) return;
        throw OrganizerIssue("Pasta indisponível: " + name + ".");
    }
    // The record comes from lstat, so a link is refused here even when it points to a folder.
    if (!S_ISDIR(info.st_mode)) throw OrganizerIssue("Pasta inesperada: " + name + ".");
    if (!systemOwnership_) return;
    // Owner, group, mode and access ACL are all read from the folder itself,
    // opened without following a link, so they are one folder's; opened as a
    // path only, it need not be readable by whoever previews.
    const std::string cannotCheck = "Não foi possível conferir " + name + ".";
    platform::Descriptor folder(::open(realPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // This overwrites the lstat record, so the owner and mode tested below belong to the folder
    // that is now open, not to whatever stood at the path a moment earlier.
    if (!folder || ::fstat(folder.get(), &info) != 0) throw OrganizerIssue(cannotCheck);
    bool openToOthers = true;
    try {
        openToOthers = platform::othersMayWrite(folder.get(), info.st_gid, info.st_mode, realPath);
    } catch (const std::system_error&) {
        throw OrganizerIssue(cannotCheck);
    }
    const bool foreignOwner = info.st_uid != 0;
    // The mask picks out every group and other bit: 0755 & 0077 is 0055 and is refused, while 0700
    // gives 0 and passes.
    const bool notPrivate = mustBePrivate && (info.st_mode & 0077) != 0;
    if (foreignOwner || openToOthers || notPrivate) throw OrganizerIssue("Permissões inesperadas em " + name + ".");
}

// Missing parents are made by recursion, always 0755, even when the folder asked for is private. A
// folder that already exists keeps its mode and is only checked, so under the ownership rules an
// existing 0755 folder is refused when a private one is wanted.
void OrganizerDisk::createDirectory(const std::string& path, bool privateDirectory) const {
    const std::string parent = platform::parentPath(path);
    if (!fileInfo(parent)) createDirectory(parent, false);
    checkedDirectory(parent, false, false);
    if (!fileInfo(path)) {
        const mode_t mode = privateDirectory ? 0700 : 0755;
        const std::string realPath = real(path);
        // If something takes the name after the test above, mkdir fails with EEXIST and the call
        // throws instead of adopting it.
        if (::mkdir(realPath.c_str(), mode) != 0) fail(errno, realPath);
        // The umask cuts the mode given to mkdir: 0755 under umask 077 would leave 0700.
        platform::setExactMode(realPath, mode, true);
        // What is put inside is reachable after a power cut only once the
        // new folder's own entry is on the disk.
        sync(parent);
    }
    checkedDirectory(path, false, privateDirectory);
}

void OrganizerDisk::setFileMode(const std::string& path, mode_t mode) const {
    platform::setExactMode(real(path), mode, false);
}

void OrganizerDisk::writeNewFile(const std::string& path, const std::string& contents, mode_t mode) const {
    const std::string realPath = real(path);
    // O_EXCL makes the open fail when the name is taken, even by a link, so existing contents are
    // never truncated.
    platform::Descriptor file(::open(realPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) fail(errno, realPath);
    // Set again on the open file because the umask applies to open as well: 0644 under umask 077
    // would stay 0600.
    if (::fchmod(file.get(), mode) != 0) fail(errno, realPath);
    std::size_t written = 0;
    // One write may take only part of the data. With 10 bytes and a first write of 4, the next
    // starts at offset 4 with 6 left. An interrupted call is repeated from the same offset, and
    // empty contents skip the loop but are still flushed.
    while (written < contents.size()) {
        ssize_t n = ::write(file.get(), contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, realPath);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) fail(errno, realPath);
    // Releasing the descriptor first leaves this as the only close, so its error can be reported
    // and the destructor does not close the same number again.
    if (::close(file.release()) != 0) fail(errno, realPath);
}

platform::FileLock OrganizerDisk::lock(const std::string& folder, const std::string& name) const {
    // Missing parents are allowed because createDirectory makes them next; those that exist must
    // pass before anything is created below them.
    checkedDirectory(platform::parentPath(folder), true, false);
    createDirectory(folder, true);
    const std::string cannotLock = "Não foi possível bloquear a pasta de organização.";
    platform::Descriptor opened(::open(real(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) throw OrganizerIssue(cannotLock);
    try {
        return platform::FileLock::acquire(opened.get(), name, false);
    } catch (const platform::FileLock::Error& error) {
        // Failing to open the lock file gets its own message; every other lock failure, including
        // a lock held by another run, shares the second one.
        if (error.failure == platform::FileLock::Failure::cannotOpen) throw OrganizerIssue(cannotLock);
        throw OrganizerIssue("Outra organização está em andamento ou a pasta de segurança precisa de atenção.");
    }
}

void OrganizerDisk::rename(const std::string& from, const std::string& to, bool swapping) const {
    try {
        // The arguments go through real() inside the try, and any standard exception is replaced
        // by one message, so callers see a single kind of failure and the system's error text is
        // dropped.
        files_->rename(real(from), real(to), swapping);
    } catch (const std::exception&) {
        throw OrganizerIssue("O macOS não conseguiu mover " + platform::lastComponent(from) + " com segurança.");
    }
}

bool OrganizerDisk::removeTree(const std::string& path, platform::Provenance provenance,
                               const std::vector<std::string>& last) const {
    return files_->removeTree(real(path), provenance, last);
}

platform::Descriptor OrganizerDisk::openFolder(const std::string& path) const {
    const std::string realPath = real(path);
    platform::Descriptor folder(::open(realPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing folder yields the empty descriptor. A final link or a plain file makes the
    // open fail with another error, which throws.
    if (!folder && errno != ENOENT) fail(errno, realPath);
    return folder;
}

bool OrganizerDisk::removeLeftover(int parent, const std::string& name, const platform::OwnFolder& folder,
                                   const std::string& shown, platform::Provenance provenance,
                                   const std::vector<std::string>& last) const {
    return files_->removeLeftover(parent, name, folder, real(shown), provenance, last);
}

void OrganizerDisk::removeFolder(const std::string& path) const { files_->removeFolder(real(path)); }

void OrganizerDisk::sync(const std::string& path) const { files_->sync(real(path)); }

void OrganizerDisk::syncTree(const std::string& path) const {
    const std::string top = real(path);
    std::vector<std::string> items;
    platform::walkTree(top, [&items, &top](const platform::TreeItem& item) {
        // Links and special files are left out: sync opens without following links, so it would
        // fail on one and stop the whole flush.
        if (item.kind == platform::FileKind::regular || item.kind == platform::FileKind::directory)
            items.push_back(top + "/" + item.relativePath);
        return true;
    });
    // The walk meets a folder before what it holds; each folder is flushed
    // after its contents.
    for (auto item = items.rbegin(); item != items.rend(); ++item) files_->sync(*item);
    files_->sync(top);
}

// The requirement is built from the entry's identifier, tying the check to this container. Nothing
// is returned, so copy relies on a refusal arriving as an exception.
void OrganizerDisk::verify(const std::string& bundle, const OrganizerEntry& entry) const {
    const std::string requirement = InstalledManager::testRequirement(entry.identifier);
    ManagerPackageCheck::command(codesign_, {"--verify", "--deep", "--strict", "--all-architectures",
                                             "--test-requirement", requirement, real(bundle)});
}

std::optional<OrganizerCopy> OrganizerDisk::copy(const std::string& path, const OrganizerEntry& entry) const {
    // A missing parent is accepted here, so an absent location ends in "nothing" below instead of
    // an error.
    checkedDirectory(platform::parentPath(path), true, false);
    auto before = fileInfo(path);
    if (!before) return std::nullopt;
    // The mask 0022 is group and other write: 0775 leaves 0020 and is refused, 0755 leaves 0. A
    // link in place of the bundle fails the folder test whether or not the ownership rules apply.
    if (!S_ISDIR(before->st_mode) || (systemOwnership_ && (before->st_uid != 0 || (before->st_mode & 0022) != 0)))
        throw OrganizerIssue("A cópia em " + path + " está em um local ou estado inesperado.");
    verify(path, entry);
    const std::string plistPath = real(path + "/Contents/Info.plist");
    PluginUpdateFiles::regular(plistPath);
    auto plist = platform::PropertyList::read(plistPath, platform::PropertyList::largestInfoPlist);
    auto identifier = plist.string("CFBundleIdentifier");
    auto version = plist.string("CFBundleShortVersionString");
    auto build = plist.string("CFBundleVersion");
    // The presence tests stand before each dereference, so a missing key ends in the same message
    // as a wrong identifier or a version that is not accepted.
    if (!identifier || *identifier != entry.identifier || !version || !build ||
        !PluginUpdateVerifier::version(*version) || !PluginUpdateVerifier::version(*build))
        throw OrganizerIssue("Versão do plugin não reconhecida.");
    std::string digest = PluginUpdateFiles::bundleDigest(real(path), PluginUpdateFiles::defaultWorkers(), hashingPacing_);
    auto after = fileInfo(path);
    // Signature, Info.plist and digest were read by path, one after another. The same device and
    // inode before and after tie them to one folder; a bundle swapped in meanwhile has another
    // inode and is refused.
    if (!after || after->st_dev != before->st_dev || after->st_ino != before->st_ino)
        throw OrganizerIssue("A cópia foi alterada durante a verificação.");
    return OrganizerCopy{*version, *build, digest, fingerprint(*before, digest)};
}
