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
    // `destination`. Entries with "..", absolute paths, or that would be
    // written through a symbolic link are refused, and an entry never
    // replaces one extracted before it.
    virtual void extract(const std::string& archive, const std::string& destination) const = 0;

    // The bytes of one member, refused when larger than `limit` bytes.
    virtual std::vector<std::uint8_t> readMember(const std::string& archive, const std::string& member,
                                                 std::size_t limit) const = 0;
};

// The archiver over libarchive.
class ZipArchiver final : public Archiver {
public:
    void create(const std::string& source, const std::string& archive) const override;
    void extract(const std::string& archive, const std::string& destination) const override;
    std::vector<std::uint8_t> readMember(const std::string& archive, const std::string& member,
                                         std::size_t limit) const override;
};

}  // namespace platform
