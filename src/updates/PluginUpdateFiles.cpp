#include "updates/PluginUpdateFiles.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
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
    // A link's value is known from the walk; a file's digest comes from a
    // worker.
    std::string value;
};

bool unsafeName(const std::string& relativePath) {
    return relativePath.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos;
}

// One file to hash: where to write its digest, and how to open it without
// going through any path again.
struct Task {
    std::size_t index;
    Entry* entry;
    std::shared_ptr<const platform::OpenFolder> folder;
    std::string name;
};

// The walk hands files to a few workers through a short queue, so hashing
// overlaps the walk, memory stays at one chunk per worker, and the open
// folders waiting in the queue stay few. Entries are numbered in walk order;
// the earliest failing one decides the error, so the outcome never depends
// on which worker got where first.
class Hashing {
public:
    explicit Hashing(unsigned workers) {
        if (workers == 0) chunk_.resize(platform::fileChunkSize);
        for (unsigned i = 0; i < workers; ++i) pool_.emplace_back([this] { work(); });
    }

    ~Hashing() { finish(); }

    // Hashes on the calling thread when there are no workers. Returns false
    // once an entry at or before this one has failed: nothing after it can
    // change the outcome.
    bool add(Task task) {
        if (pool_.empty()) {
            run(task, chunk_, hash_);
            return !failedBefore(task.index + 1);
        }
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return queue_.size() < capacity || first_ <= task.index; });
        if (first_ <= task.index) return false;
        queue_.push_back(std::move(task));
        notEmpty_.notify_one();
        return true;
    }

    void fail(std::size_t index, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (index < first_) {
            first_ = index;
            error_ = std::move(error);
        }
        notFull_.notify_all();
    }

    bool failedBefore(std::size_t index) {
        std::lock_guard lock(mutex_);
        return first_ < index;
    }

    // Waits for every queued file; returns the earliest failure, if any.
    std::exception_ptr finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notEmpty_.notify_all();
        pool_.clear();
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    static constexpr std::size_t capacity = 256;

    void run(const Task& task, std::vector<std::uint8_t>& chunk, platform::Sha256& hash) {
        try {
            try {
                task.entry->value =
                    platform::hex(platform::sha256OfRegularFileAt(*task.folder, task.name, chunk, hash));
            } catch (const platform::NotRegularFile&) {
                // Swapped for a link, a folder or a pipe since the walk saw it.
                unsafe();
            }
        } catch (...) {
            fail(task.index, std::current_exception());
        }
    }

    void work() {
        std::vector<std::uint8_t> chunk(platform::fileChunkSize);
        platform::Sha256 hash;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                notEmpty_.wait(lock, [&] { return !queue_.empty() || closed_; });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
                notFull_.notify_one();
                // Entries after a failure no longer matter.
                if (first_ < task.index) continue;
            }
            run(task, chunk, hash);
        }
    }

    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<Task> queue_;
    bool closed_ = false;
    std::size_t first_ = std::numeric_limits<std::size_t>::max();
    std::exception_ptr error_;
    // The calling thread's chunk and hasher, when it hashes alone.
    std::vector<std::uint8_t> chunk_;
    platform::Sha256 hash_;
    std::vector<std::jthread> pool_;
};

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

namespace {

// The bundle folder as the walk reaches it: every item below is reached
// through this path, so it must hold no link, or the bundle hashed would not
// be the one at the path.
std::string checkedBundleFolder(const std::string& given) {
    std::string folder = platform::standardizedPath(given);
    try {
        if (platform::resolvedPath(folder) != folder) unsafe();
    } catch (const std::system_error&) {
        unsafe();
    }
    return folder;
}

// Turns one item met by the walk into an entry: a folder adds nothing, a link
// adds its text, a file is handed to the hashing. Returns false once nothing
// later can change the outcome.
bool take(const platform::TreeItem& item, const std::string& inside, std::deque<Entry>& entries, Hashing& hashing) {
    const std::size_t index = entries.size();
    try {
        if (unsafeName(item.relativePath)) unsafe();
        switch (item.kind) {
        case platform::FileKind::directory:
            return true;
        case platform::FileKind::other:
            unsafe();
        case platform::FileKind::symbolicLink: {
            std::string destination = platform::readLinkAt(*item.folder, item.name);
            // A link may point anywhere inside the bundle, never out of it nor
            // at the bundle folder itself: a copy or a move would otherwise
            // carry files it never hashed.
            if (!platform::resolvedPath(inside + item.relativePath).starts_with(inside)) unsafe();
            std::string value = "link";
            value.push_back('\0');
            value += destination;
            entries.push_back(Entry{item.relativePath, std::move(value)});
            return !hashing.failedBefore(index);
        }
        case platform::FileKind::regular:
            entries.push_back(Entry{item.relativePath, std::string()});
            return hashing.add(Task{index, &entries.back(), item.folder, item.name});
        }
        return true;
    } catch (...) {
        hashing.fail(index, std::current_exception());
        return false;
    }
}

// Every item of the bundle with its digest or link text, in walk order.
// Throws the failure of the first failing item in walk order, whatever the
// number of workers.
std::deque<Entry> entriesOf(const std::string& folder, unsigned workers) {
    const std::string inside = folder == "/" ? folder : folder + "/";
    // Entries keep their addresses while the walk appends more.
    std::deque<Entry> entries;
    std::exception_ptr failure;
    {
        Hashing hashing(workers > 1 ? workers : 0);
        try {
            platform::walkTree(folder, [&](const platform::TreeItem& item) {
                return take(item, inside, entries, hashing);
            });
        } catch (const platform::CannotWalk&) {
            unsafe();
        } catch (...) {
            // A folder below the bundle that cannot be read: its contents
            // would be missing from the digest, so the walk fails here.
            hashing.fail(entries.size(), std::current_exception());
        }
        failure = hashing.finish();
    }
    if (failure) std::rethrow_exception(failure);
    return entries;
}

// One digest over the entries sorted by path: path, NUL, value, line feed.
std::string combined(const std::deque<Entry>& entries) {
    std::vector<const Entry*> sorted;
    sorted.reserve(entries.size());
    for (const Entry& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->relativePath < b->relativePath; });
    platform::Sha256 hash;
    for (const Entry* entry : sorted) {
        hash.update(entry->relativePath);
        hash.update(std::string_view("\0", 1));
        hash.update(entry->value);
        hash.update(std::string_view("\n", 1));
    }
    return platform::hex(hash.finish());
}

}  // namespace

std::string bundleDigest(const std::string& given, unsigned workers) {
    const std::deque<Entry> entries = entriesOf(checkedBundleFolder(given), workers);
    if (entries.empty()) unsafe();
    return combined(entries);
}

}  // namespace PluginUpdateFiles
