#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Descriptor.h"

namespace platform {

// An exclusive lock on a lock file, held until the object goes; it is then
// unlocked and the file closed.
//
// The file is opened inside a folder the caller has opened and checked,
// without following a link and without blocking on a FIFO planted in its
// place, and created 0600 when missing. It is trusted only as a regular file
// of the effective user, with one link, that no group or other may use: a
// file someone else can reach could be held, or swapped, by them. The lock
// never waits, so a second holder is told at once. The file is never
// written. Once locked, the open file must still be the one the name
// leads to: a lock file unlinked and made anew between the opening and the
// lock would let two holders each hold "the" lock, so such a lock is let go
// and taken again on the file now there.
//
// Usage:
//   platform::FileLock lock = platform::FileLock::acquire(folder.get(), "catalog.lock", true);
//   ... work while no other process holds it ...
class FileLock {
public:
    enum class Failure {
        cannotOpen,  // the file could not be opened or created
        unusable,    // not a private regular file of ours with one link (or not empty when it must be)
        busy,        // another holder has the lock
    };
    class Error : public std::runtime_error {
    public:
        explicit Error(Failure failure);
        Failure failure;
    };

    // Takes the lock on `name` inside the open folder `folder`; `mustBeEmpty`
    // also refuses a file with any content. Throws Error. `beforeLock` runs
    // between the opening and the lock (tests use it to swap the file there).
    static FileLock acquire(int folder, const std::string& name, bool mustBeEmpty,
                            const std::function<void()>& beforeLock = {});

    ~FileLock();
    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The open lock file.
    int descriptor() const { return file_.get(); }

private:
    explicit FileLock(Descriptor file) : file_(std::move(file)) {}
    void release();

    Descriptor file_;
};

}  // namespace platform
