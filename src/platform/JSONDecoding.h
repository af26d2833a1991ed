#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A JSON text that does not decode into the record a reader expects: not
// JSON at all, not an object, a missing member or a member of the wrong type.
struct JSONDecodingError : std::runtime_error {
    explicit JSONDecodingError(const std::string& what) : std::runtime_error(what) {}
};

// Strict typed access to decoded JSON. Numbers are checked for kind and range
// before conversion: a fraction, an exponent form or an integer beyond 64 bits
// is a decoding error, never a silent rounding or an overflow.
namespace JSONDecoding {

// Parses UTF-8 JSON text (invalid UTF-8 is refused).
nlohmann::json parse(std::span<const std::uint8_t> bytes);
nlohmann::json parse(std::string_view text);

// The value must be a JSON object.
const nlohmann::json& object(const nlohmann::json& value, std::string_view what);
// The member `key` of an object; missing is an error.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

std::string string(const nlohmann::json& value, std::string_view what);
std::int64_t int64(const nlohmann::json& value, std::string_view what);
std::vector<std::string> stringArray(const nlohmann::json& value, std::string_view what);

std::string stringMember(const nlohmann::json& object, std::string_view key);
std::int64_t int64Member(const nlohmann::json& object, std::string_view key);
std::vector<std::string> stringArrayMember(const nlohmann::json& object, std::string_view key);

}  // namespace JSONDecoding
}  // namespace platform
