/*
 * Checks how Portuguese interface texts become English, how the language is chosen, and how a
 * table is read from a bundle. Most cases send a text and a small hand-made table through
 * ManagerLanguage::text, which tries the whole text, then a known opening, then the templates, and
 * returns the text unchanged when nothing fits. Later tests read tables from disk: one written
 * into a temporary bundle, and the one in the built application's bundle, which is held to rules
 * that keep those three steps working.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ManagerLanguage.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/StringsFile.h"
#include "support/TempRoot.h"

namespace {

using ManagerLanguage::Translations;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The same visible text in two byte spellings: ç is C3 A7 here but c followed by CC A7 below. The
// second literal is split after \xA7 because a hex escape swallows every hex digit that follows,
// and the next letter, a, is one.
const std::string precomposedKey = "Conferir instala\xC3\xA7\xC3\xA3o";       // ç and ã precomposed
const std::string decomposedKey = "Conferir instalac\xCC\xA7" "a\xCC\x83o";  // c + cedilla, a + tilde

// Each entry serves a case below. Three keys hold "{1}" and become templates; "Versão {2}" does
// not. The audio text is present only as a template, without an entry for its bare opening, so
// that the missing-opening case can be shown.
Translations sample() {
    return Translations({
        {precomposedKey, "Check installation"},
        {"Não foi possível concluir. ", "Could not finish. "},
        {"Não foi possível concluir. Tente de novo.", "Could not finish. Try again."},
        {"Baixando {1} de {2}", "Downloading {1} of {2}"},
        {"Versão {2}", "Version {2}"},
        {"Feche os aplicativos de áudio: {1}", "Close: {1}"},
        {"Abrir {1}", "Open {1}"},
    });
}

TEST(ManagerLanguage, OnlyExactlyEnglishTranslates) {
    Translations table = sample();
    // Fits the template "Baixando {1} de {2}", so an unchanged result can only come from the
    // language check, which has to stop before the table is used.
    const std::string text = "Baixando 3 de 5";
    for (const char* current : {"pt-BR", "EN", "en-US", "En", "", "pt"}) {
        EXPECT_EQ(ManagerLanguage::text(text, current, table), text) << current;
    }
    EXPECT_EQ(ManagerLanguage::text(text, "en", table), "Downloading 3 of 5");
}

TEST(ManagerLanguage, TranslatesInTheOrderWholeTextPrefixTemplate) {
    Translations table = sample();
    struct Case {
        std::string text;
        std::string shown;
    };
    // In the row with "{2}" as a piece, {1} is "{2}" and {2} is "x". Filling {1} gives
    // "Downloading {2} of {2}", and filling {2} then replaces both, giving "Downloading x of x".
    // The row ending in "de " fails because a piece needs at least one character, and a line break
    // inside the text keeps the template from matching. The last row is not valid UTF-8 and has to
    // come back byte for byte.
    const std::vector<Case> cases = {
        // The whole text beats its known opening.
        {"Não foi possível concluir. Tente de novo.", "Could not finish. Try again."},
        // An opening with a detail: the detail stays as it came.
        {"Não foi possível concluir. O disco está cheio.", "Could not finish. O disco está cheio."},
        // An opening missing from the table stays Portuguese, and the
        // template that would also match is not tried.
        {"Feche os aplicativos de áudio: Logic Pro, Live", "Feche os aplicativos de áudio: Logic Pro, Live"},
        // Two pieces, and a text that lacks the second one.
        {"Baixando Kestrune 1.2 de 40 MB", "Downloading Kestrune 1.2 of 40 MB"},
        {"Baixando Kestrune de ", "Baixando Kestrune de "},
        // A key with only "{2}" is not a template.
        {"Versão 3", "Versão 3"},
        {"Texto desconhecido", "Texto desconhecido"},
        // Pieces are put in one placeholder after the other, so a piece
        // holding "{2}" is filled in again.
        {"Baixando {2} de x", "Downloading x of x"},
        // Matching runs over the whole text.
        {"Baixando a de b\nmais", "Baixando a de b\nmais"},
        {"\xC3\x28", "\xC3\x28"},
    };
    for (const Case& c : cases) EXPECT_EQ(ManagerLanguage::text(c.text, "en", table), c.shown) << c.text;
}

TEST(ManagerLanguage, ComparesUnderCanonicalEquivalence) {
    Translations table = sample();
    // The table holds the precomposed key and is asked with the decomposed one, so comparing raw
    // bytes would miss it.
    EXPECT_EQ(ManagerLanguage::text(decomposedKey, "en", table), "Check installation");
    // A decomposed opening is recognised; its rest keeps its own bytes.
    const std::string decomposedOpening = "Na\xCC\x83o foi possi\xCC\x81vel concluir. ";
    // Decomposed as well, so normalizing the whole result would change it. The cut after the
    // opening has to be measured in the bytes that came in: a decomposed ã takes three bytes and a
    // precomposed one two, so a length taken from the other spelling would cut in the wrong place.
    const std::string detail = "Co\xCC\x81pia";
    EXPECT_EQ(ManagerLanguage::text(decomposedOpening + detail, "en", table), "Could not finish. " + detail);
    // Templates match code units, without the equivalence.
    EXPECT_EQ(ManagerLanguage::text("Abrir x", "en", table), "Open x");
}

TEST(ManagerLanguage, BuildsTemplatesOnlyFromKeysWithTheFirstPlaceholder) {
    EXPECT_EQ(sample().templates().size(), 3u);
    // None of these keys holds "{1}", so none becomes a template, although all but the first
    // contain something in braces.
    Translations plain({{"Fechar", "Close"}, {"Passo {2}", "Step {2}"}, {"Item {5}", "Item {5}"}});
    EXPECT_TRUE(plain.templates().empty());
    // Placeholders above 4 are literal text.
    Translations five(Entries{{"{1} e {5}", "{1} and {5}"}});
    // {1} takes "a", while " e {5}" has to stand in the text literally and is carried into the
    // result. The next text has "b" in that place and therefore does not match.
    EXPECT_EQ(ManagerLanguage::text("a e {5}", "en", five), "a and {5}");
    EXPECT_EQ(ManagerLanguage::text("a e b", "en", five), "a e b");
    // Literal pattern characters of a key are literal.
    Translations dots(Entries{{"Arquivo {1}.pkg (ok)", "File {1}.pkg (ok)"}});
    EXPECT_EQ(ManagerLanguage::text("Arquivo x.pkg (ok)", "en", dots), "File x.pkg (ok)");
    // If the dot were read as a pattern character it would accept the "a" in "xapkg", and this
    // text would be translated.
    EXPECT_EQ(ManagerLanguage::text("Arquivo xapkg (ok)", "en", dots), "Arquivo xapkg (ok)");
    // The first template in the table's order wins.
    Translations order({{"{1} b {2}", "first {1}|{2}"}, {"a {1}", "second {1}"}});
    // Both templates fit. The first takes "a" and "c", giving "first a|c"; the second would take
    // "b c" and give "second b c". Sorting the entries or keeping them in an unordered container
    // would break this.
    EXPECT_EQ(ManagerLanguage::text("a b c", "en", order), "first a|c");
}

TEST(ManagerLanguage, LanguageFromStoredChoiceAndPreferredLanguages) {
    using ManagerLanguage::current;
    using ManagerLanguage::systemDefault;
    // systemDefault looks at the first preferred language alone and falls back to "en" for an
    // empty list or for anything not Portuguese.
    EXPECT_EQ(systemDefault({}), "en");
    EXPECT_EQ(systemDefault({"pt-PT"}), "pt-BR");
    EXPECT_EQ(systemDefault({"pt-BR", "en"}), "pt-BR");
    EXPECT_EQ(systemDefault({"pt"}), "pt-BR");
    EXPECT_EQ(systemDefault({"en-US", "pt-BR"}), "en");
    EXPECT_EQ(systemDefault({"fr-FR"}), "en");
    // The preferred languages matter only when no choice is stored. A stored value is returned
    // without being checked, so "xx" comes back as "xx" and the decision how to treat it is left
    // to the functions that use it.
    EXPECT_EQ(current(std::nullopt, {"pt-BR"}), "pt-BR");
    EXPECT_EQ(current(std::string("en"), {"pt-BR"}), "en");
    EXPECT_EQ(current(std::string("xx"), {"en"}), "xx");
    EXPECT_EQ(current(std::string(""), {"en"}), "");
}

TEST(ManagerLanguage, LibraryAddressesCarryTheLanguage) {
    using ManagerLanguage::library;
    using ManagerLanguage::libraryHome;
    // Both addresses share the same query, and library adds the fragment after it. A fragment has
    // to follow the query, or the lang parameter would become part of the fragment.
    EXPECT_EQ(library("en"), "https://api.orvanta.example/plugins/library?lang=en#free-section");
    EXPECT_EQ(libraryHome("en"), "https://api.orvanta.example/plugins/library?lang=en");
    // The site gets "pt" rather than "pt-BR", and so does each language tried here that is not
    // exactly "en", including "EN" and "en-US".
    for (const char* other : {"pt-BR", "EN", "en-US", "fr"}) {
        EXPECT_EQ(library(other), "https://api.orvanta.example/plugins/library?lang=pt#free-section") << other;
        EXPECT_EQ(libraryHome(other), "https://api.orvanta.example/plugins/library?lang=pt") << other;
    }
}

TEST(ManagerLanguage, LoadsTheTableFromTheBundle) {
    test_support::TempRoot root;
    platform::Bundle bundle(root.at("/Test.app"));
    // A bundle without a table gives an empty one instead of an error, which leaves texts in
    // Portuguese.
    EXPECT_EQ(Translations::load(bundle).size(), 0u) << "no table";

    // UTF-16 little-endian with its byte-order mark.
    std::u16string text = u"/* t */\n\"Ação {1}\" = \"Action {1}\";\n\"Sim\" = \"Yes\";\n";
    // The bytes are put together by hand so that they do not depend on the machine's byte order.
    // Each unit goes out low byte first: S, U+0053, becomes 53 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    root.write("/Test.app/Contents/Resources/en.lproj/Localizable.strings", bytes);
    Translations table = Translations::load(bundle);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(ManagerLanguage::text("Sim", "en", table), "Yes");
    EXPECT_EQ(ManagerLanguage::text("Ação 7", "en", table), "Action 7");

    // The closing semicolon is missing. A damaged table counts as empty as a whole, so the
    // readable pair in it is not kept. The second load also shows that the table read earlier is
    // not reused.
    root.write("/Test.app/Contents/Resources/en.lproj/Localizable.strings", "\"Sim\" = \"Yes\"");
    EXPECT_EQ(Translations::load(bundle).size(), 0u) << "damaged table";
}

