#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystemRoot.h"
#include "updates/PluginUpdateFiles.h"
#include "updates/PluginUpdateRecords.h"

// What is installed at one target's path, judged from the disk alone.
enum class PluginUpdateState { missing, current, update, newer, blocked };

// "missing", "current", ...
std::string_view rawValue(PluginUpdateState state);
// The state whose raw value is `text`; nothing for any other text.
std::optional<PluginUpdateState> pluginUpdateState(std::string_view text);

// The inspection result of one target. `version` and `build` are the
// installed bundle's, present for `current`, `update`, `newer`, and for
// `blocked` when the version decision reached it.
struct PluginUpdateInstalled {
    PluginUpdateTarget target;
    PluginUpdateState state = PluginUpdateState::blocked;
    std::optional<std::string> version;
    std::optional<std::string> build;

    bool operator==(const PluginUpdateInstalled&) const = default;
};

namespace PluginUpdateFiles {

// Inspects the target's bundle at its path inside `root`. Never throws and
// never changes a file: anything that cannot be judged is `blocked`.
PluginUpdateInstalled inspect(const PluginUpdateTarget& target,
                              const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

// Whether the release may be offered here: it supports the processor, this
// system is at least its minimum OS version, and the manager it carries (if
// any) is not older than the running one.
bool compatible(const PluginUpdateRelease& release, std::string_view managerVersion, std::string_view architecture,
                std::string_view os);

}  // namespace PluginUpdateFiles
