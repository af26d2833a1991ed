#pragma once
#include <string>

namespace platform {

// Facts about the running system that release compatibility rests on.
namespace SystemInfo {

// The version of the macOS the program runs on, as "major.minor.patch". This
// system is not macOS, so it is always "0.0.0": every release that requires
// a macOS version is then, truthfully, not compatible here.
std::string osVersion();

// The processor name in the installers manifest's terms: "x86_64" or
// "arm64" (the kernel's "aarch64"/"arm64"); any other machine's name is
// returned as the kernel reports it, so it matches no release. Empty when
// uname fails.
std::string architecture();

}  // namespace SystemInfo
}  // namespace platform
