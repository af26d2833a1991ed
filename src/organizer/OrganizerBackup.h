#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One backup as the restore list shows it.
struct OrganizerBackup {
    std::string id;
    std::string name;
    // The full system path the restore writes to.
    std::string destination;
    std::string version;
    std::string build;
    bool fromInstaller = false;
    // The archive's modification time, whole seconds since 1970.
    std::int64_t created = 0;
    // The copy now at the destination as "version (build)".
    std::optional<std::string> installedVersion;
    bool isBlocked = false;
    bool alternateCopyExists = false;
    // 64 lower-case hexadecimal digits binding this description to the disk.
    std::string token;

    // Seconds from 1970-01-01 to 2001-01-01, the epoch of the JSON form.
    static constexpr std::int64_t referenceEpoch = 978307200;

    bool operator==(const OrganizerBackup&) const = default;

    // The JSON array of backups: keys equal the field names, installedVersion
    // left out when absent, created as seconds since 2001-01-01.
    static std::string json(const std::vector<OrganizerBackup>& backups);
    // Reads that form back. Throws platform::JSONDecodingError.
    static std::vector<OrganizerBackup> fromJSON(std::string_view text);
};
