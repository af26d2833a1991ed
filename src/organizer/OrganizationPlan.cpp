/*
 * Writes organization plans as JSON, reads them back and derives the token that identifies a plan.
 * One row writer serves two key orders: field order for the printed form and sorted order for the
 * form that is hashed. Because the token is computed from the fields and not from received text, a
 * plan read by fromJSON gets the same token however its keys were ordered or spaced.
 */
#include "organizer/OrganizationPlan.h"

#include <algorithm>

#include "platform/JSONDecoding.h"
#include "platform/JSONText.h"
#include "platform/Sha256.h"

namespace {

std::string jsonText(std::string_view text) { return platform::jsonQuoted(text, false); }

std::string rowJSON(const OrganizationRow& row, bool sortedKeys) {
    std::string out = "{";
    auto add = [&out](std::string_view key, const std::string& value) {
        // The opening brace is already in the text, so a length above 1 means that a member
        // precedes this one and a comma is due.
        if (out.size() > 1) out += ",";
        out += jsonText(key);
        out += ":";
        out += jsonText(value);
    };
    std::string action(OrganizationRow::rawValue(row.action));
    // The order of these calls decides the bytes under the token, so a new field must go in at its
    // sorted place here as well as in the other branch. An absent fingerprint writes no key, while
    // an empty one writes an empty text, so the two give different tokens.
    if (sortedKeys) {
        add("action", action);
        if (row.destinationFingerprint) add("destinationFingerprint", *row.destinationFingerprint);
        if (row.legacyFingerprint) add("legacyFingerprint", *row.legacyFingerprint);
        add("message", row.message);
        add("name", row.name);
    } else {
        add("name", row.name);
        add("action", action);
        if (row.legacyFingerprint) add("legacyFingerprint", *row.legacyFingerprint);
        if (row.destinationFingerprint) add("destinationFingerprint", *row.destinationFingerprint);
        add("message", row.message);
    }
    return out + "}";
}

std::string planJSON(const OrganizationPlan& plan, bool sortedKeys) {
    std::string out = "{\"rows\":[";
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        if (i > 0) out += ",";
        out += rowJSON(plan.rows[i], sortedKeys);
    }
    return out + "]}";
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return platform::JSONDecoding::string(*found, key);
}

}  // namespace

std::string_view OrganizationRow::rawValue(Action action) {
    switch (action) {
        case Action::move: return "move";
        case Action::archiveDuplicate: return "archiveDuplicate";
        case Action::keepNewerLegacy: return "keepNewerLegacy";
        case Action::manual: return "manual";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it is named as
    // the action that actionable does not count.
    return "manual";
}

std::optional<OrganizationRow::Action> OrganizationRow::actionFrom(std::string_view raw) {
    // Going through rawValue keeps both directions on one spelling table. A new action must be
    // added to this list too, or its own text would be refused on reading. Case counts: "Move"
    // matches nothing.
    for (auto action : {Action::move, Action::archiveDuplicate, Action::keepNewerLegacy, Action::manual})
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

int OrganizationPlan::actionable() const {
    // Rows of move, manual and keepNewerLegacy count as 2: keeping a newer legacy copy is an
    // action here.
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const OrganizationRow& row) {
        return row.action != OrganizationRow::Action::manual;
    }));
}

std::string OrganizationPlan::sortedJSON() const { return planJSON(*this, true); }

std::string OrganizationPlan::token() const { return platform::sha256Hex(sortedJSON()); }

std::string OrganizationPlan::json() const { return planJSON(*this, false); }

OrganizationPlan OrganizationPlan::fromJSON(std::string_view text) {
    using namespace platform::JSONDecoding;
    nlohmann::json document = parse(text);
    const auto& root = object(document, "plan");
    const auto& rows = member(root, "rows");
    // The JSON library also lets an object be iterated, value by value, so without this test an
    // object under "rows" could be taken for a list.
    if (!rows.is_array()) throw platform::JSONDecodingError("rows: expected an array");
    OrganizationPlan plan;
    for (const auto& value : rows) {
        const auto& row = object(value, "row");
        OrganizationRow decoded;
        decoded.name = stringMember(row, "name");
        auto action = OrganizationRow::actionFrom(stringMember(row, "action"));
        // An unknown action ends the whole read instead of falling back to the row's default of
        // manual, so no partly understood plan is returned.
        if (!action) throw platform::JSONDecodingError("action: unknown value");
        decoded.action = *action;
        decoded.message = stringMember(row, "message");
        decoded.legacyFingerprint = optionalText(row, "legacyFingerprint");
        decoded.destinationFingerprint = optionalText(row, "destinationFingerprint");
        plan.rows.push_back(std::move(decoded));
    }
    return plan;
}
