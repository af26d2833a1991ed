/*
 * Turns the bytes of a strings table into ordered key and value pairs. decode() first converts the
 * whole input to code points, so the parser never deals with byte order or multi-byte sequences.
 * Parser then walks that text with one shared position, at_, which each step leaves just past what
 * it consumed. Texts are encoded back to UTF-8 as they are built. Any fault is thrown as Fault and
 * becomes an empty optional in parse(), so the pairs gathered so far are dropped.
 */
#include "platform/StringsFile.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <map>


namespace platform::StringsFile {
namespace {

// Carries no detail, since the caller learns just that parsing failed.
struct Fault {};

// Decodes the file into code points.
std::u32string decode(std::span<const std::uint8_t> bytes) {
    std::u32string out;
    if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        bool big = bytes[0] == 0xFE;
        // Units are read two bytes at a time, so an odd length would read past the end.
        if (bytes.size() % 2 != 0) throw Fault{};
        std::u16string units;
        for (std::size_t at = 2; at < bytes.size(); at += 2) {
            // The bytes 0x00 0x41 in big-endian order, or 0x41 0x00 in little-endian order, both
            // give 0x0041, the letter A.
            units.push_back(static_cast<char16_t>(big ? (bytes[at] << 8) | bytes[at + 1] : (bytes[at + 1] << 8) | bytes[at]));
        }
        for (std::size_t at = 0; at < units.size(); ++at) {
            char16_t unit = units[at];
            if (U16_IS_LEAD(unit)) {
                // A lead surrogate without a trail right after it has no code point, so the file
                // is refused instead of being repaired.
                if (at + 1 >= units.size() || !U16_IS_TRAIL(units[at + 1])) throw Fault{};
                out.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, units[at + 1])));
                ++at;
            } else if (U16_IS_TRAIL(unit)) {
                throw Fault{};
            } else {
                out.push_back(unit);
            }
        }
        return out;
    }
    std::size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    // The ICU macro below works with int32_t offsets, so a longer input would not fit.
    if (bytes.size() - start > static_cast<std::size_t>(INT32_MAX)) throw Fault{};
    const std::uint8_t* data = bytes.data() + start;
    auto length = static_cast<int32_t>(bytes.size() - start);
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(data, offset, length, c);
        // U8_NEXT moves offset forward itself and sets c negative for an ill-formed sequence.
        if (c < 0) throw Fault{};
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Appends one code point as UTF-8 in one to four bytes. For example, U+00E9 takes the second
// branch: 0xC0 | 3 and 0x80 | 0x29 give 0xC3 0xA9.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A slash is allowed inside a bare word, so a//b is a single word; a comment is recognized just
// where skipSpace() runs, between words.
bool unquotedCharacter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

class Parser {
public:
    explicit Parser(std::u32string text) : text_(std::move(text)) {}

    // Call once per Parser, as the result is moved out. Empty input and {} both give an empty
    // table, not a fault.
    Entries table() {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '{') {
            ++at_;
            pairs('}');
            ++at_;
            skipSpace();
            // After the closing brace, nothing but space and comments may follow.
            if (at_ != text_.size()) throw Fault{};
        } else {
            pairs(0);
        }
        return std::move(entries_);
    }

