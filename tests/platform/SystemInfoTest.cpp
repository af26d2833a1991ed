/*
 * Checks that the macOS version is the fixed 0.0.0 and that the processor is the one uname names,
 * with aarch64 given as arm64.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "platform/SystemInfo.h"

namespace {

TEST(SystemInfo, ReportsNoMacOSVersionAndTheMachinesProcessor) {
    EXPECT_EQ(platform::SystemInfo::osVersion(), "0.0.0");
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    std::string machine = names.machine;
    std::string expected = machine == "aarch64" ? "arm64" : machine;
    EXPECT_EQ(platform::SystemInfo::architecture(), expected);
}

}  // namespace
