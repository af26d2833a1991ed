#include "platform/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <system_error>

#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/SharedLibrary.h"

namespace platform {
namespace {

constexpr std::size_t chunkSize = 256 * 1024;

// libarchive, loaded the first time a backup is written or read
// (SharedLibrary).
struct Archive {
    decltype(&::archive_entry_filetype) archive_entry_filetype;
    decltype(&::archive_entry_free) archive_entry_free;
    decltype(&::archive_entry_hardlink) archive_entry_hardlink;
    decltype(&::archive_entry_new) archive_entry_new;
    decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8;
    decltype(&::archive_entry_perm) archive_entry_perm;
    decltype(&::archive_entry_set_mode) archive_entry_set_mode;
    decltype(&::archive_entry_set_mtime) archive_entry_set_mtime;
    decltype(&::archive_entry_set_pathname_utf8) archive_entry_set_pathname_utf8;
    decltype(&::archive_entry_set_perm) archive_entry_set_perm;
    decltype(&::archive_entry_set_size) archive_entry_set_size;
    decltype(&::archive_entry_set_symlink_utf8) archive_entry_set_symlink_utf8;
    decltype(&::archive_entry_size) archive_entry_size;
    decltype(&::archive_entry_size_is_set) archive_entry_size_is_set;
    decltype(&::archive_errno) archive_errno;
    decltype(&::archive_error_string) archive_error_string;
    decltype(&::archive_read_data) archive_read_data;
    decltype(&::archive_read_data_block) archive_read_data_block;
    decltype(&::archive_read_free) archive_read_free;
    decltype(&::archive_read_new) archive_read_new;
    decltype(&::archive_read_next_header) archive_read_next_header;
    decltype(&::archive_read_open_fd) archive_read_open_fd;
    decltype(&::archive_read_set_options) archive_read_set_options;
    decltype(&::archive_read_support_format_zip_seekable) archive_read_support_format_zip_seekable;
    decltype(&::archive_write_close) archive_write_close;
    decltype(&::archive_write_data) archive_write_data;
    decltype(&::archive_write_data_block) archive_write_data_block;
    decltype(&::archive_write_disk_new) archive_write_disk_new;
    decltype(&::archive_write_disk_set_options) archive_write_disk_set_options;
    decltype(&::archive_write_finish_entry) archive_write_finish_entry;
    decltype(&::archive_write_free) archive_write_free;
    decltype(&::archive_write_header) archive_write_header;
    decltype(&::archive_write_new) archive_write_new;
    decltype(&::archive_write_open) archive_write_open;
    decltype(&::archive_write_set_bytes_in_last_block) archive_write_set_bytes_in_last_block;
    decltype(&::archive_write_set_format_zip) archive_write_set_format_zip;
    decltype(&::archive_write_set_options) archive_write_set_options;
    decltype(&::archive_write_zip_set_compression_deflate) archive_write_zip_set_compression_deflate;
};

// ArchiveError when libarchive cannot be loaded.
const Archive& api() {
    static const Archive functions = [] {
        try {
            const SharedLibrary library("libarchive.so.13");
            Archive archive{};
// Each member from the library function of the same name.
#define RESOLVE(name) library.resolve(archive.name, #name)
            RESOLVE(archive_entry_filetype);
            RESOLVE(archive_entry_free);
            RESOLVE(archive_entry_hardlink);
            RESOLVE(archive_entry_new);
            RESOLVE(archive_entry_pathname_utf8);
            RESOLVE(archive_entry_perm);
            RESOLVE(archive_entry_set_mode);
            RESOLVE(archive_entry_set_mtime);
            RESOLVE(archive_entry_set_pathname_utf8);
            RESOLVE(archive_entry_set_perm);
            RESOLVE(archive_entry_set_size);
            RESOLVE(archive_entry_set_symlink_utf8);
            RESOLVE(archive_entry_size);
            RESOLVE(archive_entry_size_is_set);
            RESOLVE(archive_errno);
            RESOLVE(archive_error_string);
            RESOLVE(archive_read_data);
            RESOLVE(archive_read_data_block);
            RESOLVE(archive_read_free);
            RESOLVE(archive_read_new);
            RESOLVE(archive_read_next_header);
            RESOLVE(archive_read_open_fd);
            RESOLVE(archive_read_set_options);
            RESOLVE(archive_read_support_format_zip_seekable);
            RESOLVE(archive_write_close);
            RESOLVE(archive_write_data);
            RESOLVE(archive_write_data_block);
            RESOLVE(archive_write_disk_new);
            RESOLVE(archive_write_disk_set_options);
            RESOLVE(archive_write_finish_entry);
            RESOLVE(archive_write_free);
            RESOLVE(archive_write_header);
            RESOLVE(archive_write_new);
            RESOLVE(archive_write_open);
            RESOLVE(archive_write_set_bytes_in_last_block);
            RESOLVE(archive_write_set_format_zip);
            RESOLVE(archive_write_set_options);
            RESOLVE(archive_write_zip_set_compression_deflate);
#undef RESOLVE
            return archive;
        } catch (const SharedLibrary::Error& error) {
            throw ArchiveError(error.what());
        }
    }();
    return functions;
}

// Member names are UTF-8 whatever the process locale: libarchive converts
// names through the thread's locale, so it runs under C.UTF-8 for this thread
// only, leaving the rest of the process alone.
class UTF8Locale {
public:
    UTF8Locale() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (locale_ == static_cast<locale_t>(0)) throw ArchiveError("UTF-8 locale unavailable");
        previous_ = ::uselocale(locale_);
    }
    ~UTF8Locale() {
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    UTF8Locale(const UTF8Locale&) = delete;
    UTF8Locale& operator=(const UTF8Locale&) = delete;

private:
    locale_t locale_;
    locale_t previous_{};
};

// An archive beyond the limits: refused, though not shown to be damaged.
class BeyondLimits : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

using ArchivePointer = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPointer = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

[[noreturn]] void fail(archive* a, const std::string& what) {
    const char* message = a != nullptr ? api().archive_error_string(a) : nullptr;
    std::string text = what + (message != nullptr ? std::string(": ") + message : std::string());
    // libarchive says only "Write error" when the system refused a write; the
    // system's reason (a full disk above all) is what the user can act on.
    // Its own kinds of failure are kept out: a damaged archive and a misuse
    // borrow EILSEQ and EINVAL, whose texts would mislead.
    const int number = a != nullptr ? api().archive_errno(a) : 0;
    if (number > 0 && number != EILSEQ && number != EINVAL) {
        const std::string reason = std::generic_category().message(number);
        if (text.find(reason) == std::string::npos) text += " (" + reason + ")";
    }
    throw ArchiveError(text);
}

// Where a zip writer's bytes go. A write the system refuses (a full disk) is
// kept here instead of being handed back: once a write fails under it,
// libarchive 3.6 frees neither the member's compressor nor its own block
// buffer. The writer looks here after each step and stops, and libarchive,
// never told, closes cleanly.
struct ZipOutput {
    int fd;
    int error = 0;

