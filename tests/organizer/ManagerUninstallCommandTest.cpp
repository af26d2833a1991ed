/*
 * Pins the exact text of the lines run with administrator rights, where one misplaced quote would
 * change what the shell sees. The quoting functions are tested alone first; the full uninstall and
 * organizer scripts then nest shell quoting inside script quoting. Further tests cover how an
 * administrator's reply becomes an outcome and which product ids are accepted.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "organizer/ManagerInstalledProduct.h"
#include "organizer/ManagerOrganizerCommand.h"
#include "organizer/ManagerUninstallCommand.h"

namespace {

using ManagerUninstallCommand::appleQuote;
using ManagerUninstallCommand::shellQuote;

// A single quote cannot be escaped inside single quotes, so the expected form closes the word,
// adds \' and opens it again: a'b becomes 'a'\''b', 8 characters. Empty text still needs '' or the
// argument would vanish from the line.
TEST(ManagerUninstallCommand, ShellQuoteMakesOneWord) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"a'b", "'a'\\''b'"},
        {"", "''"},
        {"line1\nline2", "'line1\nline2'"},
        {"''", "''\\'''\\'''"},
        {"$(x) `y`; z \\ \"q\"", "'$(x) `y`; z \\ \"q\"'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shellQuote(c.text), c.quoted) << c.text;
    EXPECT_EQ(shellQuote("a'b").size(), 8u);
}

// Were quotes escaped first, the backslash added for them would be doubled too: the input \" would
// become \\\\" and its quote would end the string early.
TEST(ManagerUninstallCommand, AppleQuoteDoublesBackslashesBeforeQuotes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        // A backslash then a quote: a backslash pair, then backslash-quote.
        {"\\\"", "\"\\\\\\\"\""},
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"'x'", "\"'x'\""},
        {"a\\b", "\"a\\\\b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(appleQuote(c.text), c.quoted) << c.text;
}

TEST(ManagerUninstallCommand, ScriptForEveryFormatOfAllProducts) {
    // The requirement's double quotes appear as \" because the whole shell line is one script
    // string. The && keeps the uninstaller from running unless codesign passes.
    const std::string expected =
        R"(do shell script "/usr/bin/codesign --verify --deep --strict --test-requirement '=identifier \"com.orvanta.manager\" and anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\"' '/Applications/Orvanta Manager.app' && /bin/sh '/Applications/Orvanta Manager.app/Contents/Resources/UninstallPlugins.command' 'all' 'AAX,AU,VST3'" with administrator privileges)";
    EXPECT_EQ(ManagerUninstallCommand::script(ManagerInstalledProduct::all, {"VST3", "AU", "AAX"}), expected);
}

// Names must match exactly, so au and "AU " are refused, and one bad name refuses the whole set
// even beside a valid AU. An empty set is refused as well.
TEST(ManagerUninstallCommand, FormatsAreCheckedSortedAndJoined) {
    struct Case {
        std::set<std::string> formats;
        std::optional<std::string> ending;  // nothing: refused
    };
    const Case cases[] = {
        {{"VST3"}, "'kestrune' 'VST3'"},
        {{"AU", "AAX"}, "'kestrune' 'AAX,AU'"},
        {{"VST3", "AU"}, "'kestrune' 'AU,VST3'"},
        {{}, std::nullopt},
        {{"AU", "CLAP"}, std::nullopt},
        {{"au"}, std::nullopt},
        {{"AU", "AU "}, std::nullopt},
    };
    for (const auto& c : cases) {
        if (!c.ending) {
            EXPECT_THROW(ManagerUninstallCommand::script(ManagerInstalledProduct::kestrune, c.formats),
                         ManagerUninstallCommandError);
            continue;
        }
        std::string line = ManagerUninstallCommand::commandLine(ManagerInstalledProduct::kestrune, c.formats);
        // For a line shorter than the ending, the subtraction below would wrap and substr would
        // throw instead of reporting a failed check.
        ASSERT_GE(line.size(), c.ending->size());
        EXPECT_EQ(line.substr(line.size() - c.ending->size()), *c.ending);
    }
}

TEST(ManagerOrganizerCommand, ScriptStartsTheInstalledExecutableDirectly) {
    const std::string token(64, 'a');
    const std::string expected =
        R"(do shell script "/usr/bin/codesign --verify --deep --strict --test-requirement '=identifier \"com.orvanta.manager\" and anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\"' '/Applications/Orvanta Manager.app' && '/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager' '--organize-installed-plugins' 'apply' ')" +
        token + R"('" with administrator privileges)";
    auto command = ManagerOrganizerCommand::command({"apply", token});
    EXPECT_EQ(command.script, expected);
    EXPECT_EQ(command.script, ManagerUninstallCommand::administratorScript(command.shellLine));
}

TEST(ManagerOrganizerCommand, BothLinesPassTheSameRequirement) {
    const std::string prefix = "/usr/bin/codesign --verify --deep --strict --test-requirement ";
    EXPECT_EQ(prefix.size(), 62u);
    // Cuts out the quoted requirement: it starts after the 62 characters of the prefix and ends at
    // the first ' ' sequence, where its closing quote meets the opening quote of the application
    // path. The + 1 keeps that closing quote.
    auto requirementOf = [&](const std::string& line) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u);
        auto end = line.find("' '", prefix.size());
        return line.substr(prefix.size(), end + 1 - prefix.size());
    };
    std::string uninstall = ManagerUninstallCommand::commandLine(ManagerInstalledProduct::all, {"AU"});
    std::string organizer = ManagerOrganizerCommand::commandLine({"backups"});
    EXPECT_EQ(requirementOf(uninstall), requirementOf(organizer));
    EXPECT_EQ(requirementOf(uninstall).rfind("'=identifier ", 0), 0u);
    EXPECT_EQ(organizer.substr(organizer.size() - 10), " 'backups'");
}

// Error number -128 gives the cancelled text even when a message came along; another error passes
// its message on, cut to 1300 characters, or gets a general sentence if it has none. A result
// succeeds only if it has text, though that text may be empty.
TEST(ManagerOrganizerCommand, OutcomeOfEveryReply) {
    using platform::AdministratorReply;
    using Error = AdministratorReply::Error;
    std::string long2000;
    for (int i = 0; i < 1000; ++i) long2000 += "\xc3\xa9x";  // é then x: 2000 characters
    std::string first1300;
    // Each round adds 2 characters in 3 bytes, so 650 rounds make 1300 characters in 1950 bytes. A
    // cut counted in bytes would fail here, as it would fall inside an é.
    for (int i = 0; i < 650; ++i) first1300 += "\xc3\xa9x";
    std::string exactly1300 = first1300;
    struct Case {
        std::string name;
        std::optional<AdministratorReply> reply;
        ManagerOrganizerOutcome expected;
    };
    const std::vector<Case> cases = {
        {"not prepared", std::nullopt, {false, "Não foi possível preparar a operação."}},
        {"cancelled, whatever the message",
         AdministratorReply{Error{-128, "User canceled."}, std::nullopt},
         {false, "Autorização cancelada."}},
        {"cancelled without message", AdministratorReply{Error{-128, std::nullopt}, std::nullopt},
         {false, "Autorização cancelada."}},
        {"message passed without prefix",
         AdministratorReply{Error{1, "A lista mudou. Confira a prévia novamente."}, std::nullopt},
         {false, "A lista mudou. Confira a prévia novamente."}},
        {"long message cut to 1300 characters", AdministratorReply{Error{1, long2000}, std::nullopt},
         {false, first1300}},
        {"1300 characters pass whole", AdministratorReply{Error{1, exactly1300}, std::nullopt},
         {false, exactly1300}},
        {"error without message", AdministratorReply{Error{1, std::nullopt}, std::nullopt},
         {false, "Não foi possível concluir a operação."}},
        {"error without number", AdministratorReply{Error{std::nullopt, "x"}, std::nullopt}, {false, "x"}},
        {"result without text", AdministratorReply{std::nullopt, std::nullopt},
         {false, "Não foi possível confirmar o resultado."}},
        {"result text unchanged", AdministratorReply{std::nullopt, "[]\n"}, {true, "[]\n"}},
        {"empty result text", AdministratorReply{std::nullopt, ""}, {true, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ManagerOrganizerCommand::outcome(c.reply), c.expected);
    }
}

// Each listed product's id must lead back to the same product, while a capital letter, a trailing
// blank or empty text finds nothing. Adding a product means raising the 13.
TEST(ManagerInstalledProduct, ExactIdsOnly) {
    const auto& all = ManagerInstalledProducts::allCases();
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(ManagerInstalledProducts::id(all.front()), "all");
    EXPECT_EQ(ManagerInstalledProducts::name(all.front()), "Todos os plugins");
    EXPECT_EQ(ManagerInstalledProducts::name(ManagerInstalledProduct::kestrune), "Orvanta KESTRUNE");
    for (auto product : all) EXPECT_EQ(ManagerInstalledProducts::fromRawValue(ManagerInstalledProducts::id(product)), product);
    EXPECT_FALSE(ManagerInstalledProducts::fromRawValue("Gate").has_value());
    EXPECT_FALSE(ManagerInstalledProducts::fromRawValue("gate ").has_value());
    EXPECT_FALSE(ManagerInstalledProducts::fromRawValue("").has_value());
}

}  // namespace
