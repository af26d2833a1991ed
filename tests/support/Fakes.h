#pragma once
#include <string>

namespace test_support {

// The path of one of the fake tools: a program built with the tests for the
// ones tests start often (tests/support/fakes/<name>.cpp), a script in
// tests/support/fakes for the others.
inline std::string fake(const std::string& name) {
    if (name == "codesign") return std::string(ORVANTA_COMPILED_FAKES_DIR) + "/" + name;
    return std::string(ORVANTA_FAKES_DIR) + "/" + name;
}

}  // namespace test_support
