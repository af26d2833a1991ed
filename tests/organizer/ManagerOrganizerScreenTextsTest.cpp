/*
 * Checks the Portuguese texts that the uninstall, organize and restore screens show, and then
 * their English versions from the shipped table. Small builders make administrator replies in
 * memory, so the texts for success, failure and cancellation can be compared without running a
 * command. The translation tests send constants and composed lines through one lookup, which has
 * to recognise a sentence even when names, paths or numbers have been filled into it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ManagerLanguage.h"
#include "organizer/ManagerInstalledProduct.h"
#include "organizer/ManagerOrganizerTexts.h"
#include "organizer/ManagerUninstallTexts.h"
#include "platform/Bundle.h"
#include "platform/DateFormat.h"

namespace {

using platform::AdministratorReply;

// Number and message are separate optionals because an administrator failure can come without
// either one, and the status text depends on which of them is there.
AdministratorReply failed(std::optional<std::int64_t> number, std::optional<std::string> message) {
    AdministratorReply reply;
    reply.error = AdministratorReply::Error{number, std::move(message)};
    return reply;
}

// Leaves error unset, which is what marks the reply as a success. A null text and an empty text
// are different inputs, though both lead to the same closing status.
AdministratorReply succeeded(std::optional<std::string> text) {
    AdministratorReply reply;
    reply.text = std::move(text);
    return reply;
}

// Counts pieces and not bytes: 1300 times the three-byte "e" with its combining accent makes 3900
// bytes but 1300 visible characters. A count of zero gives an empty string.
std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(ManagerUninstallTexts, StatusAfterEveryOutcome) {
    const std::string prefix = "Não foi possível concluir. ";
    struct Case {
        const char* what;
        std::optional<AdministratorReply> reply;
        std::string status;
    };
    // The order of precedence shows in the rows: an absent reply comes first, then -128 regardless
    // of its message, then other errors. A failure without a number is treated as an ordinary
    // failure. Output of a successful run is shown unchanged, line breaks included.
    const Case cases[] = {
        {"not prepared", std::nullopt, "Não foi possível preparar a desinstalação."},
        {"dismissed prompt", failed(-128, "User canceled."), "Autorização cancelada."},
        {"dismissed without message", failed(-128, std::nullopt), "Autorização cancelada."},
        {"failure with message", failed(1, "codesign: invalid signature"), prefix + "codesign: invalid signature"},
        {"failure without number", failed(std::nullopt, "x"), prefix + "x"},
        {"failure without message", failed(1, std::nullopt),
         prefix + "Confira os aplicativos abertos e as cópias de segurança."},
        // Cut to 1200 user-perceived characters, not bytes: an accented
        // letter written with a combining accent is one character.
        {"1300 characters", failed(1, repeated("e\xCC\x81", 1300)), prefix + repeated("e\xCC\x81", 1200)},
        {"1200 characters", failed(1, repeated("a", 1200)), prefix + repeated("a", 1200)},
        {"output", succeeded("Removido: /Applications/X.app\nDesinstalação concluída."),
         "Removido: /Applications/X.app\nDesinstalação concluída."},
        {"empty output", succeeded(""), "Desinstalação concluída. Reabra sua DAW para atualizar a lista."},
        {"no text", succeeded(std::nullopt), "Desinstalação concluída. Reabra sua DAW para atualizar a lista."},
    };
    for (const auto& c : cases) EXPECT_EQ(ManagerUninstallTexts::status(c.reply), c.status) << c.what;
}

TEST(ManagerUninstallTexts, ConfirmationNamesTheProductAndTheSortedFormats) {
    // A single product is named in full in the question, while the choice of all products puts a
    // general phrase in the same place.
    EXPECT_EQ(ManagerUninstallTexts::confirmationTitle(ManagerInstalledProduct::kestrune),
              "Desinstalar Orvanta KESTRUNE?");
    EXPECT_EQ(ManagerUninstallTexts::confirmationTitle(ManagerInstalledProduct::all), "Desinstalar Todos os plugins?");
    // The formats are sorted by character and not by the order given, so AAX comes before AU
    // because "A" precedes "U" in the second position.
    EXPECT_EQ(ManagerUninstallTexts::confirmationAction({"VST3", "AU"}), "Desinstalar AU, VST3");
    EXPECT_EQ(ManagerUninstallTexts::confirmationAction({"VST3", "AU", "AAX"}), "Desinstalar AAX, AU, VST3");
}

TEST(ManagerOrganizerTexts, ComposedLines) {
    EXPECT_EQ(ManagerOrganizerTexts::closeAudioApplications({"Ableton Live 12", "Logic Pro"}),
              "Feche os aplicativos de áudio: Ableton Live 12, Logic Pro.");
    // The "(ns)" ending serves singular and plural alike, so no count needs a sentence of its own,
    // and zero still gives a complete label.
    EXPECT_EQ(ManagerOrganizerTexts::organizeAction(3), "Organizar 3 item(ns)");
    EXPECT_EQ(ManagerOrganizerTexts::organizeAction(0), "Organizar 0 item(ns)");
    EXPECT_EQ(ManagerOrganizerTexts::backupName("Orvanta Strenk Delay AU.app"), "Orvanta Strenk Delay AU");
    // Every ".app" is removed, not just the one at the end, so "A.app.app" becomes "A". The
    // removal is a single pass: in "..appapp" it takes out the middle ".app", and the ".app"
    // formed by the remaining characters stays.
    EXPECT_EQ(ManagerOrganizerTexts::backupName("A.app.app"), "A");
    EXPECT_EQ(ManagerOrganizerTexts::backupName("..appapp"), ".app");
    EXPECT_EQ(ManagerOrganizerTexts::installedVersionLine("1.0.0 (12)"),
              "Versão no destino: 1.0.0 (12). Se os arquivos diferirem, a cópia atual será guardada em outro backup.");
    EXPECT_EQ(ManagerOrganizerTexts::restoreConfirmation("/Applications/X AU.app"),
              "O AU será restaurado em /Applications/X AU.app. O macOS pedirá autorização de administrador.");
    // Sets just the fields the line uses. The date is passed in already formatted, so the line
    // itself does not depend on a language or time zone, and fromInstaller selects its last word.
    OrganizerBackup backup;
    backup.version = "1.2.0";
    backup.build = "34";
    backup.fromInstaller = true;
    EXPECT_EQ(ManagerOrganizerTexts::backupLine(backup, "5 de jan. de 2026 15:04"),
              "1.2.0 (34) · 5 de jan. de 2026 15:04 · Instalador");
    backup.fromInstaller = false;
    EXPECT_EQ(ManagerOrganizerTexts::backupLine(backup, "d"), "1.2.0 (34) · d · Organizador");
}

TEST(ManagerOrganizerTexts, CreationMomentInTheInterfaceLanguage) {
    // 2026-01-05 15:04:00 UTC.
    const std::int64_t moment = 1767625440;
    // Language and time zone are both passed explicitly, which keeps the result independent of the
    // settings of the machine that runs the test.
    std::string english = platform::DateFormat::abbreviatedDateShortTime(moment, "en", "UTC");
    std::string portuguese = platform::DateFormat::abbreviatedDateShortTime(moment, "pt-BR", "UTC");
    // Looks for fragments and not the whole text, because the words between date and time and the
    // kind of space before "PM" differ between versions of the locale data.
    EXPECT_NE(english.find("Jan 5, 2026"), std::string::npos) << english;
    EXPECT_NE(english.find("3:04"), std::string::npos) << english;
    EXPECT_NE(portuguese.find("5 de jan. de 2026"), std::string::npos) << portuguese;
    // Portuguese uses the 24-hour clock, so the same moment that reads 3:04 in English must appear
    // as 15:04.
    EXPECT_NE(portuguese.find("15:04"), std::string::npos) << portuguese;
}

// Every run-time text of the three screens reaches its English entry in the
// shipped table, composed lines through their templates.
TEST(ManagerOrganizerTexts, ShippedTableTranslatesTheScreensTexts) {
    // Loads the table from the bundle directory given by the build, so an entry missing from the
    // shipped data makes this test fail.
    auto table = ManagerLanguage::Translations::load(platform::Bundle(ORVANTA_BUNDLE_DIR));
    auto english = [&](std::string_view text) { return ManagerLanguage::text(text, "en", table); };
    // Sources are the text constants and functions where these exist, and literals for sentences
    // that come from elsewhere, such as the script. In composed lines the filled-in parts must
    // come through unchanged: "/a", "/b" and 2 reappear in the English sentence in their own
    // places. For the backup lines the date is already English, and the last word is what gets
    // translated.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ManagerUninstallTexts::initialStatus,
         "Quit Pro Tools, Logic, Cubase and other audio applications before continuing."},
        {ManagerUninstallTexts::preparationFailed, "Could not prepare the uninstall."},
        {ManagerUninstallTexts::completed, "Uninstall complete. Reopen your DAW to refresh its list."},
        {ManagerUninstallTexts::status(failed(1, std::nullopt)),
         "Could not finish. Check the open applications and the backups."},
        {ManagerOrganizerTexts::waiting, "Waiting for macOS authorization…"},
        {ManagerOrganizerTexts::unreadableBackups, "Could not read the backup list."},
        {"A pasta organizada mudou.", "The organized folder changed."},
        {"Nenhum plugin dos formatos escolhidos estava instalado.", "No plug-in of the chosen formats was installed."},
        {ManagerOrganizerTexts::organizeAction(3), "Organize 3 item(s)"},
        {ManagerOrganizerTexts::installedVersionLine("1.0.0 (12)"),
         "Version at the destination: 1.0.0 (12). If the files differ, the current copy will be kept in another "
         "backup."},
        {ManagerOrganizerTexts::restoreConfirmation("/Applications/X AU.app"),
         "The AU will be restored to /Applications/X AU.app. macOS will ask for administrator authorization."},
        {ManagerOrganizerTexts::closeAudioApplications({"Logic Pro"}), "Quit the audio applications: Logic Pro."},
        {"1.2.0 (34) · Jan 5, 2026, 3:04 PM · Instalador", "1.2.0 (34) · Jan 5, 2026, 3:04 PM · Installer"},
        {"1.2.0 (34) · Jan 5, 2026, 3:04 PM · Organizador", "1.2.0 (34) · Jan 5, 2026, 3:04 PM · Organizer"},
        {"Não foi possível conferir /Library/X. Nada foi removido.", "Could not check /Library/X. Nothing was removed."},
        {"Não foi possível conferir X.app.", "Could not check X.app."},
        {"Não foi possível remover /a por completo. A cópia está em /b. Itens removidos: 2.",
         "Could not remove /a completely. The copy is in /b. Items removed: 2."},
    };
    // The Portuguese source is printed on a mismatch, which identifies the failing entry without
    // counting rows.
    for (const auto& [portuguese, expected] : cases) EXPECT_EQ(english(portuguese), expected) << portuguese;

    // The script's output, one line per removed item, then its closing line.
    EXPECT_EQ(ManagerUninstallTexts::shown("Removido: /Applications/A AU.app\nRemovido: /Library/B.vst3\n"
                                           "Desinstalação concluída. Reabra sua DAW para atualizar a lista.",
                                           english),
              "Removed: /Applications/A AU.app\nRemoved: /Library/B.vst3\n"
              "Uninstall complete. Reopen your DAW to refresh its list.");
    // Empty output must stay empty and not turn into a blank line or a lookup of the empty string.
    EXPECT_EQ(ManagerUninstallTexts::shown("", english), "");
}

}  // namespace