    static la_ssize_t write(archive*, void* data, const void* buffer, size_t length) {
        auto* output = static_cast<ZipOutput*>(data);
        const auto* bytes = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (output->error == 0 && done < length) {
            ssize_t n = ::write(output->fd, bytes + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                output->error = n < 0 ? errno : EIO;
            else
                done += static_cast<std::size_t>(n);
        }
        return static_cast<la_ssize_t>(length);
    }
};

class ZipWriter {
public:
    ZipWriter(int fd, const std::string& archivePath)
        : output_{fd}, a_(api().archive_write_new(), api().archive_write_free), path_(archivePath) {
        if (!a_) throw ArchiveError("archive writer unavailable");
        // The last block is not padded: a zip file ends with its directory.
        if (api().archive_write_set_format_zip(a_.get()) != ARCHIVE_OK ||
            api().archive_write_zip_set_compression_deflate(a_.get()) != ARCHIVE_OK ||
            api().archive_write_set_options(a_.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            api().archive_write_set_bytes_in_last_block(a_.get(), 1) != ARCHIVE_OK ||
            api().archive_write_open(a_.get(), &output_, nullptr, &ZipOutput::write, nullptr) != ARCHIVE_OK)
            fail(a_.get(), path_);
    }

    void add(const std::string& path, const std::string& name) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path);
        EntryPointer entry(api().archive_entry_new(), api().archive_entry_free);
        api().archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        api().archive_entry_set_mode(entry.get(), info.st_mode);
        api().archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        if (S_ISDIR(info.st_mode)) {
            api().archive_entry_set_size(entry.get(), 0);
            header(entry.get());
            for (const auto& child : folderNames(path)) add(path + "/" + child, name + "/" + child);
        } else if (S_ISLNK(info.st_mode)) {
            std::array<char, 4096> target{};
            ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0) throw std::system_error(errno, std::generic_category(), path);
            if (static_cast<std::size_t>(length) >= target.size()) throw ArchiveError(path + ": link too long");
            const std::string link(target.data(), static_cast<std::size_t>(length));
            api().archive_entry_set_symlink_utf8(entry.get(), link.c_str());
            api().archive_entry_set_size(entry.get(), 0);
            header(entry.get());
        } else if (S_ISREG(info.st_mode)) {
            Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (file.get() < 0) throw std::system_error(errno, std::generic_category(), path);
            api().archive_entry_set_size(entry.get(), info.st_size);
            header(entry.get());
            std::vector<char> chunk(chunkSize);
            std::int64_t written = 0;
            for (;;) {
                ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) throw std::system_error(errno, std::generic_category(), path);
                if (got == 0) break;
                if (api().archive_write_data(a_.get(), chunk.data(), static_cast<std::size_t>(got)) != got)
                    fail(a_.get(), path_);
                checkOutput();
                written += got;
            }
            // A file that changed size while it was read would leave an
            // archive that does not hold what was inspected.
            if (written != info.st_size) throw ArchiveError(path + ": changed while it was archived");
        } else {
            throw ArchiveError(path + ": not a file, folder or link");
        }
    }

