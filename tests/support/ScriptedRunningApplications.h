#pragma once
#include <mutex>
#include <vector>

#include "platform/RunningApplications.h"

namespace test_support {

// Running applications that change from one look to the next: the n-th call
// of list() answers the n-th snapshot, the last one for every later call.
// Lets a test start an application exactly between two checks.
class ScriptedRunningApplications final : public platform::RunningApplications {
public:
    using Snapshot = std::vector<platform::RunningApplication>;

    explicit ScriptedRunningApplications(std::vector<Snapshot> snapshots = {{}}) : snapshots_(std::move(snapshots)) {}

    std::vector<platform::RunningApplication> list() const override {
        std::lock_guard lock(mutex_);
        std::size_t index = calls_ < snapshots_.size() ? calls_ : snapshots_.size() - 1;
        ++calls_;
        return snapshots_[index];
    }

    // Starts over with new snapshots.
    void script(std::vector<Snapshot> snapshots) {
        std::lock_guard lock(mutex_);
        snapshots_ = std::move(snapshots);
        calls_ = 0;
    }

    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Snapshot> snapshots_;
    mutable std::size_t calls_ = 0;
};

}  // namespace test_support
