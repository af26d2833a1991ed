#pragma once
#include <chrono>
#include <functional>

namespace test_support {

// Makes the one QCoreApplication of a test program when none exists yet, so
// models can receive their queued results.
void ensureCoreApplication();

// Spins the Qt event loop until `done` holds. Returns false when it still
// does not after `bound`: a hung worker fails the test instead of hanging it.
// Never a sleep: the loop wakes for every event and at least every 20 ms.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(120));

}  // namespace test_support
