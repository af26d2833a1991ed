#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The decision for one container.
struct OrganizationRow {
    enum class Action { move, archiveDuplicate, keepNewerLegacy, manual };

    std::string name;
    Action action = Action::manual;
    std::optional<std::string> legacyFingerprint;
    std::optional<std::string> destinationFingerprint;
    std::string message;

    static std::string_view rawValue(Action action);
    // Nothing for a text outside the four raw values.
    static std::optional<Action> actionFrom(std::string_view raw);

    bool operator==(const OrganizationRow&) const = default;
};

// The organization plan: one row per container that has a legacy copy, in
// table order.
struct OrganizationPlan {
    std::vector<OrganizationRow> rows;

    // The number of rows whose action is not `manual`.
    int actionable() const;

    // The compact JSON form with sorted keys, absent fingerprints left out.
    std::string sortedJSON() const;
    // SHA-256 of the sorted JSON form, 64 lower-case hexadecimal digits. It
    // binds what the user confirmed to what the privileged run does.
    std::string token() const;

    // The compact JSON form the preview prints (keys in field order).
    std::string json() const;
    // Reads the JSON form: "rows" with "name", "action" and "message" texts
    // required, an action outside the four raw values refused, a missing or
    // null fingerprint read as absent. Throws platform::JSONDecodingError.
    static OrganizationPlan fromJSON(std::string_view text);

    bool operator==(const OrganizationPlan&) const = default;
};
