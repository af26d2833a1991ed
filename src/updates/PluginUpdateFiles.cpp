#include "updates/PluginUpdateFiles.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "updates/PluginUpdateError.h"
#include "updates/ReadAheadHasher.h"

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

// The walk hands files to a few workers through a short queue, so hashing
// overlaps the walk, memory stays at a few chunks per worker, and the open
// folders waiting in the queue stay few. Entries are numbered in walk order;
// the earliest failing one decides the error, so the outcome never depends
// on which worker got where first.
class Hashing final : public ReadAheadHasher::Source {
public:
    Hashing(unsigned workers, BundleDigestPacing* pacing) : workers_(std::max(workers, 1u)), pacing_(pacing) {}

    ~Hashing() { finish(); }

    // Returns false once an entry at or before this one has failed: nothing
    // after it can change the outcome.
    bool add(ReadAheadHasher::File file) {
        std::unique_lock lock(mutex_);
        // Once full, the walk waits until the queue is half empty, so the
        // workers need not wake it for every file they take.
        if (queue_.size() >= capacity)
            roomMade_.wait(lock, [&] { return queue_.size() <= capacity / 2 || first_ <= file.index; });
        if (first_ <= file.index) return false;
        queue_.push_back(std::move(file));
        // Workers start as files wait for them, so a small bundle does not
        // pay for threads it never keeps busy.
        const bool another = pool_.size() < workers_ && queue_.size() > pool_.size();
        lock.unlock();
        filesReady_.notify_one();
        if (another) pool_.push_back(std::make_unique<ReadAheadHasher>(*this, pacing_));
        return true;
    }

    void fail(std::size_t index, std::exception_ptr error) override {
        try {
            std::rethrow_exception(error);
        } catch (const platform::NotRegularFile&) {
            // Swapped for a link, a folder or a pipe since the walk saw it.
            error = std::make_exception_ptr(PluginUpdateError(PluginUpdateError::Case::unsafePath));
        } catch (...) {
        }
        if (pacing_)
            pacing_->failureFound(index, [this, index, error] { count(index, error); });
        else
            count(index, std::move(error));
    }

    // True while the walk is well ahead of the workers: files wait in the
    // queue.
    bool ahead() {
        std::lock_guard lock(mutex_);
        return queue_.size() >= capacity / 4;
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
        filesReady_.notify_all();
        pool_.clear();
        std::lock_guard lock(mutex_);
        return error_;
    }

    std::optional<ReadAheadHasher::File> next(bool wait) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (wait) filesReady_.wait(lock, [&] { return !queue_.empty() || closed_; });
            if (queue_.empty()) return std::nullopt;
            ReadAheadHasher::File file = std::move(queue_.front());
            queue_.pop_front();
            if (queue_.size() == capacity / 2) roomMade_.notify_one();
            // Entries after a failure no longer matter.
            if (first_ < file.index) continue;
            return file;
        }
    }

private:
    // Failures may be counted in any order, from any thread: only the
    // earliest in walk order is kept.
    void count(std::size_t index, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (index < first_) {
            first_ = index;
            error_ = std::move(error);
        }
        roomMade_.notify_all();
    }

    // Files opened ahead wait here with their descriptors: few enough to
    // stay far below any limit on open files.
    static constexpr std::size_t capacity = 64;

    std::mutex mutex_;
    std::condition_variable filesReady_;
    std::condition_variable roomMade_;
    std::deque<ReadAheadHasher::File> queue_;
    bool closed_ = false;
    std::size_t first_ = std::numeric_limits<std::size_t>::max();
    std::exception_ptr error_;
    const unsigned workers_;
    BundleDigestPacing* const pacing_;
    // Started and ended by the walking thread only.
    std::vector<std::unique_ptr<ReadAheadHasher>> pool_;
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
        case platform::FileKind::regular: {
            entries.push_back(Entry{item.relativePath, std::string()});
            ReadAheadHasher::File file{index, &entries.back().value, item.folder, item.name, std::nullopt};
            // Opening costs more system calls than reading a small file:
            // while the walk is ahead of the workers, it opens for them.
            if (hashing.ahead()) file.opened.emplace(*item.folder, item.name);
            return hashing.add(std::move(file));
        }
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
std::deque<Entry> entriesOf(const std::string& folder, unsigned workers, BundleDigestPacing* pacing) {
    const std::string inside = folder == "/" ? folder : folder + "/";
    // Entries keep their addresses while the walk appends more.
    std::deque<Entry> entries;
    std::exception_ptr failure;
    {
        Hashing hashing(workers, pacing);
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

std::string bundleDigest(const std::string& given, unsigned workers, BundleDigestPacing* pacing) {
    const std::deque<Entry> entries = entriesOf(checkedBundleFolder(given), workers, pacing);
    if (entries.empty()) unsafe();
    return combined(entries);
}

}  // namespace PluginUpdateFiles
