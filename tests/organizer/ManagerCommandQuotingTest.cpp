/*
 * Runs the composed administrator lines through a real shell inside a temporary tree whose folder
 * name is full of shell metacharacters, then compares the words that arrived with the words that
 * were given. A test builds a HostileRoot, passes a composed line to run, and reads back the
 * argument files that the recording scripts leave beside themselves. The signature tool's exit
 * status decides whether the bundle's own program starts, so a missing argument file is the
 * evidence that the line stopped there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "organizer/ManagerOrganizerCommand.h"
#include "organizer/ManagerUninstallCommand.h"
#include "platform/PkexecAdministratorRunner.h"
#include "support/TempRoot.h"

// The composed lines run through the real /bin/sh (by way of a pkexec
// stand-in that runs them unprivileged), laid out in a root whose own name is
// hostile, and every word must arrive exactly as it was given.
namespace {

using test_support::entryExists;
using test_support::TempRoot;

// Holds blanks, both substitution forms, a semicolon, both quote characters, a backslash, a
// variable, a glob and a newline. It contains no slash, so the whole string stays one folder name
// and ends up in the paths the composed lines must quote.
const std::string hostileFolder = "we ird $(echo INJECTED) `echo INJECTED`; echo INJECTED 'q\" \\ ${HOME} *\nline";

// Records its arguments, NUL-separated, next to itself.
const char recorder[] = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"\nprintf 'ran\\n'\n";
// The same, silent, standing in for a signature tool that accepts the bundle.
const char silentRecorder[] = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"\n";

// Splits on NUL because an argument can hold any other byte, newlines included. The bytes
// "a\0\0b\0" give "a", "" and "b", so an empty argument is kept as a word of its own. Anything
// after the last NUL would be dropped, which loses nothing here since the recorder ends each
// argument with one.
std::vector<std::string> recorded(const std::string& program) {
    std::string bytes = test_support::readText(program + ".args");
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        out.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Members are initialised in the order they are declared: temp makes the folder, prefix takes its
// path, and root and the three program paths are built from prefix. Moving prefix below any of
// them would read a string that has not been constructed yet.
struct HostileRoot {
    TempRoot temp;
    std::string prefix = temp.makeFolder(hostileFolder);
    platform::FileSystemRoot root{prefix};
    std::string codesign = prefix + "/usr/bin/codesign";
    std::string executable = prefix + "/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager";
    std::string helper = prefix + "/Applications/Orvanta Manager.app/Contents/Resources/UninstallPlugins.command";

    // Puts recorders where the composed lines look for their programs. The signature tool and the
    // executable get their execute bits here, while the uninstall script keeps the mode that write
    // gave it.
    HostileRoot() {
        temp.write(hostileFolder + "/usr/bin/codesign", silentRecorder);
        temp.write(hostileFolder + "/Applications/Orvanta Manager.app/Contents/MacOS/OrvantaManager", recorder);
        temp.write(hostileFolder + "/Applications/Orvanta Manager.app/Contents/Resources/UninstallPlugins.command",
                   recorder);
        ::chmod(codesign.c_str(), 0755);
        ::chmod(executable.c_str(), 0755);
    }

    std::optional<platform::AdministratorReply> run(const std::string& line) {
        platform::PkexecAdministratorRunner runner(std::string(ORVANTA_FAKES_DIR) + "/pkexec");
        return runner.run({ManagerUninstallCommand::administratorScript(line), line});
    }
};

// Must reach the signature tool as one argument, although it contains blanks, double quotes and
// square brackets that a shell would otherwise interpret.
const std::string requirement =
    "=identifier \"com.orvanta.manager\" and anchor apple generic and certificate leaf[subject.OU] = \"K7QW2M9XZT\"";

TEST(ManagerCommandQuoting, OrganizerArgumentsArriveAsOneWordEach) {
    HostileRoot place;
    // A file that would come into being if any substitution or separator in the arguments below
    // were executed. The last check of the test requires it to be absent.
    const std::string marker = place.temp.at("marker");
    // Each entry breaks a different kind of careless quoting: an unquoted empty word disappears,
    // "*" expands to file names, trailing newlines are lost in a command substitution, and a lone
    // single quote ends a single-quoted word early.
    const std::vector<std::string> arguments = {
        "restore",
        "Organizer-X/Applications with a blank",
        "it's \"quoted\"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "; touch " + marker + ";",
        "a && touch " + marker,
        "line1\nline2\n",
        "back\\slash\\",
        "",
        "-n",
        "*",
        "$HOME ${PATH}",
        "'",
        "\\'",
    };
    auto reply = place.run(ManagerOrganizerCommand::commandLine(arguments, place.root));
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->error.has_value()) << reply->error->message.value_or("");
    // The recorder prints "ran" followed by a newline, so this also fixes that the final newline
    // is gone by the time the text reaches the reply.
    EXPECT_EQ(reply->text, "ran");

    std::vector<std::string> expected = {"--organize-installed-plugins"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(recorded(place.executable), expected);
    EXPECT_EQ(recorded(place.codesign),
              (std::vector<std::string>{"--verify", "--deep", "--strict", "--test-requirement", requirement,
                                        place.prefix + "/Applications/Orvanta Manager.app"}));
    EXPECT_FALSE(entryExists(marker));
}

TEST(ManagerCommandQuoting, UninstallRunsTheScriptWithTwoWords) {
    HostileRoot place;
    auto reply = place.run(
        ManagerUninstallCommand::commandLine(ManagerInstalledProduct::noisereduction, {"VST3", "AU"}, place.root));
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->error.has_value()) << reply->error->message.value_or("");
    EXPECT_EQ(reply->text, "ran");
    // The formats are given as VST3 then AU and arrive as "AU,VST3": sorted, joined by a comma,
    // and passed as a single word after the product.
    EXPECT_EQ(recorded(place.helper), (std::vector<std::string>{"noisereduction", "AU,VST3"}));
    EXPECT_EQ(recorded(place.codesign),
              (std::vector<std::string>{"--verify", "--deep", "--strict", "--test-requirement", requirement,
                                        place.prefix + "/Applications/Orvanta Manager.app"}));
}

TEST(ManagerCommandQuoting, NothingRunsWhenTheSignatureTestFails) {
    HostileRoot place;
    // In the words the signature tool receives, $6 is the bundle path: --verify, --deep, --strict,
    // --test-requirement and the requirement come before it. Echoing it to standard error sends
    // the hostile folder name, newline included, back through the error message.
    place.temp.write(hostileFolder + "/usr/bin/codesign",
                     "#!/bin/sh\necho \"$6: code object is not signed at all\" >&2\nexit 1\n");
    ::chmod(place.codesign.c_str(), 0755);

    auto reply = place.run(ManagerOrganizerCommand::commandLine({"backups"}, place.root));
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->error.has_value());
    EXPECT_EQ(reply->error->message, place.prefix + "/Applications/Orvanta Manager.app: code object is not signed at all");
    EXPECT_EQ(ManagerOrganizerCommand::outcome(reply).text, *reply->error->message);
    // The recorder's redirection creates its file even when it is called without arguments, so an
    // absent file means the program was not started at all.
    EXPECT_FALSE(entryExists(place.executable + ".args"));

    reply = place.run(ManagerUninstallCommand::commandLine(ManagerInstalledProduct::all, {"AU"}, place.root));
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->error.has_value());
    EXPECT_FALSE(entryExists(place.helper + ".args"));
}

TEST(ManagerCommandQuoting, MissingSignatureToolStopsTheLine) {
    // The production line on this system: no codesign exists, so the shell
    // reports a missing command and nothing of the bundle runs.
    HostileRoot place;
    // Asserted because a removal that failed would leave the accepting recorder in place, and the
    // line would then run to its end.
    ASSERT_EQ(::unlink(place.codesign.c_str()), 0);
    auto reply = place.run(ManagerOrganizerCommand::commandLine({"backups"}, place.root));
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->error.has_value());
    // A missing command has to stay distinguishable from a dismissed prompt, which would otherwise
    // be reported to the user as a cancellation.
    EXPECT_NE(reply->error->number, platform::administratorCancelledNumber);
    EXPECT_FALSE(entryExists(place.executable + ".args"));
    auto outcome = ManagerOrganizerCommand::outcome(reply);
    EXPECT_FALSE(outcome.succeeded);
}

}  // namespace
