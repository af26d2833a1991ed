/*
 * Answers the question of what is running from a list given at construction, so the result does
 * not depend on the machine the test runs on.
 */
#pragma once
#include <vector>

#include "platform/RunningApplications.h"

namespace test_support {

// A fixed list of running applications.
class FixedRunningApplications final : public platform::RunningApplications {
public:
    explicit FixedRunningApplications(std::vector<platform::RunningApplication> applications)
        : applications_(std::move(applications)) {}
    std::vector<platform::RunningApplication> list() const override { return applications_; }

private:
    std::vector<platform::RunningApplication> applications_;
};

}  // namespace test_support
