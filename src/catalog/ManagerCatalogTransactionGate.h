#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "catalog/ManagerCatalogStorageError.h"
#include "platform/Descriptor.h"
#include "platform/FileLock.h"

// Serializes every read and read-modify-write of the stored catalog: an
// in-process lock shared by all gates, then an exclusive non-blocking flock on
// "catalog.lock" in a private folder, so a second process fails at once with
// `busy` instead of interleaving its write with ours.
class ManagerCatalogTransactionGate {
public:
    // "CatalogState" inside `container` (an absolute, canonical path to a
    // folder of the effective user that no group or other may write),
    // created 0700 when missing. Throws `unavailable`.
    static std::string prepareDirectory(const std::string& container);

    // Throws `invalidDirectory` unless `directory` is its own canonical path.
    explicit ManagerCatalogTransactionGate(std::string directory);

    // Runs `body` under both locks and returns its value; the body's error
    // passes through. Throws `invalidDirectory`, `invalidLockFile` or `busy`
    // without running the body.
    template <typename Body>
    decltype(auto) locked(Body&& body) const {
        std::lock_guard guard(threadLock());
        Transaction transaction(directory_);
        return std::forward<Body>(body)();
    }

    const std::string& directory() const { return directory_; }

    // One lock for the whole process, shared by every gate.
    static std::mutex& threadLock();

private:
    // The folder test and the file lock. Members go in reverse order: the
    // lock is released and its file closed, then the folder is closed.
    class Transaction {
    public:
        explicit Transaction(const std::string& directory);

    private:
        platform::Descriptor directory_;
        std::optional<platform::FileLock> lock_;
    };

    std::string directory_;
};
