/*
 * Turns JSON text into a tree and reads typed values from it, reporting failures as
 * JSONDecodingError. The value readers check the kind before converting; the member readers look a
 * key up with member and pass that key on as the label that starts the error message. What object
 * and member return points into the caller's tree, which must outlive it.
 */
#include "platform/JSONDecoding.h"

#include <limits>

namespace platform::JSONDecoding {

nlohmann::json parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(error.what());
    }
}

// Views the bytes as characters without copying. An empty span is empty text, which is not JSON
// and so throws.
nlohmann::json parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const nlohmann::json& object(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) throw JSONDecodingError(std::string(what) + ": expected an object");
    return value;
}

const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) throw JSONDecodingError("expected an object holding \"" + std::string(key) + "\"");
    // Lookup by find, because operator[] on a const value requires the key to exist.
    auto found = value.find(key);
    if (found == value.end()) throw JSONDecodingError("missing member \"" + std::string(key) + "\"");
    return *found;
}

std::string string(const nlohmann::json& value, std::string_view what) {
    if (!value.is_string()) throw JSONDecodingError(std::string(what) + ": expected a string");
    return value.get_ref<const std::string&>();
}

std::int64_t int64(const nlohmann::json& value, std::string_view what) {
    // is_number_integer() excludes floating-point values, which is also what
    // the parser makes of integers too large for 64 bits.
    if (value.is_number_unsigned()) {
        // The parser stores non-negative integers as unsigned. 9223372036854775807 still passes,
        // while 9223372036854775808 is refused instead of wrapping to a negative number.
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JSONDecodingError(std::string(what) + ": integer out of range");
        return static_cast<std::int64_t>(number);
    }
    // Negative integers such as -5 arrive here; 1.0 and 1e3 are floating-point and reach the
    // throw.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw JSONDecodingError(std::string(what) + ": expected an integer");
}

std::vector<std::string> stringArray(const nlohmann::json& value, std::string_view what) {
    if (!value.is_array()) throw JSONDecodingError(std::string(what) + ": expected an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(string(element, what));
    return out;
}

std::string stringMember(const nlohmann::json& value, std::string_view key) { return string(member(value, key), key); }

std::int64_t int64Member(const nlohmann::json& value, std::string_view key) { return int64(member(value, key), key); }

std::vector<std::string> stringArrayMember(const nlohmann::json& value, std::string_view key) {
    return stringArray(member(value, key), key);
}

}  // namespace platform::JSONDecoding
