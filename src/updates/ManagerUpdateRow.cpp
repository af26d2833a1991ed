/*
 * Derives what an installer row says and allows from the states of its targets, and orders and
 * selects rows. action() and actionable() test the same states through any() and all(), so a
 * change to one has to be matched in the other. sort() rearranges the caller's vector in place,
 * while nextMissing() only reads it and returns a copy of the chosen row.
 */
#include "updates/ManagerUpdateRow.h"

#include <algorithm>

#include "platform/Unicode.h"

namespace {

bool any(const std::vector<PluginUpdateInstalled>& installed, PluginUpdateState state) {
    return std::any_of(installed.begin(), installed.end(),
                       [state](const PluginUpdateInstalled& item) { return item.state == state; });
}

// True for an empty list, which is why action() and actionable() deal with rows without targets
// first.
bool all(const std::vector<PluginUpdateInstalled>& installed, PluginUpdateState state) {
    return std::all_of(installed.begin(), installed.end(),
                       [state](const PluginUpdateInstalled& item) { return item.state == state; });
}

// The name's canonical composition; verified names are valid UTF-8, so the
// fallback to the raw bytes only keeps the order total.
std::string sortKey(const std::string& name) { return platform::Unicode::canonical(name).value_or(name); }

}  // namespace

std::string_view ManagerUpdateRow::action() const {
    if (installed.empty()) return "Instalado";
    // The order sets the priority: one blocked target outweighs everything else, then one newer
    // target. A row with states blocked, newer and missing therefore says "Conferir instalação".
    if (any(installed, PluginUpdateState::blocked)) return "Conferir instalação";
    if (any(installed, PluginUpdateState::newer)) return "Versão mais recente instalada";
    if (all(installed, PluginUpdateState::current)) return "Instalado";
    if (all(installed, PluginUpdateState::missing)) return "Instalar";
    // Reached by mixtures too: one current and one missing target is neither all current nor all
    // missing.
    return "Atualizar / completar";
}

bool ManagerUpdateRow::actionable() const {
    if (installed.empty()) return false;
    if (any(installed, PluginUpdateState::newer) || any(installed, PluginUpdateState::blocked)) return false;
    return !all(installed, PluginUpdateState::current);
}

void ManagerUpdateRow::sort(std::vector<ManagerUpdateRow>& rows) {
    std::vector<std::pair<std::string, ManagerUpdateRow>> keyed;
    keyed.reserve(rows.size());
    // std::move is only a cast, so the key is computed from the name before emplace_back moves the
    // row's contents out.
    for (auto& row : rows) keyed.emplace_back(sortKey(row.release.name), std::move(row));
    // UTF-8 byte order is Unicode scalar order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
    // The elements are moved-from by now; they are dropped and the vector is refilled in key
    // order.
    rows.clear();
    for (auto& item : keyed) rows.push_back(std::move(item.second));
}

std::optional<ManagerUpdateRow> ManagerUpdateRow::nextMissing(
    const std::vector<ManagerUpdateRow>& rows, const std::function<bool(const PluginUpdateRelease&)>& compatible) {
    // Points into rows, which stays unchanged during the loop; the row is copied only on return.
    const ManagerUpdateRow* chosen = nullptr;
    std::size_t chosenMissing = 0;
    for (const auto& row : rows) {
        if (!compatible(row.release)) continue;
        std::size_t missing = 0;
        bool onlyAdds = true;
        for (const auto& item : row.installed) {
            if (item.state == PluginUpdateState::missing)
                ++missing;
            else if (item.state != PluginUpdateState::current)
                onlyAdds = false;
        }
        if (!onlyAdds || missing == 0) continue;
        // The strict comparison keeps the earliest row on a tie: with missing counts 1, 2, 2 the
        // second row is chosen.
        if (chosen == nullptr || missing > chosenMissing) {
            chosen = &row;
            chosenMissing = missing;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    return *chosen;
}
