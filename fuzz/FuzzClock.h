#pragma once
#include <cstdint>

// The one time every harness verifies at, and every seed is issued for, so a
// seed that is valid stays valid whenever the harness runs.
inline constexpr std::int64_t fuzzNow = 1'800'000'000;
