#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A zip archive that could not be written or read as required.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Zip archives of bundle folders: one seam so tests can make a step fail.
class Archiver {
public:
    virtual ~Archiver() = default;

    // Archives the folder at `source` into a new zip file at `archive`, with
    // the folder itself as the top entry ("Name.app/..."). Symbolic links are
    // stored as links, never followed. The archive is created exclusively
    // (an existing file is never replaced) with mode 0600, whatever the umask.
    virtual void create(const std::string& source, const std::string& archive) const = 0;

    // Extracts every entry of the zip file into the existing folder
    // `destination`. Entries with "..", absolute paths, control characters in
    // their names, or that would be written through a symbolic link are
    // refused, as are hard links, devices, pipes and sockets; an entry never
    // replaces one extracted before it; set-user-id, set-group-id and sticky
    // bits are never restored. Every member gets exactly its archived mode,
    // whatever the umask; a folder the archive holds no entry for (only
    // members inside it) is made as the process's umask allows, 0777 less
    // the umask. Throws ArchiveError; what was extracted before a failure
    // stays in `destination`.
    virtual void extract(const std::string& archive, const std::string& destination) const = 0;

    // The bytes of one member, refused when larger than `limit` bytes.
    virtual std::vector<std::uint8_t> readMember(const std::string& archive, const std::string& member,
                                                 std::size_t limit) const = 0;

    // Reads every member to its end, as an extraction would, and writes
    // nothing. Throws ArchiveError when the archive does not read whole (cut
    // short, a member's data damaged, no directory); an archive beyond the
    // limits is not judged and throws std::length_error; a file that cannot
    // be opened throws std::system_error.
    virtual void readWhole(const std::string& archive) const = 0;
};

// What reading one archive may cost. Archives are extracted as root into
// system folders, and a small archive can stand for an enormous tree: a
// member of zeros compresses a thousand to one, and libarchive keeps every
// member the archive's directory declares in memory before the first one is
// read.
struct ArchiveLimits {
    // Members declared or read.
    std::uint64_t members = 100000;
    // Bytes written by one extraction, all members together.
    std::uint64_t expandedBytes = 4ull * 1024 * 1024 * 1024;
    // Bytes written per byte of archive, beyond a small allowance, so a small
    // archive cannot fill a volume either.
    std::uint64_t ratio = 100;
    std::uint64_t ratioAllowance = 16 * 1024 * 1024;
};

// The archiver over libarchive.
class ZipArchiver final : public Archiver {
public:
    explicit ZipArchiver(ArchiveLimits limits = {}) : limits_(limits) {}

    void create(const std::string& source, const std::string& archive) const override;
    void extract(const std::string& archive, const std::string& destination) const override;
    std::vector<std::uint8_t> readMember(const std::string& archive, const std::string& member,
                                         std::size_t limit) const override;
    void readWhole(const std::string& archive) const override;

private:
    ArchiveLimits limits_;
};

}  // namespace platform
