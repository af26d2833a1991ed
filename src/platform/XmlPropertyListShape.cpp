/*
 * Walks the text once with a single cursor and throws at the first construct it does not accept,
 * keeping only a count of open containers. The main loop sorts markup by what follows "<" and
 * passes it to a skipper or to the element step, each of which leaves the cursor just past what it
 * consumed. Value elements are read through to their closing tag in one go, so the main loop meets
 * only containers, the outer wrapper, and markup between elements.
 */
#include "platform/XmlPropertyListShape.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/PropertyListError.h"

namespace platform {
namespace {

// Being noreturn, this lets findOutsideQuotes end in a refusal without returning a character.
[[noreturn]] void refuse(const char* why) { throw PropertyListError(std::string("XML property list: ") + why); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::array<std::string_view, 2> containers = {"dict", "array"};
constexpr std::array<std::string_view, 8> values = {"key", "string", "integer", "real", "data", "date", "true", "false"};

bool among(std::string_view name, auto const& names) { return std::find(names.begin(), names.end(), name) != names.end(); }

class Scan {
public:
    Scan(std::string_view text, const PropertyListBounds& bounds) : text_(text), bounds_(bounds) {}

    void run() {
        if (text_.find('\0') != std::string_view::npos) refuse("holds a NUL byte");
        for (;;) {
            while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
            if (at_ == text_.size()) return;
            if (text_[at_] != '<') refuse("text between elements");
            ++at_;
            if (startsWith("?")) {
                skipPastQuoted("?>");
            } else if (startsWith("!--")) {
                // Stepping over "!--" first keeps the opening dashes from serving as the end:
                // "<!-->" is still an open comment.
                skipPast(3, "-->");
            } else if (startsWith("!DOCTYPE")) {
                at_ += 8;
                skipDocumentType();
            } else if (startsWith("!")) {
                // Reached only after comments and document types are ruled out; a character data
                // section outside a value also ends here.
                refuse("unexpected declaration");
            } else {
                element();
            }
        }
    }

private:
    // The cursor never passes the end of the text, so substr cannot throw; at the end it gives an
    // empty view that matches no prefix.
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    // Skips `opening` characters, then past the next `end`.
    void skipPast(std::size_t opening, std::string_view end) {
        at_ += opening;
        std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) refuse("unterminated markup");
        at_ = found + end.size();
    }

    // Moves to the first of `stops` outside double quotes, as the parser
    // does inside tags and processing instructions.
    char findOutsideQuotes(std::string_view stops) {
        // The cursor stays on the stop character, so callers step over it themselves. Only double
        // quotes hide a stop; a single quote is an ordinary character.
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '"') {
                std::size_t close = text_.find('"', at_ + 1);
                if (close == std::string_view::npos) refuse("unterminated quotes");
                at_ = close + 1;
                continue;
            }
            if (stops.find(c) != std::string_view::npos) return c;
            ++at_;
        }
        refuse("unterminated markup");
    }

    void skipPastQuoted(std::string_view end) {
        while (at_ < text_.size()) {
            if (startsWith(end)) {
                at_ += end.size();
                return;
            }
            if (text_[at_] == '"') {
                std::size_t close = text_.find('"', at_ + 1);
                if (close == std::string_view::npos) refuse("unterminated quotes");
                at_ = close + 1;
                continue;
            }
            ++at_;
        }
        refuse("unterminated markup");
    }

    void skipDocumentType() {
        // An internal subset could declare entities; a property list never
        // needs one.
        if (findOutsideQuotes("[>") == '[') refuse("document type with an internal subset");
        ++at_;
    }

    void element() {
        std::size_t nameStart = at_;
        while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != '<' && text_[at_] != '>') ++at_;
        if (at_ == text_.size()) refuse("unterminated tag");
        std::string_view name = text_.substr(nameStart, at_ - nameStart);
        if (text_[at_] != '>' && findOutsideQuotes("<>") == '<') refuse("unterminated tag");
        // In "<dict/>" the slash is also part of the name and is cut off below; in "<dict />" it
        // is found only here. The index is valid even for "<>", where it lands on "<".
        bool empty = text_[at_ - 1] == '/';
        ++at_;
        if (empty && name.ends_with('/')) name.remove_suffix(1);
        // The outer "plist" element wraps the list and adds no level to it.
        if (name == "plist" || name == "/plist") return;
        if (name.starts_with('/')) {
            // Closing tags of values are consumed by valueText, so a stray "</string>" is refused
            // here.
            if (!among(name.substr(1), containers)) refuse("unexpected closing tag");
            if (depth_ == 0) refuse("closing tag without an opening one");
            --depth_;
        } else if (among(name, containers)) {
            // An empty container returns before the count, so it is accepted even at the depth
            // limit.
            if (empty) return;
            // With a nesting bound of 2, a third container opened inside two others raises the
            // count to 3 and throws.
            if (++depth_ > bounds_.nesting) refuse("nested too deeply");
        } else if (among(name, values)) {
            if (!empty) valueText(name);
        } else {
            refuse("unknown element");
        }
    }

    // The text of a value element up to its closing tag: comments and
    // character data sections may come in between, no other markup.
    void valueText(std::string_view name) {
        for (;;) {
            // Characters before the next "<" are passed over unexamined, entity references
            // included.
            std::size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) refuse("unterminated value");
            at_ = open + 1;
            if (startsWith("!--")) {
                skipPast(3, "-->");
            } else if (startsWith("![CDATA[")) {
                // A closing tag written inside the section is skipped with it and does not end the
                // value.
                skipPast(8, "]]>");
            } else if (startsWith("/")) {
                ++at_;
                if (!startsWith(name)) refuse("mismatched closing tag");
                // The name matched only as a prefix, so the check for ">" after optional white
                // space is what refuses "</keys>" as the end of a "key".
                at_ += name.size();
                while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
                if (at_ == text_.size() || text_[at_] != '>') refuse("mismatched closing tag");
                ++at_;
                return;
            } else {
                refuse("markup inside a value");
            }
        }
    }

    std::string_view text_;
    // Held by reference, so the bounds must outlive the scan.
    const PropertyListBounds& bounds_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

void checkXmlPropertyListShape(std::span<const std::uint8_t> bytes, const PropertyListBounds& bounds) {
    Scan(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), bounds).run();
}

}  // namespace platform
