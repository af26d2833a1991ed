// Backup archives are read as root: the Info.plist member is read for the
// listing, and the whole archive is extracted for a restore. Both run on any
// bytes, under small limits so each input stays quick.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Archive.h"

namespace {

// The harness's own folder, removed again when the run ends normally, so
// repeated runs leave nothing in the temporary folder.
class WorkFolder {
public:
    WorkFolder() {
        path_ = std::filesystem::temp_directory_path() / "orvanta-fuzz-archive-XXXXXX";
        if (::mkdtemp(path_.data()) == nullptr) std::abort();
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& workFolder() {
    static const WorkFolder folder;
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh destination each time: what an extraction made may not be
    // removable by an ordinary user (a folder archived with mode 0).
    static unsigned long runs = 0;
    std::error_code ignored;
    std::filesystem::remove_all(workFolder() + "/out" + std::to_string(runs), ignored);
    const std::string archive = workFolder() + "/original.zip";
    const std::string out = workFolder() + "/out" + std::to_string(++runs);
    std::filesystem::remove(archive, ignored);
    if (!std::filesystem::create_directory(out)) std::abort();
    {
        std::ofstream file(archive, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::ArchiveLimits limits;
    limits.members = 256;
    limits.expandedBytes = 1 << 20;
    platform::ZipArchiver archiver(limits);
    try {
        auto bytes = archiver.readMember(archive, "X.app/Contents/Info.plist", 262144);
        if (bytes.size() > 262144) __builtin_trap();
    } catch (const platform::ArchiveError&) {
    } catch (const std::system_error&) {
    }
    try {
        archiver.extract(archive, out);
    } catch (const platform::ArchiveError&) {
    } catch (const std::system_error&) {
    }
    // Nothing may land outside the destination.
    for (const auto& item : std::filesystem::directory_iterator(workFolder())) {
        auto name = item.path().filename();
        if (name != "original.zip" && name.string().rfind("out", 0) != 0) __builtin_trap();
    }
    return 0;
}
