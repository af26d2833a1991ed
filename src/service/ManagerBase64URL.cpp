#include "service/ManagerBase64URL.h"

#include <array>
#include <string>

namespace ManagerBase64URL {
namespace {

constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of each character of the URL alphabet, 64 for anything else.
// Decoding the URL alphabet directly is the same as turning "-" and "_" back
// into "+" and "/" and decoding the standard alphabet.
constexpr std::array<std::uint8_t, 256> urlValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(64);
    for (std::uint8_t at = 0; at < 64; ++at) values[static_cast<unsigned char>(urlAlphabet[at])] = at;
    return values;
}();

std::uint32_t valueOf(char c) { return urlValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::string encodeURL(const std::vector<std::uint8_t>& bytes) {
    std::string out((bytes.size() / 3) * 4 + (bytes.size() % 3 == 0 ? 0 : bytes.size() % 3 + 1), '\0');
    char* into = out.data();
    const std::uint8_t* from = bytes.data();
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = (from[at] << 16) | (from[at + 1] << 8) | from[at + 2];
        *into++ = urlAlphabet[(group >> 18) & 63];
        *into++ = urlAlphabet[(group >> 12) & 63];
        *into++ = urlAlphabet[(group >> 6) & 63];
        *into++ = urlAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        std::uint32_t group = from[at] << 16;
        if (rest == 2) group |= from[at + 1] << 8;
        *into++ = urlAlphabet[(group >> 18) & 63];
        *into++ = urlAlphabet[(group >> 12) & 63];
        if (rest == 2) *into++ = urlAlphabet[(group >> 6) & 63];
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
    // Padded to whole groups of four, a text with one character over can
    // only end in a group with a single character and three fills, which no
    // byte string encodes to.
    const std::size_t tail = text.size() % 4;
    if (tail == 1) throw ManagerBase64URLError{};

    std::vector<std::uint8_t> bytes((text.size() / 4) * 3 + (tail == 0 ? 0 : tail - 1));
    std::uint8_t* into = bytes.data();
    const char* from = text.data();
    const std::size_t whole = text.size() - tail;
    // Any character outside the alphabet has the value 64, which sets a bit
    // that no valid group has.
    std::uint32_t outside = 0;
    for (std::size_t at = 0; at < whole; at += 4) {
        const std::uint32_t a = valueOf(from[at]), b = valueOf(from[at + 1]), c = valueOf(from[at + 2]),
                            d = valueOf(from[at + 3]);
        outside |= a | b | c | d;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        *into++ = static_cast<std::uint8_t>(group >> 16);
        *into++ = static_cast<std::uint8_t>(group >> 8);
        *into++ = static_cast<std::uint8_t>(group);
    }
    std::uint32_t unused = 0;
    if (tail > 0) {
        const std::uint32_t a = valueOf(from[whole]), b = valueOf(from[whole + 1]);
        const std::uint32_t c = tail == 3 ? valueOf(from[whole + 2]) : 0;
        outside |= a | b | c;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6);
        *into++ = static_cast<std::uint8_t>(group >> 16);
        if (tail == 3) *into++ = static_cast<std::uint8_t>(group >> 8);
        // The low bits of the last character that carry no byte.
        unused = tail == 2 ? (b & 0x0f) : (c & 0x03);
    }
    if (outside > 63) throw ManagerBase64URLError{};
    if (static_cast<std::int64_t>(bytes.size()) > maximum) throw ManagerBase64URLError{};
    // One accepted text per byte string. Whole groups of four always encode
    // back to themselves, so the re-encoding equals the text exactly when the
    // last character's bits that carry no byte are zero.
    if (unused != 0) throw ManagerBase64URLError{};
    return bytes;
}

}  // namespace ManagerBase64URL
