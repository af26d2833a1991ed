/*
 * Turns a parsed JSON value into one fixed byte string and supplies the key order that this string
 * depends on. write starts an empty buffer and hands it to writeValue, which appends to it and
 * calls itself for array elements and object members. Objects take their member order from
 * compareKeys, not from the container. A change to that order or to the text of a scalar therefore
 * changes the output bytes for the same value.
 */
#include "service/ManagerCanonicalJSON.h"

#include "platform/JSONText.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ManagerCanonicalJSON {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only and takes no account of the locale. The unsigned result makes bytes
// from 0x80 up sort after ASCII even where char is signed.
unsigned char folded(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

void writeString(std::string& out, std::string_view text) { out += platform::jsonQuoted(text, false); }

void writeValue(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: out += "null"; return;
        case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case nlohmann::json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case nlohmann::json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                writeValue(out, element);
            }
            out += ']';
            return;
        }
        case nlohmann::json::value_t::object: {
            // The pointers lead into the object's own keys, which stay in place because value is
            // not changed here.
            std::vector<const std::string*> keys;
            for (const auto& item : value.items()) keys.push_back(&item.key());
            std::sort(keys.begin(), keys.end(),
                      [](const std::string* a, const std::string* b) { return keyLess(*a, *b); });
            out += '{';
            bool first = true;
            for (const std::string* key : keys) {
                if (!first) out += ',';
                first = false;
                writeString(out, *key);
                out += ':';
                writeValue(out, value.at(*key));
            }
            out += '}';
            return;
        }
        // Floating-point, binary and discarded values end here. The exception leaves through
        // write, so no partial text reaches a caller.
        default:
            throw std::invalid_argument("no canonical form for this JSON value");
    }
}

}  // namespace

int compareKeys(std::string_view left, std::string_view right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (digit(left[i]) && digit(right[j])) {
            std::size_t leftEnd = i;
            std::size_t rightEnd = j;
            while (leftEnd < left.size() && digit(left[leftEnd])) ++leftEnd;
            while (rightEnd < right.size() && digit(right[rightEnd])) ++rightEnd;
            // Compare the values without leading zeros: longer is larger,
            // equal lengths compare digit by digit.
            std::size_t a = i;
            std::size_t b = j;
            while (a + 1 < leftEnd && left[a] == '0') ++a;
            while (b + 1 < rightEnd && right[b] == '0') ++b;
            // For "a2" and "a10" the runs are "2" and "10", one digit against two, so the result
            // is -1. Nothing is converted to an integer, so a run of any length cannot overflow.
            if (leftEnd - a != rightEnd - b) return leftEnd - a < rightEnd - b ? -1 : 1;
            int order = left.substr(a, leftEnd - a).compare(right.substr(b, rightEnd - b));
            if (order != 0) return order < 0 ? -1 : 1;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        unsigned char a = folded(left[i]);
        unsigned char b = folded(right[j]);
        if (a != b) return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    // One key has run out while the other goes on, and the longer one is larger: "a" comes before
    // "a1".
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    // Keys such as "a01" and "a1" tie up to this point; their bytes then put "a01" first. Zero
    // comes out only for identical keys.
    int exact = left.compare(right);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

std::string write(const nlohmann::json& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

}  // namespace ManagerCanonicalJSON
