#pragma once
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "organizer/InstalledManager.h"
#include "organizer/ManagerInstalledProduct.h"
#include "platform/FileSystemRoot.h"

// Refusal to compose an uninstall: the format set is empty or names a format
// outside "AU", "VST3", "AAX".
class ManagerUninstallCommandError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Builds the administrator command that runs the uninstall script shipped in
// the installed application. Every variable piece is quoted twice: once for
// the shell, once for the AppleScript string that carries the shell line.
namespace ManagerUninstallCommand {

inline constexpr const char* installedApp = InstalledManager::bundle;
inline constexpr const char* helper = InstalledManager::uninstallHelper;
// The signature tool; it is started before anything of the bundle runs.
inline constexpr char codesignTool[] = "/usr/bin/codesign";

// One single-quoted shell word, whatever the text holds: every ' becomes '\''.
std::string shellQuote(std::string_view text);

// One double-quoted AppleScript string literal: backslashes are doubled
// first, then every " gains a backslash.
std::string appleQuote(std::string_view text);

// "do shell script " + appleQuote(line) + " with administrator privileges".
std::string administratorScript(std::string_view shellLine);

// The signature test that opens both privileged lines: codesign with the
// requirement argument (which starts with "=", so codesign reads it as text,
// not as a file name) and the bundle, every fixed path taken through `root`.
std::string codesignTest(std::string_view requirementArgument, std::string_view bundle,
                         const platform::FileSystemRoot& root);

// The shell line: the codesign test of the installed bundle, then, only when
// it passes, "/bin/sh" with the script, the product id and the ascending
// comma-joined formats. Throws ManagerUninstallCommandError for an empty set
// or an unknown (or wrongly cased) format; nothing is composed then.
std::string commandLine(ManagerInstalledProduct product, const std::set<std::string>& formats,
                        const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

// The complete AppleScript source of the uninstall.
std::string script(ManagerInstalledProduct product, const std::set<std::string>& formats,
                   const platform::FileSystemRoot& root = platform::FileSystemRoot::system());

}  // namespace ManagerUninstallCommand
