#include "support/HashingHeldBack.h"

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {

void HashingHeldBack::beforeHashing(const ReadAheadHasher& worker) {
    std::unique_lock lock(mutex_);
    // Only a safety net: a reader that neither fills its ring nor ends is a
    // fault, reported rather than left to hang the test.
    if (!released_.wait_for(lock, std::chrono::minutes(1), [&] { return running_.contains(&worker); })) {
        ADD_FAILURE() << "a hashing thread was held back, but its reading thread neither filled the ring nor ended";
        running_.insert(&worker);
    }
}

void HashingHeldBack::ringFull(const ReadAheadHasher& worker) {
    {
        std::lock_guard lock(mutex_);
        ++ringsFilled_;
    }
    release(worker);
}

void HashingHeldBack::readingEnded(const ReadAheadHasher& worker) { release(worker); }

void HashingHeldBack::release(const ReadAheadHasher& worker) {
    {
        std::lock_guard lock(mutex_);
        running_.insert(&worker);
    }
    released_.notify_all();
}

std::size_t HashingHeldBack::ringsFilled() {
    std::lock_guard lock(mutex_);
    return ringsFilled_;
}

}  // namespace test_support
