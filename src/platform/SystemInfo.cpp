/*
 * Reports a fixed system version and the processor name from uname, with both ARM spellings folded
 * into one.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>

namespace platform::SystemInfo {

std::string osVersion() { return "0.0.0"; }

std::string architecture() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    std::string machine = names.machine;
    if (machine == "aarch64" || machine == "arm64") return "arm64";
    return machine;
}

}  // namespace platform::SystemInfo
