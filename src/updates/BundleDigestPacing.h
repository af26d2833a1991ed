#pragma once
#include <cstddef>
#include <functional>

class ReadAheadHasher;

// Sets the pace of the bundle digest's threads from outside, so that a test
// can bring about the orders that a loaded machine produces only now and
// then: a hashing thread that falls so far behind its reading companion that
// every chunk of the ring is full, or a failure found early in walk order
// that is counted after a later one. Production passes none, which costs a
// test of a null pointer per chunk.
class BundleDigestPacing {
public:
    // On a worker's hashing thread, before it hashes each chunk its reading
    // thread handed over. It may block until the reading thread calls one of
    // the two below.
    virtual void beforeHashing(const ReadAheadHasher& /*worker*/) {}

    // On a worker's reading thread when every chunk of the ring is full, just
    // before it waits for the hashing thread to give some back. The ring's
    // lock is held: it must return without waiting on the digest.
    virtual void ringFull(const ReadAheadHasher& /*worker*/) {}

    // On a worker's reading thread once it has read every file it will get.
    virtual void readingEnded(const ReadAheadHasher& /*worker*/) {}

    // A failure of the item numbered `entry` in walk order has been found, on
    // whichever thread found it; it counts towards the digest's outcome when
    // `count` runs. The default runs it at once. An override may run it
    // later and on another thread, but before the digest ends: a failure
    // that is never counted is lost.
    virtual void failureFound(std::size_t /*entry*/, std::function<void()> count) { count(); }

protected:
    ~BundleDigestPacing() = default;
};
