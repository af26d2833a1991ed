/*
 * Joins versions, builds and sizes into the display lines of a row by plain concatenation, without
 * checking or reformatting them.
 */
#include "updates/ManagerUpdateRowTexts.h"

namespace ManagerUpdateRowTexts {

std::optional<std::string> installed(const PluginUpdateInstalled& item) {
    // The version alone decides whether anything counts as installed; a missing build merely
    // leaves the parentheses empty.
    if (!item.version) return std::nullopt;
    return *item.version + " (" + item.build.value_or("") + ")";
}

std::string offered(const PluginUpdateTarget& target) {
    return "→ " + target.version + " (" + target.build + ")";
}

std::string package(const PluginUpdateRelease& release, std::string_view size) {
    return "Pacote " + release.version + " · " + std::string(size);
}

}  // namespace ManagerUpdateRowTexts
