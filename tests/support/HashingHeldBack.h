#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

#include "updates/BundleDigestPacing.h"

namespace test_support {

// Holds every worker's hashing thread before its first chunk until its
// reading thread has filled every chunk of the ring, and so must wait for
// the hasher, or has read everything it will get; then lets it run. So the
// hashing side falls as far behind the reading side as the ring allows,
// whatever the machine's speed, and a worker given more than a ring's worth
// of bytes always takes the path where the reader waits on a full ring.
// Workers are told apart by address: use a new one for each digest.
class HashingHeldBack final : public BundleDigestPacing {
public:
    void beforeHashing(const ReadAheadHasher& worker) override;
    void ringFull(const ReadAheadHasher& worker) override;
    void readingEnded(const ReadAheadHasher& worker) override;

    // How many times a reading thread found the ring full.
    std::size_t ringsFilled();

private:
    void release(const ReadAheadHasher& worker);

    std::mutex mutex_;
    std::condition_variable released_;
    std::set<const ReadAheadHasher*> running_;
    std::size_t ringsFilled_ = 0;
};

}  // namespace test_support
