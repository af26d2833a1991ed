#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A well-formed DER signature whose r or s lies outside 1 ... n-1 of P-256.
struct OutOfRangeSignature {
    std::string label;
    std::vector<std::uint8_t> der;
};

// `valid` (a DER signature) with r, then s, replaced by 0 and by the group
// order n, the other value kept: each verifies for no message and key.
std::vector<OutOfRangeSignature> outOfRangeSignatures(const std::vector<std::uint8_t>& valid);

}  // namespace test_support
