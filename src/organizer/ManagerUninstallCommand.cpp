/*
 * Builds the text of the uninstall command from the inside out and runs nothing itself. Each
 * variable piece first becomes one shell word, the words are joined into a line that tests the
 * signature and then starts the helper, and only that finished line is escaped for AppleScript.
 * The order matters: a shell-quoted apostrophe brings a backslash, which the outer step must
 * double so that the shell receives it unchanged.
 */
#include "organizer/ManagerUninstallCommand.h"

#include <array>

namespace ManagerUninstallCommand {
namespace {

constexpr std::array<std::string_view, 3> knownFormats = {"AU", "VST3", "AAX"};

// A fixed tool path goes into the line as it is when it can mean nothing
// else to the shell; any other path (a test root) is quoted like the rest.
std::string toolWord(const std::string& path) {
    // "/usr/bin/codesign" passes character by character and stays bare, while a root with a space
    // in its path sends the whole path to shellQuote.
    for (char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '-';
        if (!plain) return shellQuote(path);
    }
    return path;
}

}  // namespace

std::string shellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote is
        // added and the word is opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// For example, a\"b first becomes a\\"b and then a\\\"b inside the outer quotes. In the other
// order the backslash added for the quote would itself be doubled, and the quote would end the
// literal early.
std::string appleQuote(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        if (c == '\\')
            doubled += "\\\\";
        else
            doubled += c;
    }
    // Only now the quotes: the backslashes written here must not be doubled.
    std::string out = "\"";
    for (char c : doubled) {
        if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

std::string administratorScript(std::string_view shellLine) {
    return "do shell script " + appleQuote(shellLine) + " with administrator privileges";
}

std::string codesignTest(std::string_view requirementArgument, std::string_view bundle,
                         const platform::FileSystemRoot& root) {
    return toolWord(root.resolve(codesignTool)) + " --verify --deep --strict --test-requirement " +
           shellQuote(requirementArgument) + " " + shellQuote(root.resolve(bundle));
}

std::string commandLine(ManagerInstalledProduct product, const std::set<std::string>& formats,
                        const platform::FileSystemRoot& root) {
    if (formats.empty()) throw ManagerUninstallCommandError("no format chosen");
    for (const auto& format : formats) {
        bool known = false;
        // The comparison is exact, so "au" is refused. The whole set is checked before any text is
        // joined.
        for (auto k : knownFormats) known = known || format == k;
        if (!known) throw ManagerUninstallCommandError("unknown format");
    }
    // std::set orders by plain character comparison: AAX,AU,VST3.
    std::string joined;
    for (const auto& format : formats) {
        if (!joined.empty()) joined += ',';
        joined += format;
    }
    // The joined formats travel as a single argument: VST3 and AU arrive at the script as AU,VST3,
    // whatever order they were chosen in.
    return codesignTest(InstalledManager::ownTestRequirement(), installedApp, root) + " && /bin/sh " +
           shellQuote(root.resolve(helper)) + " " + shellQuote(ManagerInstalledProducts::id(product)) + " " +
           shellQuote(joined);
}

std::string script(ManagerInstalledProduct product, const std::set<std::string>& formats,
                   const platform::FileSystemRoot& root) {
    return administratorScript(commandLine(product, formats, root));
}

}  // namespace ManagerUninstallCommand