    void close() {
        if (api().archive_write_close(a_.get()) != ARCHIVE_OK) fail(a_.get(), path_);
        checkOutput();
    }

private:
    void header(archive_entry* entry) {
        if (api().archive_write_header(a_.get(), entry) != ARCHIVE_OK) fail(a_.get(), path_);
        checkOutput();
    }

    void checkOutput() const {
        if (output_.error != 0) throw std::system_error(output_.error, std::generic_category(), path_);
    }

    ZipOutput output_;  // declared first: libarchive writes to it until it is freed
    ArchivePointer a_;
    std::string path_;
};

std::uint64_t little(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

void readAt(int fd, std::uint8_t* into, std::size_t size, off_t offset, const std::string& path) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::generic_category(), path);
        if (got == 0) throw ArchiveError(path + ": truncated");
        done += static_cast<std::size_t>(got);
    }
}

// The largest member count that any end-of-directory record near the end of
// the file declares, the 64-bit form included. libarchive sets up a record
// for every declared member before it hands over the first one, so the count
// must be known before libarchive sees the file. Every candidate counts, not
// only the one libarchive will choose.
std::uint64_t declaredMembers(int fd, std::uint64_t size, const std::string& path) {
    constexpr std::size_t record = 22;
    constexpr std::size_t locator = 20;
    constexpr std::size_t record64 = 56;
    std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65535 + record + locator));
    std::vector<std::uint8_t> tail(tailSize);
    readAt(fd, tail.data(), tail.size(), static_cast<off_t>(size - tailSize), path);
    std::uint64_t most = 0;
    for (std::size_t at = tail.size() >= record ? tail.size() - record + 1 : 0; at-- > 0;) {
        const std::uint8_t* p = tail.data() + at;
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
        most = std::max({most, little(p + 8, 2), little(p + 10, 2)});
        if (at < locator) continue;
        const std::uint8_t* l = p - locator;
        if (l[0] != 'P' || l[1] != 'K' || l[2] != 6 || l[3] != 7) continue;
        std::uint64_t offset = little(l + 8, 8);
        if (offset > size || size - offset < record64) throw ArchiveError(path + ": bad 64-bit directory record");
        std::array<std::uint8_t, record64> big{};
        readAt(fd, big.data(), big.size(), static_cast<off_t>(offset), path);
        if (big[0] != 'P' || big[1] != 'K' || big[2] != 6 || big[3] != 6)
            throw ArchiveError(path + ": bad 64-bit directory record");
        most = std::max({most, little(big.data() + 24, 8), little(big.data() + 32, 8)});
    }
    return most;
}

