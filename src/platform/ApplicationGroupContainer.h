#pragma once
#include <optional>
#include <string>

namespace platform {

// The shared container of an application group: a private folder of the
// user, "$XDG_DATA_HOME/<group>" (by default "~/.local/share/<group>"),
// created 0700 when missing and returned as its canonical path. Nothing when
// it cannot be had.
std::optional<std::string> applicationGroupContainer(const std::string& groupIdentifier);

}  // namespace platform
