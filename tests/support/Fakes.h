#pragma once
#include <string>

namespace test_support {

// The path of one of the fake tools in tests/support/fakes.
inline std::string fake(const std::string& name) { return std::string(ORVANTA_FAKES_DIR) + "/" + name; }

}  // namespace test_support
