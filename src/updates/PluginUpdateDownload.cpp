#include "updates/PluginUpdateDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "app/ManagerBuildProfile.h"
#include "platform/Cancelled.h"
#include "platform/Descriptor.h"
#include "platform/HashingFileWriter.h"
#include "platform/JSONText.h"
#include "platform/Uuid.h"
#include "updates/PluginUpdateError.h"

namespace {

constexpr std::size_t writerBlockSize = 1024 * 1024;
constexpr std::size_t writerBlocks = 4;

[[noreturn]] void refuse() { throw PluginUpdateError(PluginUpdateError::Case::package); }

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The partial file, removed unless it became the package.
class PartialFile {
public:
    PartialFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~PartialFile() {
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void keep() { name_.clear(); }

private:
    int folder_;
    std::string name_;
};

}  // namespace

std::string PluginUpdateDownload::endpoint() { return std::string(ManagerBuildProfile::serviceOrigin) + path; }

platform::HttpSessionConfiguration PluginUpdateDownload::sessionConfiguration() {
    return {std::chrono::seconds(60), std::chrono::minutes(30)};
}

std::vector<std::uint8_t> PluginUpdateDownload::requestBody(const PluginUpdateRelease& release) {
    const std::string text = "{\"releaseId\":" + platform::jsonQuoted(release.releaseId, false) +
                             ",\"sha256\":" + platform::jsonQuoted(release.sha256, false) +
                             ",\"version\":" + platform::jsonQuoted(release.version, false) + "}";
    return {text.begin(), text.end()};
}

PluginUpdateDownload::PluginUpdateDownload(std::string directory, PluginUpdateRelease release, Progress progress,
                                           platform::HttpTestHooks hooks)
    : PluginUpdateDownload(std::move(directory), std::move(release), std::move(progress),
                           Seams{.hooks = std::move(hooks)}) {}

PluginUpdateDownload::PluginUpdateDownload(std::string directory, PluginUpdateRelease release, Progress progress,
                                           Seams seams)
    : directory_(std::move(directory)),
      release_(std::move(release)),
      progress_(std::move(progress)),
      seams_(std::move(seams)) {}

void PluginUpdateDownload::checkHead(const platform::HttpHead& head, std::int64_t size) {
    if (head.status != 200) refuse();
    // Redirects are never followed, so only a broken layer below could bring
    // a reply from elsewhere; the test still stands between it and the disk.
    if (head.url != endpoint()) refuse();
    int contentTypes = 0;
    for (const auto& [name, value] : head.headers) {
        if (name.size() != 12) continue;
        std::string lower;
        for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (lower != "content-type") continue;
        // Two headers would each name a type; which one counts is a guess.
        if (++contentTypes > 1 || value != "application/octet-stream") refuse();
    }
    if (contentTypes != 1) refuse();
    if (head.expectedLength != size) refuse();
}

std::string PluginUpdateDownload::fetch(const std::vector<std::uint8_t>& body, std::stop_token stop) {
    if (started_.exchange(true)) throw PluginUpdateError(PluginUpdateError::Case::unavailable);
    // Nothing is created or sent for a fetch that was cancelled already.
    if (stop.stop_requested()) throw platform::Cancelled(platform::Cancelled::When::beforeTransfer);

    platform::Descriptor folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) fail("opening the package folder");

    // A hidden name of its own: a partial package never carries the name the
    // caller looks for, and a second download in the same folder never meets
    // it.
    const std::string partialName = ".download-" + platform::randomUUID() + ".partial";
    platform::Descriptor file(::openat(folder.get(), partialName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) fail("creating the downloaded package");
    PartialFile partial(folder.get(), partialName);

    const std::int64_t size = release_.size;
    std::int64_t received = 0;
    // Written and hashed on threads of their own while the transfer goes on,
    // in a few fixed blocks whatever the package's size. The blocks go
    // straight to the disk where it can take them: a package is read once
    // more by its check and otherwise not soon, and copying it through the
    // page cache costs more processor time than receiving it. Each block is
    // hashed while the disk takes it.
    const platform::FileWrites& files = seams_.files ? *seams_.files : platform::FileWrites::system();
    std::optional<platform::HashingFileWriter> writer(std::in_place, file.get(), writerBlockSize, writerBlocks,
                                                      true, files);

    platform::HttpReceiver receiver;
    receiver.head = [size](const platform::HttpHead& head) { checkHead(head, size); };
    receiver.body = [&](std::span<const std::uint8_t> piece) {
        writer->append(piece);
        received += static_cast<std::int64_t>(piece.size());
    };
    receiver.progress = [&](std::int64_t now, std::int64_t expected) {
        if (progress_ && expected > 0) progress_(static_cast<double>(now) / static_cast<double>(expected));
    };

    platform::HttpRequest request{"POST",
                                  endpoint(),
                                  {{"Content-Type", "application/json"}, {"Accept", "application/octet-stream"}},
                                  body};
    // The declared length was checked, yet a server may send more; not one
    // byte past the release's size reaches the disk.
    const platform::HttpLimit limit{static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)),
                                    std::make_exception_ptr(PluginUpdateError(PluginUpdateError::Case::package))};
    platform::HttpSession(seams_.session, seams_.hooks).perform(request, receiver, limit, stop);
    const std::string digest = platform::hex(writer->finish());
    writer.reset();

    // The file on disk, not only the count of bytes handed over, must have
    // the size; its digest is the one of exactly the bytes written into it.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("measuring the downloaded package");
    if (received != size || status.st_size != size) refuse();
    if (digest != release_.sha256) refuse();

    // Read-only before it takes its name, so the package is never seen
    // writable under it.
    if (::fchmod(file.get(), 0400) != 0) fail("protecting the downloaded package");
    // On the disk before it takes its name: after a power cut a package by
    // that name is the whole package, never an empty or partial file.
    if (files.sync(file.get()) != 0) fail("flushing the downloaded package");
    // A late write error shows only here; the package must not be kept then.
    if (::close(file.release()) != 0 && errno != EINTR) fail("closing the downloaded package");

    const std::string name = platform::randomUUID() + ".pkg";
    if (files.renameExclusive(folder.get(), partialName.c_str(), name.c_str()) != 0)
        fail("moving the downloaded package");
    partial.keep();
    // The new name itself, on the disk before the package is handed over.
    if (files.sync(folder.get()) != 0) {
        int error = errno;
        ::unlinkat(folder.get(), name.c_str(), 0);
        errno = error;
        fail("flushing the package folder");
    }
    return directory_ + "/" + name;
}