// A zip file opened for reading; owns the descriptor libarchive reads from.
class ZipReader {
public:
    ZipReader(const std::string& archivePath, const ArchiveLimits& limits)
        : file_(::open(archivePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)),
          a_(api().archive_read_new(), api().archive_read_free),
          path_(archivePath) {
        if (file_.get() < 0) throw std::system_error(errno, std::generic_category(), archivePath);
        if (!a_) throw ArchiveError("archive reader unavailable");
        struct stat info{};
        if (::fstat(file_.get(), &info) != 0) throw std::system_error(errno, std::generic_category(), archivePath);
        if (!S_ISREG(info.st_mode)) throw ArchiveError(archivePath + ": not a regular file");
        size_ = static_cast<std::uint64_t>(info.st_size);
        if (declaredMembers(file_.get(), size_, archivePath) > limits.members)
            throw BeyondLimits(archivePath + ": too many members");
        // Only the seekable zip reader uses the central directory, which is
        // where a member's mode, and so whether it is a symbolic link, is kept.
        if (api().archive_read_support_format_zip_seekable(a_.get()) != ARCHIVE_OK ||
            api().archive_read_set_options(a_.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            api().archive_read_open_fd(a_.get(), file_.get(), chunkSize) != ARCHIVE_OK)
            fail(a_.get(), path_);
    }

    // The next entry, or nullptr at the end.
    archive_entry* next() {
        archive_entry* entry = nullptr;
        int result = api().archive_read_next_header(a_.get(), &entry);
        if (result == ARCHIVE_EOF) return nullptr;
        if (result != ARCHIVE_OK) fail(a_.get(), path_);
        return entry;
    }

    archive* get() { return a_.get(); }
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }

private:
    Descriptor file_;  // declared first: closed after the reader is freed
    ArchivePointer a_;
    std::string path_;
    std::uint64_t size_ = 0;
};

// A member name is extracted only below the destination: never absolute,
// never with a ".." component, never empty.
bool safeMemberName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Control characters (a line feed above all) have no place in a bundle's
// file names, and would let one name pass for two lines wherever names are
// listed.
bool hasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Bytes an extraction may write: the absolute bound, and the bound the
// archive's own size sets.
std::uint64_t expansionBudget(const ArchiveLimits& limits, std::uint64_t archiveSize) {
    std::uint64_t byRatio = archiveSize > (UINT64_MAX - limits.ratioAllowance) / std::max<std::uint64_t>(limits.ratio, 1)
                                ? UINT64_MAX
                                : archiveSize * limits.ratio + limits.ratioAllowance;
    return std::min(limits.expandedBytes, byRatio);
}

}  // namespace

void ZipArchiver::create(const std::string& source, const std::string& archivePath) const {
    UTF8Locale utf8;
    Descriptor file(::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) throw std::system_error(errno, std::generic_category(), archivePath);
    // Exact mode, whatever the umask.
    if (::fchmod(file.get(), 0600) != 0) throw std::system_error(errno, std::generic_category(), archivePath);
    ZipWriter writer(file.get(), archivePath);
    writer.add(source, lastComponent(source));
    writer.close();
    if (::fsync(file.get()) != 0) throw std::system_error(errno, std::generic_category(), archivePath);
}