// Collects "{1}" to "{9}" as a set, so order and repetition do not count: "{2} de {1}" and "{1} of
// {2}" compare equal. A translation may therefore move its placeholders but not drop or add one.
std::set<std::string> placeholders(const std::string& text) {
    std::set<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        // The size check comes first, so a text ending in "{" or "{1" is skipped without reading
        // past its end.
        if (at + 2 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '}') {
            found.insert(text.substr(at, 3));
        }
    }
    return found;
}

// The shipped English table: it parses, covers the known openings, and every
// English value carries the same placeholders as its Portuguese key.
TEST(ManagerLanguage, ShippedTableIsConsistent) {
    platform::Bundle bundle(ORVANTA_BUNDLE_DIR);
    auto bytes = platform::readFile(bundle.resource("Localizable.strings", "en.lproj"), 4 * 1024 * 1024);
    auto entries = platform::StringsFile::parse(bytes);
    // Has to be an ASSERT: the lines below dereference entries, which holds nothing when parsing
    // fails.
    ASSERT_TRUE(entries);
    EXPECT_GT(entries->size(), 100u);
    Translations table(*entries);
    // A recognised opening without an entry leaves the text Portuguese and also keeps the
    // templates from being tried, so every known opening needs its entry.
    for (const char* prefix : ManagerLanguage::knownPrefixes) EXPECT_TRUE(table.lookup(prefix)) << prefix;
    std::set<std::string> keys;
    for (const auto& [key, value] : *entries) {
        EXPECT_FALSE(value.empty()) << key;
        EXPECT_EQ(placeholders(key), placeholders(value)) << key;
        // Keys are compared in canonical form because lookups treat equivalent spellings as equal.
        // Two keys that differ only in how an accent is encoded would pass a comparison of bytes,
        // yet stand for the same text.
        auto normal = platform::Unicode::canonical(key);
        ASSERT_TRUE(normal) << key;
        EXPECT_TRUE(keys.insert(*normal).second) << "repeated key " << key;
        // Openings keep their final space, or the detail would run into them.
        if (!key.empty() && key.back() == ' ') {
            EXPECT_EQ(value.back(), ' ') << key;
        }
    }

    // Composed texts reach the template meant for them, whatever other
    // template could also match.
    const std::vector<std::pair<std::string, std::string>> composed = {
        {"Desinstalar Orvanta KESTRUNE?", "Uninstall Orvanta KESTRUNE?"},
        {"Desinstalar Todos os plugins?", "Uninstall all plug-ins?"},
        {"Desinstalar AAX, AU, VST3", "Uninstall AAX, AU, VST3"},
        {"Orvanta Strenk Gate · Instalado", "Orvanta Strenk Gate · Installed"},
        {"Catálogo atualizado · 12 plugins. Confira as novidades no catálogo.",
         "Catalog updated · 12 plug-ins. See what's new in the catalog."},
        {"A versão 2.1.0 (build 57) requer macOS 14.0 ou posterior.",
         "Version 2.1.0 (build 57) requires macOS 14.0 or later."},
        {"Requer macOS 14.0 ou posterior.", "Requires macOS 14.0 or later."},
        {"Pacote pronto. Feche Logic Pro, Live e clique em ‘Abrir instalador’.",
         "Package ready. Quit Logic Pro, Live and click ‘Open installer’."},
        {"Organização concluída. Contêineres processados: 3. Reabra sua DAW para atualizar a lista.\n",
         "Organization complete. Containers processed: 3. Reopen your DAW to refresh its list."},
        {"Itens concluídos: 2. A cópia de X.app mudou. Confira a prévia novamente.",
         "Items completed: 2. A cópia de X.app mudou. Check the preview again."},
        {"Não foi possível restaurar X.app. O AU do backup não passou na verificação.",
         "Could not restore X.app. The AU in the backup failed verification."},
        {"Não foi possível restaurar X.app. /a/X.app: Input/output error.",
         "Could not restore X.app. /a/X.app: Input/output error."},
        {"Não foi possível restaurar X.app.", "Could not restore X.app."},
        {"Não foi possível concluir a operação. /a: Input/output error.",
         "Could not complete the operation. /a: Input/output error."},
        {"Feche os aplicativos de áudio: Logic Pro.", "Quit the audio applications: Logic Pro."},
        {"Não foi possível concluir. Detalhe", "Could not finish. Detalhe"},
        {"O serviço ainda não oferece um pacote compatível para Orvanta Mordane.",
         "The service does not yet offer a compatible package for Orvanta Mordane."},
        {"Organizar 3 item(ns)", "Organize 3 item(s)"},
    };
    // A detail after a known opening may stay Portuguese: "Não foi possível concluir. Detalhe"
    // becomes "Could not finish. Detalhe", since the opening alone is translated. The text about
    // processed containers ends in a line break that its English does not have.
    for (const auto& [portuguese, english] : composed) {
        EXPECT_EQ(ManagerLanguage::text(portuguese, "en", table), english) << portuguese;
    }
}

}  // namespace
