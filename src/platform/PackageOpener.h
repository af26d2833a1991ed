#pragma once
#include <string>

namespace platform {

// Hands a verified installer package to the system's installer.
class PackageOpener {
public:
    virtual ~PackageOpener() = default;
    // True when the system accepted to open the package.
    virtual bool open(const std::string& package) = 0;
};

// The maker's packages need the macOS Installer, which this system does not
// have. The package is never handed to another program (whatever a desktop
// associates with ".pkg" would run it with no signature check of ours), so
// this opener always reports that it could not open it.
class SystemPackageOpener final : public PackageOpener {
public:
    bool open(const std::string& package) override;
};

}  // namespace platform