void ZipArchiver::extract(const std::string& archivePath, const std::string& destination) const {
    UTF8Locale utf8;
    ZipReader reader(archivePath, limits_);
    const std::uint64_t budget = expansionBudget(limits_, reader.size());
    std::uint64_t written = 0;
    std::uint64_t members = 0;
    ArchivePointer disk(api().archive_write_disk_new(), api().archive_write_free);
    if (!disk) throw ArchiveError("archive extractor unavailable");
    // No "..", no writing through a symbolic link, no replacing what an
    // earlier entry made; modes as archived (set-id bits only with owner
    // restoration, which we never ask for), no owners, no extended data.
    const int flags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                      ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME;
    if (api().archive_write_disk_set_options(disk.get(), flags) != ARCHIVE_OK) fail(disk.get(), destination);
    std::set<std::string> seen;
    while (archive_entry* entry = reader.next()) {
        if (++members > limits_.members) throw BeyondLimits(archivePath + ": too many members");
        const char* raw = api().archive_entry_pathname_utf8(entry);
        std::string name = raw != nullptr ? raw : "";
        // Absolute names are refused here because the destination prefix
        // below makes every name absolute.
        if (!safeMemberName(name)) throw ArchiveError(archivePath + ": unsafe member name");
        if (hasControlCharacter(name)) throw ArchiveError(archivePath + ": member name with a control character");
        if (api().archive_entry_hardlink(entry) != nullptr) throw ArchiveError(archivePath + ": hard link member");
        auto type = api().archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            throw ArchiveError(archivePath + ": unsupported member type");
        // Two members of one name would let the second silently stand in
        // for (or be dropped in favour of) the first.
        std::string key = name;
        while (key.size() > 1 && key.back() == '/') key.pop_back();
        if (!seen.insert(key).second) throw ArchiveError(archivePath + ": duplicate member " + key);
        // A set-id file extracted by root would run as root.
        api().archive_entry_set_perm(entry, api().archive_entry_perm(entry) & 0777);
        if (api().archive_entry_size_is_set(entry) && api().archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(api().archive_entry_size(entry)) > budget - written)
            throw BeyondLimits(archivePath + ": expands beyond " + std::to_string(budget) + " bytes");
        std::string target = destination + "/" + name;
        api().archive_entry_set_pathname_utf8(entry, target.c_str());
        if (api().archive_write_header(disk.get(), entry) != ARCHIVE_OK) fail(disk.get(), target);
        if (type == AE_IFREG && api().archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int result = api().archive_read_data_block(reader.get(), &block, &size, &offset);
                if (result == ARCHIVE_EOF) break;
                if (result != ARCHIVE_OK) fail(reader.get(), archivePath);
                // Counted as written, whatever the member's header said.
                if (size > budget - written)
                    throw BeyondLimits(archivePath + ": expands beyond " + std::to_string(budget) + " bytes");
                written += size;
                if (api().archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                    fail(disk.get(), target);
            }
        }
        if (api().archive_write_finish_entry(disk.get()) != ARCHIVE_OK) fail(disk.get(), target);
    }
    if (api().archive_write_close(disk.get()) != ARCHIVE_OK) fail(disk.get(), destination);
}

std::vector<std::uint8_t> ZipArchiver::readMember(const std::string& archivePath, const std::string& member,
                                                  std::size_t limit) const {
    UTF8Locale utf8;
    ZipReader reader(archivePath, limits_);
    std::uint64_t members = 0;
    while (archive_entry* entry = reader.next()) {
        if (++members > limits_.members) throw BeyondLimits(archivePath + ": too many members");
        const char* raw = api().archive_entry_pathname_utf8(entry);
        if (raw == nullptr || member != raw) continue;
        if (api().archive_entry_filetype(entry) != AE_IFREG)
            throw ArchiveError(archivePath + ": " + member + " is not a file");
        std::vector<std::uint8_t> bytes;
        std::array<std::uint8_t, 65536> chunk{};
        for (;;) {
            la_ssize_t got = api().archive_read_data(reader.get(), chunk.data(), chunk.size());
            if (got < 0) fail(reader.get(), archivePath);
            if (got == 0) return bytes;
            if (bytes.size() + static_cast<std::size_t>(got) > limit)
                throw ArchiveError(archivePath + ": " + member + " is too large");
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    throw ArchiveError(archivePath + ": no member " + member);
}

void ZipArchiver::readWhole(const std::string& archivePath) const {
    try {
        UTF8Locale utf8;
        ZipReader reader(archivePath, limits_);
        const std::uint64_t budget = expansionBudget(limits_, reader.size());
        std::uint64_t read = 0;
        std::uint64_t members = 0;
        std::vector<std::uint8_t> chunk(chunkSize);
        while (reader.next() != nullptr) {
            if (++members > limits_.members) throw BeyondLimits(archivePath + ": too many members");
            // The reader checks each member's data against its recorded
            // checksum as it reaches the member's end.
            for (;;) {
                la_ssize_t got = api().archive_read_data(reader.get(), chunk.data(), chunk.size());
                if (got < 0) fail(reader.get(), archivePath);
                if (got == 0) break;
                if (static_cast<std::uint64_t>(got) > budget - read)
                    throw BeyondLimits(archivePath + ": expands beyond " + std::to_string(budget) + " bytes");
                read += static_cast<std::uint64_t>(got);
            }
        }
    } catch (const BeyondLimits& beyond) {
        throw std::length_error(beyond.what());
    }
}

}  // namespace platform
