/*
 * Chooses the interface language and turns Portuguese texts into English. The entries of a strings
 * file become a map under canonical keys and, for keys with placeholders, a list of patterns;
 * translate() tries the whole text, then the known openings, then the patterns, and falls back to
 * the text itself. The free text() functions consult a table only for English, and the shared
 * table is loaded on its first use.
 */
#include "app/ManagerLanguage.h"

#include <exception>

#include "app/ManagerBuildProfile.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/StringsFile.h"

namespace ManagerLanguage {
namespace {

// The table is a small text resource; anything larger is not ours.
constexpr std::size_t maximumTableSize = 4 * 1024 * 1024;

// Text that has no canonical form is used byte for byte. Keys and lookups both pass through here,
// so they stay comparable either way.
std::string canonicalOrRaw(std::string_view text) {
    auto normal = platform::Unicode::canonical(text);
    return normal ? *normal : std::string(text);
}

// The search goes on after the inserted piece, so a piece that contains the placeholder itself
// cannot make the loop endless.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& piece) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + piece.size())) {
        text.replace(at, placeholder.size(), piece);
    }
}

// "{n}" for a placeholder number n from 1 to 9.
std::string placeholder(std::size_t n) {
    std::string text = "{";
    text.push_back(static_cast<char>('0' + n));
    text.push_back('}');
    return text;
}

// "^" + the key with every character literal, except that "{1}" to "{4}"
// each become a lazy capture group, + "$".
std::string templatePattern(const std::string& key) {
    // The key "{1} de {2}" gives a lazy group, the escaped " de " and a second lazy group, between
    // the two anchors. Groups are numbered by position, so a key has to name its placeholders in
    // rising order from "{1}" for translate() to put each piece in its place.
    std::string pattern = "^";
    std::size_t literalStart = 0;
    for (std::size_t at = 0; at + 3 <= key.size();) {
        if (key[at] == '{' && key[at + 1] >= '1' && key[at + 1] <= '4' && key[at + 2] == '}') {
            pattern += platform::Unicode::escapedPattern(std::string_view(key).substr(literalStart, at - literalStart));
            pattern += "(.+?)";
            at += 3;
            literalStart = at;
        } else {
            ++at;
        }
    }
    pattern += platform::Unicode::escapedPattern(std::string_view(key).substr(literalStart));
    pattern += "$";
    return pattern;
}

// The length in bytes of the opening of `text` that is canonically
// equivalent to `prefix`, if `text` begins so.
std::optional<std::size_t> canonicalPrefix(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) == prefix) return prefix.size();
    std::string wanted = canonicalOrRaw(prefix);
    auto whole = platform::Unicode::canonical(text);
    // Settles most texts with one comparison; the scan below runs only when the canonical text
    // does begin with the prefix.
    if (!whole || whole->compare(0, wanted.size(), wanted) != 0) return std::nullopt;
    // The text is spelt differently (decomposed accents): find where the
    // equivalent opening ends in the text's own bytes, so the rest is
    // handed on exactly as it came.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut in front of it would
        // split that character.
        if (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        auto opening = platform::Unicode::canonical(text.substr(0, end));
        if (!opening) continue;
        if (*opening == wanted) return end;
        // Once the canonical opening is more than 16 bytes longer than the wanted one, the scan
        // gives up instead of walking through a long text.
        if (opening->size() > wanted.size() + 16) break;
    }
    return std::nullopt;
}

}  // namespace

// Only the first language counts: "pt-PT" gives Portuguese, while "en-US" followed by "pt-BR"
// gives English.
std::string systemDefault(const std::vector<std::string>& preferredLanguages) {
    if (!preferredLanguages.empty() && preferredLanguages.front().rfind("pt", 0) == 0) return portuguese;
    return english;
}

std::string current(const std::optional<std::string>& stored, const std::vector<std::string>& preferredLanguages) {
    if (stored) return *stored;
    return systemDefault(preferredLanguages);
}

std::string libraryHome(std::string_view current) {
    return std::string(ManagerBuildProfile::serviceOrigin) + "/plugins/library?lang=" + (current == english ? "en" : "pt");
}

std::string library(std::string_view current) { return libraryHome(current) + "#free-section"; }

Translations::Translations(const std::vector<std::pair<std::string, std::string>>& entries) {
    // When two entries share a canonical key, the later value wins in this map, whereas among the
    // templates the earlier one is tried first.
    for (const auto& [key, value] : entries) table_[canonicalOrRaw(key)] = value;
    for (const auto& [key, value] : entries) {
        if (key.find("{1}") == std::string::npos) continue;
        auto pattern = platform::Unicode::Pattern::compile(templatePattern(key));
        // A key whose pattern does not compile gets no template but can still be found as a whole
        // text.
        if (pattern) templates_.push_back(Template{std::move(*pattern), value});
    }
}

Translations Translations::load(const platform::Bundle& bundle) {
    try {
        auto bytes = platform::readFile(bundle.resource("Localizable.strings", "en.lproj"), maximumTableSize);
        auto entries = platform::StringsFile::parse(bytes);
        if (!entries) return {};
        return Translations(*entries);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> Translations::lookup(std::string_view portuguese) const {
    auto found = table_.find(canonicalOrRaw(portuguese));
    if (found == table_.end()) return std::nullopt;
    return found->second;
}

std::string Translations::translate(std::string_view text) const {
    // The whole text comes first, so a text with its own entry is never taken apart by an opening
    // or a template.
    if (auto whole = lookup(text)) return *whole;
    for (const char* prefix : knownPrefixes) {
        auto length = canonicalPrefix(text, prefix);
        if (!length) continue;
        std::string opening = lookup(prefix).value_or(prefix);
        return opening + std::string(text.substr(*length));
    }
    // The first match in file order wins, so a narrow template must stand before a broader one
    // that would also match.
    for (const Template& entry : templates_) {
        auto groups = entry.pattern.firstMatch(text);
        if (!groups) continue;
        // With the entry "{1} de {2}" = "{1} of {2}", the text "3 de 5" gives the groups "3" and
        // "5" and ends as "3 of 5".
        std::string result = entry.english;
        // One placeholder after the other on the growing result.
        for (std::size_t n = 1; n <= groups->size(); ++n) {
            replaceAll(result, placeholder(n), (*groups)[n - 1]);
        }
        return result;
    }
    return std::string(text);
}

const Translations& translations() {
    // Built once, even when first used from two threads at once.
    static const Translations table = Translations::load(platform::Bundle::main());
    return table;
}

std::string text(std::string_view portuguese, std::string_view current, const Translations& table) {
    if (current != english) return std::string(portuguese);
    return table.translate(portuguese);
}

std::string text(std::string_view portuguese, std::string_view current) {
    if (current != english) return std::string(portuguese);
    return translations().translate(portuguese);
}

}  // namespace ManagerLanguage
