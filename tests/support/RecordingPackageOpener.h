#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/PackageOpener.h"

namespace test_support {

// Records every package it is asked to open and answers as told.
class RecordingPackageOpener final : public platform::PackageOpener {
public:
    explicit RecordingPackageOpener(bool accept = true) : accept_(accept) {}

    bool open(const std::string& package) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(package);
        return accept_;
    }

    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    bool accept_;
    std::vector<std::string> opened_;
};

}  // namespace test_support
