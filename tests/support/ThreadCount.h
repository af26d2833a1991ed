#pragma once
#include <cstddef>

namespace test_support {

// The threads of this process, read from /proc.
std::size_t threadCount();

// threadCount() once no more than `count` are left, waiting a bounded while
// for a joined thread to be gone from the list.
std::size_t threadCountSettledAt(std::size_t count);

}  // namespace test_support
