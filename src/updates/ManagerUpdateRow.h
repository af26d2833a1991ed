#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/PluginUpdateInstalled.h"
#include "updates/PluginUpdateRecords.h"

// One line of the installer list: a verified release with the inspected state
// of each of its targets, in the release's target order. A row is made once
// and never changed; re-inspecting makes new rows.
struct ManagerUpdateRow {
    PluginUpdateRelease release;
    std::vector<PluginUpdateInstalled> installed;

    // The release's id.
    const std::string& id() const { return release.releaseId; }

    // What the row's button says: "Instalar", "Atualizar / completar",
    // "Instalado", "Versão mais recente instalada" or "Conferir instalação".
    std::string_view action() const;

    // True when the package may be downloaded and installed now: exactly the
    // rows whose action is "Instalar" or "Atualizar / completar". A newer or
    // untrustworthy bundle on disk is never overwritten from here.
    bool actionable() const;

    bool operator==(const ManagerUpdateRow&) const = default;

    // Sorts rows by release name as Unicode text (canonically equivalent names
    // compare equal, others by scalar values), keeping the given order among
    // equal names.
    static void sort(std::vector<ManagerUpdateRow>& rows);

    // The row that "install the missing packages" downloads next: of the
    // compatible rows that would only add missing bundles (at least one
    // missing target, every other one current), the one with the most missing
    // targets, the earliest on a tie. A row that would update, overwrite a
    // newer bundle or touch a blocked one is never chosen.
    static std::optional<ManagerUpdateRow> nextMissing(
        const std::vector<ManagerUpdateRow>& rows,
        const std::function<bool(const PluginUpdateRelease&)>& compatible);
};
