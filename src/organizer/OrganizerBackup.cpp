/*
 * Carries backup descriptions through JSON in both directions. In memory a creation time counts
 * from 1970 and in the JSON from 2001, so json subtracts referenceEpoch and createdMember adds it
 * back. The writer fixes the key order, while the reader finds members by name and accepts them in
 * any order. One bad item throws and refuses the whole list.
 */
#include "organizer/OrganizerBackup.h"

#include <cmath>
#include <limits>

#include "platform/JSONDecoding.h"
#include "platform/JSONText.h"

namespace {

std::string jsonText(std::string_view text) { return platform::jsonQuoted(text, true); }

std::string boolean(bool value) { return value ? "true" : "false"; }

bool booleanMember(const nlohmann::json& object, const char* key) {
    const auto& value = platform::JSONDecoding::member(object, key);
    // Only JSON true and false pass; 0, 1 or the text "true" is refused rather than converted.
    if (!value.is_boolean()) throw platform::JSONDecodingError(std::string(key) + ": expected a boolean");
    return value.get<bool>();
}

// A date written as seconds since 2001, possibly with a fraction; whole
// seconds since 1970 are kept.
std::int64_t createdMember(const nlohmann::json& object) {
    const auto& value = platform::JSONDecoding::member(object, "created");
    if (value.is_number_integer()) {
        // Large unsigned values must be caught before the conversion to a signed type.
        // 18446744073709551615 would come out as -1, pass the range test below and be taken for
        // the last second of 2000.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                                 std::numeric_limits<std::int64_t>::max() - OrganizerBackup::referenceEpoch))
            throw platform::JSONDecodingError("created: out of range");
        std::int64_t seconds = value.get<std::int64_t>();
        // The limit is lowered by the epoch instead of adding the epoch to the value first,
        // because a signed sum that overflows is undefined and could not be tested afterwards.
        if (seconds > std::numeric_limits<std::int64_t>::max() - OrganizerBackup::referenceEpoch ||
            seconds < std::numeric_limits<std::int64_t>::min() + OrganizerBackup::referenceEpoch)
            throw platform::JSONDecodingError("created: out of range");
        return seconds + OrganizerBackup::referenceEpoch;
    }
    if (value.is_number_float()) {
        // Rounding goes down on both sides of zero, where a plain cast would go towards zero: 10.9
        // becomes 10 and ends as 978307210, while -0.5 becomes -1 and ends as 978307199.
        double seconds = std::floor(value.get<double>());
        // Casting a double that does not fit the integer type is undefined, so infinities and huge
        // values stop here. The bound lies below 2 to the power 53, where a double still holds
        // every whole number, and leaves ample room for adding the epoch.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) throw platform::JSONDecodingError("created: out of range");
        return static_cast<std::int64_t>(seconds) + OrganizerBackup::referenceEpoch;
    }
    throw platform::JSONDecodingError("created: expected a number");
}

}  // namespace

std::string OrganizerBackup::json(const std::vector<OrganizerBackup>& backups) {
    std::string out = "[";
    for (std::size_t i = 0; i < backups.size(); ++i) {
        const auto& b = backups[i];
        if (i > 0) out += ",";
        out += "{\"id\":" + jsonText(b.id);
        out += ",\"name\":" + jsonText(b.name);
        out += ",\"destination\":" + jsonText(b.destination);
        out += ",\"version\":" + jsonText(b.version);
        out += ",\"build\":" + jsonText(b.build);
        out += ",\"fromInstaller\":" + boolean(b.fromInstaller);
        // A creation time of 978307260 is written as 60; a time before 2001 comes out negative,
        // which the reader accepts.
        out += ",\"created\":" + std::to_string(b.created - referenceEpoch);
        if (b.installedVersion) out += ",\"installedVersion\":" + jsonText(*b.installedVersion);
        out += ",\"isBlocked\":" + boolean(b.isBlocked);
        out += ",\"alternateCopyExists\":" + boolean(b.alternateCopyExists);
        out += ",\"token\":" + jsonText(b.token);
        out += "}";
    }
    return out + "]";
}

std::vector<OrganizerBackup> OrganizerBackup::fromJSON(std::string_view text) {
    using namespace platform::JSONDecoding;
    nlohmann::json document = parse(text);
    if (!document.is_array()) throw platform::JSONDecodingError("backups: expected an array");
    std::vector<OrganizerBackup> backups;
    for (const auto& value : document) {
        const auto& item = object(value, "backup");
        OrganizerBackup b;
        b.id = stringMember(item, "id");
        b.name = stringMember(item, "name");
        b.destination = stringMember(item, "destination");
        b.version = stringMember(item, "version");
        b.build = stringMember(item, "build");
        b.fromInstaller = booleanMember(item, "fromInstaller");
        b.created = createdMember(item);
        auto installed = item.find("installedVersion");
        // Null and a missing key both leave the field absent; any other value must pass the text
        // decoder.
        if (installed != item.end() && !installed->is_null())
            b.installedVersion = string(*installed, "installedVersion");
        b.isBlocked = booleanMember(item, "isBlocked");
        b.alternateCopyExists = booleanMember(item, "alternateCopyExists");
        b.token = stringMember(item, "token");
        backups.push_back(std::move(b));
    }
    return backups;
}
