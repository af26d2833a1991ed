/*
 * Reads a plain file piece by piece through a single descriptor. Both constructors lead to open(),
 * which checks the opened descriptor rather than the path, so the file examined is the file later
 * read. It also records the size at that moment; read() compares its running total with that size
 * to decide when the end is known.
 */
#include "platform/RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/Files.h"

namespace platform {
namespace {

// O_NONBLOCK keeps a pipe swapped in for the file from stalling the open.
constexpr int regularFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

RegularFileReader::RegularFileReader(const std::string& path) : name_(path) { open(AT_FDCWD, path.c_str()); }

// The folder is kept by pointer for error texts, so it must outlive the reader.
RegularFileReader::RegularFileReader(const OpenFolder& folder, const std::string& name) : folder_(&folder), name_(name) {
    open(folder.fd(), name.c_str());
}

// The path is put together only for an error.
std::string RegularFileReader::shown() const { return folder_ != nullptr ? folder_->path() + "/" + name_ : name_; }

void RegularFileReader::open(int folder, const char* name) {
    file_ = Descriptor(::openat(folder, name, regularFlags));
    if (!file_) {
        // With O_NOFOLLOW, ELOOP is how a final symbolic link shows up.
        if (errno == ELOOP) throw NotRegularFile(shown());
        throw std::system_error(errno, std::generic_category(), shown());
    }
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) throw std::system_error(errno, std::generic_category(), shown());
    if (!S_ISREG(status.st_mode)) throw NotRegularFile(shown());
    size_ = static_cast<std::uint64_t>(status.st_size);
}

std::size_t RegularFileReader::read(std::span<std::uint8_t> into) {
    if (into.empty()) throw std::invalid_argument("read buffer is empty");
    if (ended_) return 0;
    for (;;) {
        ssize_t got = ::read(file_.get(), into.data(), into.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), shown());
        }
        const auto count = static_cast<std::size_t>(got);
        total_ += count;
        // With a 4096-byte buffer, a 10-byte file ends on its first read; with a 10-byte buffer it
        // takes another read, returning 0.
        ended_ = count == 0 || (count < into.size() && total_ == size_);
        return count;
    }
}

}  // namespace platform
