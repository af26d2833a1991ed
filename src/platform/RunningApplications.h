#pragma once
#include <string>
#include <vector>

namespace platform {

struct RunningApplication {
    // Reverse-DNS identifier; empty when the application has none.
    std::string bundleIdentifier;
    // Display name; empty when the application has none.
    std::string name;
};

// The applications of the logged-in user that run right now.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<RunningApplication> list() const = 0;
};

// The current user's processes from /proc: the name from the executable, the
// identifier from the Flatpak application id where the process runs in one.
class ProcRunningApplications final : public RunningApplications {
public:
    std::vector<RunningApplication> list() const override;
};

}  // namespace platform
