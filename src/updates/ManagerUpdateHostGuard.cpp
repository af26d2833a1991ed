/*
 * Picks the audio hosts out of the running applications by matching lowercased identifiers and
 * names against fixed patterns. The no-argument running() reads the live process list and passes
 * it to the overload, which filters with isAudioHost() and sorts the names that remain.
 */
#include "updates/ManagerUpdateHostGuard.h"

#include <algorithm>
#include <string_view>

#include "platform/Unicode.h"

namespace {

// substr() clamps the length, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool ManagerUpdateHostGuard::isAudioHost(const std::string& id, const std::string& name) {
    const std::string i = platform::Unicode::lowercased(id);
    const std::string n = platform::Unicode::lowercased(name);
    static constexpr std::string_view prefixes[] = {
        "com.avid.protools", "com.apple.logic",       "com.apple.garageband",   "com.steinberg.cubase",
        "com.steinberg.nuendo", "com.ableton.live",   "com.cockos.reaper",      "com.presonus.studioone",
        "com.bitwig",
    };
    // Needs its own test because "com.apple.mobilelogic" does not begin with the listed
    // "com.apple.logic".
    if (i == "com.apple.mobilelogic") return true;
    for (auto prefix : prefixes)
        if (beginsWith(i, prefix)) return true;
    // The identifier prefix alone is not enough here: an application under it whose name lacks
    // "rx" falls through to the general tests below.
    if (beginsWith(i, "com.orvanta") && contains(n, "rx")) return true;
    return contains(i, "auv3") || contains(i, "auhostingservice") || contains(n, "auhostingservice");
}

std::vector<std::string> ManagerUpdateHostGuard::running() {
    return running(platform::ProcRunningApplications());
}

std::vector<std::string> ManagerUpdateHostGuard::running(const platform::RunningApplications& applications) {
    std::vector<std::string> names;
    for (const auto& application : applications.list()) {
        if (!isAudioHost(application.bundleIdentifier, application.name)) continue;
        // A host matched by its identifier may have no name. The placeholder keeps it in the list,
        // so an empty result still means that no host runs.
        names.push_back(application.name.empty() ? std::string("Aplicativo de áudio") : application.name);
    }
    // std::string orders by unsigned bytes, which for UTF-8 is the order of
    // Unicode scalar values.
    std::sort(names.begin(), names.end());
    return names;
}
