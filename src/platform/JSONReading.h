#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "platform/JSONDecoding.h"

namespace platform {

// Typed reading of large JSON documents, such as the signed payloads that
// carry hundreds of records. It accepts exactly the texts that
// JSONDecoding::parse accepts (a leading byte-order mark included, no
// comments, no trailing commas, well-formed UTF-8 only, escaped lone
// surrogates refused) and reads them with the same strict rules, several
// times faster. Where an object repeats a key, the last value counts, as in
// JSONDecoding. Every failure is JSONDecodingError.
namespace JSONReading {

using Value = rapidjson::Value;
using Document = rapidjson::Document;

Document parse(std::string_view text);

// The member `key` of an object; missing is an error.
const Value& member(const Value& object, std::string_view key);
// The member `key` of an object, or nothing.
const Value* find(const Value& object, std::string_view key);
// The value must be an array.
const Value& array(const Value& value, std::string_view what);

std::string string(const Value& value, std::string_view what);
std::int64_t int64(const Value& value, std::string_view what);
std::vector<std::string> stringArray(const Value& value, std::string_view what);

std::string stringMember(const Value& object, std::string_view key);
std::int64_t int64Member(const Value& object, std::string_view key);
std::vector<std::string> stringArrayMember(const Value& object, std::string_view key);

}  // namespace JSONReading
}  // namespace platform
