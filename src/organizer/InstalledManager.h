#pragma once
#include <string>
#include <string_view>

#include "platform/JoinedText.h"

// The installed application: the one place the privileged features run
// from. The organizer's command-line mode and the uninstall command both
// name these.
namespace InstalledManager {

inline constexpr char bundle[] = "/Applications/Orvanta Manager.app";

namespace texts {
inline constexpr auto executable = platform::joinedText(bundle, "/Contents/MacOS/OrvantaManager");
inline constexpr auto uninstallHelper = platform::joinedText(bundle, "/Contents/Resources/UninstallPlugins.command");
}  // namespace texts

inline constexpr const char* executable = texts::executable.data();
inline constexpr const char* uninstallHelper = texts::uninstallHelper.data();

// What codesign's --test-requirement is given for a bundle of ours with this
// identifier: "=identifier \"<identifier>\" and anchor apple generic and
// certificate leaf[subject.OU] = \"<team>\"". The leading "=" makes codesign
// read it as text, not as a file name.
std::string testRequirement(std::string_view identifier);

// The same for the installed application itself.
std::string ownTestRequirement();

}  // namespace InstalledManager
