#include "service/ManagerBase64URL.h"

#include <string>

namespace ManagerBase64URL {
namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int standardValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool urlCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Standard base64 (RFC 4648 section 4) with padding; nothing else tolerated.
bool decodeStandard(const std::string& text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at + i];
            if (c == '=') {
                if (!last || i < 2) return false;
                values[i] = 0;
                ++padding;
            } else {
                if (padding > 0) return false;  // data after padding
                values[i] = standardValue(c);
                if (values[i] < 0) return false;
            }
        }
        std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                              (static_cast<std::uint32_t>(values[1]) << 12) |
                              (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}

std::string encodeStandard(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        std::uint32_t group = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
        out.push_back(standardAlphabet[(group >> 18) & 63]);
        out.push_back(standardAlphabet[(group >> 12) & 63]);
        out.push_back(standardAlphabet[(group >> 6) & 63]);
        out.push_back(standardAlphabet[group & 63]);
    }
    std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        std::uint32_t group = bytes[at] << 16;
        if (rest == 2) group |= bytes[at + 1] << 8;
        out.push_back(standardAlphabet[(group >> 18) & 63]);
        out.push_back(standardAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? standardAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace

std::string encodeURL(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (char c : encodeStandard(bytes)) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

std::vector<std::uint8_t> decodeURL(std::string_view text, std::int64_t maximum) {
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    if (length == 0) throw ManagerBase64URLError{};
    // Length bound first, so an oversized text costs nothing more. Computed in
    // 128 bits so that no `maximum` can overflow it.
    const __int128 bound = (static_cast<__int128>(maximum) * 4 + 2) / 3;
    if (static_cast<__int128>(length) > bound) throw ManagerBase64URLError{};
    for (char c : text)
        if (!urlCharacter(c)) throw ManagerBase64URLError{};

    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');

    std::vector<std::uint8_t> bytes;
    if (!decodeStandard(standard, bytes)) throw ManagerBase64URLError{};
    if (static_cast<std::int64_t>(bytes.size()) > maximum) throw ManagerBase64URLError{};
    if (encodeURL(bytes) != text) throw ManagerBase64URLError{};
    return bytes;
}

}  // namespace ManagerBase64URL
