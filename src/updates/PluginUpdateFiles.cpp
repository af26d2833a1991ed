#include "updates/PluginUpdateFiles.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "updates/PluginUpdateError.h"

namespace PluginUpdateFiles {
namespace {

[[noreturn]] void unsafe() { throw PluginUpdateError(PluginUpdateError::Case::unsafePath); }

// Most bundles are a handful of large files and many small ones; a few
// threads keep the disk and the hash busy without crowding the machine.
constexpr unsigned mostWorkers = 4;

struct Entry {
    std::string relativePath;
    // A link's value is known from the walk; a file's digest comes later.
    std::string value;
    bool file = false;
};

bool unsafeName(const std::string& relativePath) {
    return relativePath.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos;
}

// Lists the bundle's entries in walk order. The walk stops at the first item
// that breaks a rule; `failure` then holds that item's error, and its index
// is entries.size().
std::vector<Entry> listEntries(const std::string& folder, std::exception_ptr& failure) {
    std::vector<Entry> entries;
    const std::string inside = folder + "/";
    try {
        platform::walkTree(folder, [&](const platform::TreeItem& item) {
            try {
                if (unsafeName(item.relativePath)) unsafe();
                std::string path = inside + item.relativePath;
                switch (item.kind) {
                case platform::FileKind::symbolicLink: {
                    std::string destination = platform::readLink(path);
                    // A link may point anywhere inside the bundle, never out
                    // of it nor at the bundle folder itself: a copy or a
                    // move would otherwise carry files it never hashed.
                    if (!platform::resolvedPath(path).starts_with(inside)) unsafe();
                    std::string value = "link";
                    value.push_back('\0');
                    value += destination;
                    entries.push_back(Entry{item.relativePath, std::move(value), false});
                    return true;
                }
                case platform::FileKind::directory:
                    return true;
                case platform::FileKind::other:
                    unsafe();
                case platform::FileKind::regular:
                    entries.push_back(Entry{item.relativePath, std::string(), true});
                    return true;
                }
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
    } catch (const platform::CannotWalk&) {
        unsafe();
    } catch (...) {
        // A folder below the bundle that cannot be read: its contents would
        // be missing from the digest, so the walk fails at this point.
        failure = std::current_exception();
    }
    return entries;
}

// Hashes the files among `entries` on `workers` threads. Every worker takes
// the next unhashed entry in walk order and keeps one chunk of memory. When
// an entry fails, entries after it are no longer started (entries before it
// still are, since one of them may fail too and come first), and the
// failure of the earliest entry is returned with its index.
std::optional<std::pair<std::size_t, std::exception_ptr>> hashFiles(const std::string& folder,
                                                                    std::vector<Entry>& entries, unsigned workers) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{std::numeric_limits<std::size_t>::max()};
    std::mutex failureLock;
    std::exception_ptr failure;
    const std::string inside = folder + "/";

    auto work = [&] {
        std::vector<std::uint8_t> chunk(platform::fileChunkSize);
        for (;;) {
            std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
            if (at >= entries.size() || at > firstFailure.load(std::memory_order_acquire)) return;
            Entry& entry = entries[at];
            if (!entry.file) continue;
            try {
                try {
                    // The walk opened every folder below the bundle without
                    // following links and the bundle's own path was checked
                    // once, so the file needs only a no-follow open and a
                    // kind check on what was actually opened.
                    entry.value = platform::hex(platform::sha256OfRegularFile(inside + entry.relativePath, chunk));
                } catch (const platform::NotRegularFile&) {
                    unsafe();
                }
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (at < firstFailure.load(std::memory_order_relaxed)) {
                    firstFailure.store(at, std::memory_order_release);
                    failure = std::current_exception();
                }
            }
        }
    };

    unsigned count = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(entries.size())));
    if (count == 1) {
        work();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(count - 1);
        for (unsigned i = 1; i < count; ++i) pool.emplace_back(work);
        work();
    }
    if (!failure) return std::nullopt;
    return std::make_pair(firstFailure.load(), failure);
}

}  // namespace

std::string digest(const std::string& path) { return platform::hex(platform::sha256OfFile(path)); }

void regular(const std::string& path) {
    if (platform::linkKind(path) != platform::FileKind::regular) unsafe();
    if (platform::resolvedPath(path) != platform::standardizedPath(path)) unsafe();
}

unsigned defaultWorkers() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, mostWorkers);
}

std::string bundleDigest(const std::string& folder) { return bundleDigest(folder, defaultWorkers()); }

std::string bundleDigest(const std::string& given, unsigned workers) {
    std::string folder = platform::standardizedPath(given);
    // Every file below is reached through this path: it must hold no link,
    // or the bundle hashed would not be the one at the path.
    try {
        if (platform::resolvedPath(folder) != folder) unsafe();
    } catch (const std::system_error&) {
        unsafe();
    }

    std::exception_ptr walkFailure;
    std::vector<Entry> entries = listEntries(folder, walkFailure);
    auto hashFailure = hashFiles(folder, entries, workers);
    if (hashFailure) std::rethrow_exception(hashFailure->second);
    if (walkFailure) std::rethrow_exception(walkFailure);
    if (entries.empty()) unsafe();

    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.relativePath < b.relativePath; });
    platform::Sha256 hash;
    for (const Entry& entry : entries) {
        hash.update(entry.relativePath);
        hash.update(std::string_view("\0", 1));
        hash.update(entry.value);
        hash.update(std::string_view("\n", 1));
    }
    return platform::hex(hash.finish());
}

}  // namespace PluginUpdateFiles
