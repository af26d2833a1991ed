/*
 * Builds a quoted JSON string byte by byte, copying what needs no escape, so multi-byte UTF-8
 * passes through unchanged.
 */
#include "platform/JSONText.h"

namespace platform {

std::string jsonQuoted(std::string_view text, bool escapeSolidus) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // the control test below; as unsigned they are 0x80 or more.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/':
                out += escapeSolidus ? "\\/" : "/";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(digits[byte >> 4]);
                    out.push_back(digits[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace platform
