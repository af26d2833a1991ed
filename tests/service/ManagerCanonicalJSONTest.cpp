/*
 * Pins the canonical JSON form: how two member names are ordered, and the exact single line that
 * write produces from a nested value. The order works on names with letter case folded and digit
 * runs read as numbers, falling back to exact bytes for a tie. The writer tests then show that
 * order applied at each nesting level.
 */
#include "service/ManagerCanonicalJSON.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ManagerCanonicalJSON, KeyOrder) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    const Case cases[] = {
        {"a2", "a10", -1},                 // digit runs compare by value
        {"a10", "a2", 1},
        {"x9", "x10", -1},
        {"a99999999999999999999999", "a100000000000000000000000", -1},  // beyond 64 bits
        {"x01", "x1", -1},                 // equal values: exact bytes decide
        {"a", "B", -1},                    // letters without regard to case
        {"B", "a", 1},
        {"a", "A", 1},                     // equal but for case: exact bytes decide
        {"A", "a", -1},
        {"_", "a", -1},                    // letters fold to lower case before comparing
        {"Z", "_", 1},
        {"-", "0", -1},
        {"1", "a", -1},
        {"abc", "abcd", -1},
        {"", "a", -1},
        {"same", "same", 0},
        {"baseURL", "environment", -1},
        {"environment", "products", -1},
        {"products", "schema", -1},
        {"schema", "trustedKeys", -1},
        {"orvanta.strenk-eq", "orvanta.strenk-gate", -1},
        {"orvanta.a2", "orvanta.a-2", 1},  // '2' after '-'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(ManagerCanonicalJSON::compareKeys(c.left, c.right), c.expected);
        // Swapping the arguments must flip the sign, which a sort relies on; for equal names, 0
        // stays 0.
        EXPECT_EQ(ManagerCanonicalJSON::compareKeys(c.right, c.left), -c.expected);
    }
}

TEST(ManagerCanonicalJSON, WritesOneLineWithSortedKeysAndPlainSlashes) {
    nlohmann::json value = {
        {"b10", 1},
        {"B2", {{"z", "https://x/y"}, {"A", nlohmann::json::array({1, -2, true, nullptr})}}},
        {"a", "quote\" back\\ tab\t nl\n ctl\x01 é"},
    };
    EXPECT_EQ(ManagerCanonicalJSON::write(value),
              "{\"a\":\"quote\\\" back\\\\ tab\\t nl\\n ctl\\u0001 é\","
              "\"B2\":{\"A\":[1,-2,true,null],\"z\":\"https://x/y\"},\"b10\":1}");
}

TEST(ManagerCanonicalJSON, RefusesFloatingPointNumbers) {
    // The fraction sits inside a container, so the check has to reach nested values.
    EXPECT_THROW(ManagerCanonicalJSON::write(nlohmann::json{{"a", 1.5}}), std::invalid_argument);
}

}  // namespace
