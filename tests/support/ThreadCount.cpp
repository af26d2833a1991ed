/*
 * Counts this process's threads as the entries of Linux's /proc/self/task, and can poll until that
 * count has dropped far enough.
 */
#include "support/ThreadCount.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace test_support {

std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Gives up after five seconds and returns the last count, which may still exceed `count`.
std::size_t threadCountSettledAt(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t now = threadCount();
    while (now > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        now = threadCount();
    }
    return now;
}

}  // namespace test_support
