#include "platform/JSONReading.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "platform/Unicode.h"

namespace platform::JSONReading {
namespace {

// Iterative, so no nesting depth can exhaust the stack. The text's UTF-8 is
// checked as a whole before parsing: outside strings any byte that is not
// ASCII is malformed JSON anyway.
constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag;

[[noreturn]] void refuse(const std::string& what) { throw JSONDecodingError(what); }

// The parser checks the bytes as read, but turns an escaped lone low
// surrogate ("\udc00") into a string that is not UTF-8; such strings are
// refused as malformed text.
bool wellFormedStrings(const Value& root) {
    // Without recursion: the nesting has no bound.
    std::vector<const Value*> pending{&root};
    while (!pending.empty()) {
        const Value& value = *pending.back();
        pending.pop_back();
        if (value.IsString()) {
            if (!Unicode::validUTF8(std::string_view(value.GetString(), value.GetStringLength()))) return false;
        } else if (value.IsArray()) {
            for (const Value& element : value.GetArray()) pending.push_back(&element);
        } else if (value.IsObject()) {
            for (const auto& entry : value.GetObject()) {
                pending.push_back(&entry.name);
                pending.push_back(&entry.value);
            }
        }
    }
    return true;
}

bool mayHoldEscapedSurrogate(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 3 >= text.size()) return true;
        const char high = text[at + 2];
        const char next = text[at + 3];
        if ((high == 'd' || high == 'D') && ((next >= '8' && next <= '9') || (next >= 'a' && next <= 'f') ||
                                             (next >= 'A' && next <= 'F')))
            return true;
    }
    return false;
}

}  // namespace

Document parse(std::string_view text) {
    // A byte-order mark may open the text, and nothing else in its place.
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
        if (!text.starts_with("\xEF\xBB\xBF")) refuse("invalid byte-order mark");
        text.remove_prefix(3);
    }
    if (!Unicode::validUTF8(text)) refuse("malformed JSON: ill-formed UTF-8");
    // Like JSONDecoding's parser, this one takes a NUL byte between tokens
    // for the end of the text.
    rapidjson::MemoryStream stream(text.data(), text.size());
    Document document;
    document.ParseStream<parseFlags, rapidjson::UTF8<>>(stream);
    if (document.HasParseError())
        refuse(std::string("malformed JSON at ") + std::to_string(document.GetErrorOffset()) + ": " +
               rapidjson::GetParseError_En(document.GetParseError()));
    if (mayHoldEscapedSurrogate(text) && !wellFormedStrings(document)) refuse("malformed JSON: invalid string");
    return document;
}

const Value* find(const Value& object, std::string_view key) {
    if (!object.IsObject()) refuse("expected an object holding \"" + std::string(key) + "\"");
    // From the end: the last of a repeated key counts.
    for (auto entry = object.MemberEnd(); entry != object.MemberBegin();) {
        --entry;
        if (std::string_view(entry->name.GetString(), entry->name.GetStringLength()) == key) return &entry->value;
    }
    return nullptr;
}

const Value& member(const Value& object, std::string_view key) {
    const Value* found = find(object, key);
    if (found == nullptr) refuse("missing member \"" + std::string(key) + "\"");
    return *found;
}

const Value& array(const Value& value, std::string_view what) {
    if (!value.IsArray()) refuse(std::string(what) + ": expected an array");
    return value;
}

std::string string(const Value& value, std::string_view what) {
    if (!value.IsString()) refuse(std::string(what) + ": expected a string");
    return std::string(value.GetString(), value.GetStringLength());
}

std::int64_t int64(const Value& value, std::string_view what) {
    // Integers too large for 64 bits are read as floating-point numbers.
    if (value.IsInt64()) return value.GetInt64();
    if (value.IsUint64()) refuse(std::string(what) + ": integer out of range");
    refuse(std::string(what) + ": expected an integer");
}

std::vector<std::string> stringArray(const Value& value, std::string_view what) {
    std::vector<std::string> out;
    out.reserve(array(value, what).Size());
    for (const Value& element : value.GetArray()) out.push_back(string(element, what));
    return out;
}

std::string stringMember(const Value& object, std::string_view key) { return string(member(object, key), key); }

std::int64_t int64Member(const Value& object, std::string_view key) { return int64(member(object, key), key); }

std::vector<std::string> stringArrayMember(const Value& object, std::string_view key) {
    return stringArray(member(object, key), key);
}

}  // namespace platform::JSONReading
