// The running-audio-application test of the privileged organizer, over the
// process list.
#include <array>
#include <string_view>

#include "organizer/InstalledPluginOrganizer.h"
#include "platform/Files.h"
#include "platform/Unicode.h"
#include "updates/ManagerPackageCheck.h"

namespace {

// Horizontal white space in UTF-8: space, tab and the Unicode space
// separators; line breaks are not trimmed here.
std::size_t horizontalSpaceAt(std::string_view text, std::size_t at) {
    // Each entry is a whole UTF-8 sequence, so the result is a length in bytes, from 1 to 3, or 0
    // for no space. Near the end substr gives a shorter piece, which matches nothing longer than
    // itself.
    static constexpr std::array<std::string_view, 17> spaces = {
        " ",            "\t",           "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
    };
    for (auto space : spaces)
        if (text.substr(at, space.size()) == space) return space.size();
    if (text.substr(at, 3) == "\xE3\x80\x80") return 3;
    return 0;
}

std::string_view trimmed(std::string_view text) {
    for (;;) {
        std::size_t size = horizontalSpaceAt(text, 0);
        if (size == 0) break;
        text.remove_prefix(size);
    }
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        // The start of the last character is unknown, so lengths of 1 to 3 bytes are tried, and
        // the space found must reach exactly to the end. With a final C2 A0, length 1 sees only A0
        // and fails, and length 2 matches. In " a", length 2 finds a space of 1 byte and removes
        // nothing.
        for (std::size_t size = 1; size <= 3 && size <= text.size(); ++size) {
            if (horizontalSpaceAt(text, text.size() - size) == size) {
                text.remove_suffix(size);
                changed = true;
                break;
            }
        }
    }
    return text;
}

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Expects a name already in lowercase, as audioProcess passes it.
bool isAudioProcess(const std::string& n) {
    static constexpr std::string_view names[] = {
        "pro tools", "logic pro", "cubase", "nuendo", "garageband", "reaper",           "ableton live",
        "live",      "studio one", "bitwig", "orvanta rx", "rx",   "auhostingservice",
    };
    for (auto e : names) {
        if (n == e) return true;
        // The space after the name lets a version follow without catching longer words: "cubase
        // 12" matches, "cubases" does not.
        if (n.size() > e.size() && beginsWith(n, e) && n[e.size()] == ' ') return true;
        // This one name matches with anything after it, not only a space.
        if (e == "auhostingservice" && beginsWith(n, e)) return true;
    }
    // Catches editors whose name has "rx" somewhere other than the start, which the list above
    // would miss.
    return endsWith(n, "audio editor") && n.find("rx") != std::string::npos;
}

}  // namespace

std::optional<std::string> InstalledPluginOrganizer::audioProcess(std::string_view psOutput) {
    std::size_t start = 0;
    while (start < psOutput.size()) {
        std::size_t end = psOutput.find('\n', start);
        // A last line without a line feed still counts; start then passes the end and the loop
        // stops.
        if (end == std::string_view::npos) end = psOutput.size();
        std::string_view line = psOutput.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Trimming comes first so that outer spaces do not become part of the last path component:
        // " /opt/x/REAPER " gives "reaper".
        std::string name = platform::Unicode::lowercased(platform::lastComponent(trimmed(line)));
        if (isAudioProcess(name)) return name;
    }
    return std::nullopt;
}

void InstalledPluginOrganizer::checkAudioProcesses() { checkAudioProcesses("/bin/ps"); }

void InstalledPluginOrganizer::checkAudioProcesses(const std::string& ps) {
    // The options take in processes of all users, with or without a terminal, and the empty
    // heading after "comm=" keeps ps from printing a title line that would be read as a process.
    std::string output = ManagerPackageCheck::command(ps, {"-axo", "comm="});
    if (auto name = audioProcess(output))
        throw Issue("Salve seu trabalho e feche o aplicativo de áudio antes de organizar (" + *name + ").");
}