private:
    // Pairs up to `close` (or the end of the text when it is 0).
    void pairs(char32_t close) {
        for (;;) {
            skipSpace();
            if (at_ == text_.size()) {
                // The text ran out before the closing brace.
                if (close != 0) throw Fault{};
                return;
            }
            // The brace is left unread for table() to step over.
            if (close != 0 && text_[at_] == close) return;
            std::string key = string();
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ';') {
                ++at_;
                put(key, key);
                continue;
            }
            expect('=');
            skipSpace();
            std::string value = string();
            skipSpace();
            expect(';');
            put(std::move(key), std::move(value));
        }
    }

    void put(std::string key, std::string value) {
        // The stored number is the place the new entry is about to take. Because emplace copies
        // the key into the map, it can still be moved into entries_ afterwards. With a=1, b=2, a=3
        // the result is a=3, b=2.
        auto [found, inserted] = index_.emplace(key, entries_.size());
        if (inserted) {
            entries_.emplace_back(std::move(key), std::move(value));
        } else {
            entries_[found->second].second = std::move(value);
        }
    }

    void expect(char32_t c) {
        if (at_ >= text_.size() || text_[at_] != c) throw Fault{};
        ++at_;
    }

    void skipSpace() {
        while (at_ < text_.size()) {
            char32_t c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x2028 ||
                c == 0x2029) {
                ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
                auto end = text_.find(U"*/", at_ + 2);
                if (end == std::u32string::npos) throw Fault{};
                at_ = end + 2;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else {
                return;
            }
        }
    }

    // A quoted or unquoted text; anything else (a list, a dictionary, data)
    // is not a text.
    std::string string() {
        if (at_ >= text_.size()) throw Fault{};
        char32_t quote = text_[at_];
        std::string out;
        if (quote != '"' && quote != '\'') {
            if (!unquotedCharacter(quote)) throw Fault{};
            while (at_ < text_.size() && unquotedCharacter(text_[at_])) append(out, text_[at_++]);
            return out;
        }
        ++at_;
        // Holds at most one lead surrogate from an escape, waiting for the escape with its trail.
        std::u16string pendingLead;
        for (;;) {
            if (at_ >= text_.size()) throw Fault{};
            char32_t c = text_[at_++];
            if (c == quote) break;
            if (c != '\\') {
                out.append(flush(pendingLead));
                append(out, c);
                continue;
            }
            if (at_ >= text_.size()) throw Fault{};
            char32_t escaped = text_[at_++];
            if (escaped == 'U' || escaped == 'u') {
                // Up to four hexadecimal digits, a UTF-16 unit; pairs combine.
                char32_t unit = 0;
                int digits = 0;
                // Stops at four digits or the first other character: \U00411 is the letter A
                // followed by the digit 1.
                while (digits < 4 && at_ < text_.size() && hexValue(text_[at_]) >= 0) {
                    unit = unit * 16 + static_cast<char32_t>(hexValue(text_[at_++]));
                    ++digits;
                }
                if (digits == 0) throw Fault{};
                unitEscape(out, pendingLead, static_cast<char16_t>(unit));
                continue;
            }
            out.append(flush(pendingLead));
            if (escaped >= '0' && escaped <= '7') {
                char32_t value = escaped - '0';
                // Up to three octal digits count: \101 is 1, then 8, then 65, the letter A.
                for (int digits = 1; digits < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7';
                     ++digits) {
                    value = value * 8 + (text_[at_++] - '0');
                }
                // Octal escapes stand for ASCII alone, so \200, which is 128, is a fault.
                if (value > 0x7F) throw Fault{};
                append(out, value);
                continue;
            }
            switch (escaped) {
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'v': out.push_back('\v'); break;
                // An unknown escape stands for the character itself, which also covers quotes, the
                // backslash and an escaped line break.
                default: append(out, escaped); break;
            }
        }
        out.append(flush(pendingLead));
        return out;
    }

    // The returned text is empty, so appending it changes nothing; callers rely on the throw. They
    // call it before adding anything other than a \U unit, and at the closing quote.
    static std::string flush(std::u16string& pendingLead) {
        // A lead surrogate must be followed at once by its trail.
        if (!pendingLead.empty()) throw Fault{};
        return {};
    }

    // Joins escaped surrogates across two calls: \UD83D is held back, then \UDE00 completes it as
    // U+1F600. A trail with no lead, or a lead followed by anything else, is a fault.
    static void unitEscape(std::string& out, std::u16string& pendingLead, char16_t unit) {
        if (U16_IS_LEAD(unit)) {
            if (!pendingLead.empty()) throw Fault{};
            pendingLead.push_back(unit);
        } else if (U16_IS_TRAIL(unit)) {
            if (pendingLead.empty()) throw Fault{};
            append(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(pendingLead[0], unit)));
            pendingLead.clear();
        } else {
            if (!pendingLead.empty()) throw Fault{};
            append(out, unit);
        }
    }

    std::u32string text_;
    std::size_t at_ = 0;
    Entries entries_;
    // Maps each key to its position in entries_, which stays valid because entries are never
    // removed or reordered while parsing.
    std::map<std::string, std::size_t> index_;
};

}  // namespace

std::optional<Entries> parse(std::span<const std::uint8_t> bytes) {
    try {
        return Parser(decode(bytes)).table();
    } catch (const Fault&) {
        return std::nullopt;
    }
}

}  // namespace platform::StringsFile
