#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Unicode.h"

namespace platform {
class Bundle;
}

// The interface language. Every interface text is written in Brazilian
// Portuguese; English comes from one table in the bundle. The stored choice
// and the system's preferred languages are handed in as values, so this
// logic reads no settings of its own (ManagerLanguageModel does, for the
// application).
namespace ManagerLanguage {

inline constexpr char portuguese[] = "pt-BR";
inline constexpr char english[] = "en";
// The user default that holds the choice.
inline constexpr char defaultsKey[] = "ManagerLanguage";

// Openings of run-time texts whose rest is variable (a list of programs, a
// product name, a system message); the rest is shown as it came.
inline constexpr std::array<const char*, 3> knownPrefixes = {
    "Feche os aplicativos de áudio: ",
    "O serviço ainda não oferece um pacote compatível para ",
    "Não foi possível concluir. ",
};

// "pt-BR" when the first preferred language begins with "pt", else "en".
std::string systemDefault(const std::vector<std::string>& preferredLanguages);

// The stored value when there is one, whatever it holds; else systemDefault.
std::string current(const std::optional<std::string>& stored, const std::vector<std::string>& preferredLanguages);

// The user's library page on the service, in the interface language ("en"
// only for exactly "en", "pt" for anything else), at the free products.
std::string library(std::string_view current);
// The same page without the fragment.
std::string libraryHome(std::string_view current);

// A table key with numbered placeholders, "{1}" to "{4}", turned into a
// pattern whose groups capture the variable pieces.
struct Template {
    platform::Unicode::Pattern pattern;
    std::string english;
};

// The Portuguese-to-English table with the templates built from it.
class Translations {
public:
    Translations() = default;
    // Entries in the table's file order, which fixes the template order.
    explicit Translations(const std::vector<std::pair<std::string, std::string>>& entries);

    // The English table "en.lproj/Localizable.strings" of the bundle; an
    // empty table when it is missing or cannot be read.
    static Translations load(const platform::Bundle& bundle);

    // The English value of a whole text, compared under canonical
    // equivalence (a precomposed accented letter equals the letter followed
    // by its combining accent).
    std::optional<std::string> lookup(std::string_view portuguese) const;
    const std::vector<Template>& templates() const { return templates_; }
    std::size_t size() const { return table_.size(); }

    // The English text of a Portuguese text: the whole text, else a known
    // opening with its rest unchanged, else the first matching template,
    // else the text itself.
    std::string translate(std::string_view text) const;

private:
    std::map<std::string, std::string> table_;  // canonical (NFC) key -> English
    std::vector<Template> templates_;
};

// The application's table, read once from the main bundle on first use.
const Translations& translations();

// The text to show for a Portuguese text in the language `current`.
std::string text(std::string_view portuguese, std::string_view current);
std::string text(std::string_view portuguese, std::string_view current, const Translations& translations);

}  // namespace ManagerLanguage
