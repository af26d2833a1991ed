/*
 * Pins how the organizer recognises a running audio application. The first test gives literal
 * process lists to the matcher, audioProcess, and compares the name it returns. The second runs
 * checkAudioProcesses on a fake ps whose list the test rewrites, then on tools that fail. The last
 * one runs the check on the machine's own ps, so it can accept either outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "organizer/InstalledPluginOrganizer.h"
#include "support/Fakes.h"
#include "support/TempRoot.h"
#include "updates/PluginUpdateError.h"

namespace {

TEST(OrganizerAudioProcesses, Names) {
    struct Case {
        std::string output;
        std::optional<std::string> found;
    };
    // The name returned is the last path component, trimmed and in lower case. A name followed by
    // a space and more text still counts ("Studio One 6"), while "liveupdate" and "reaper64" do
    // not. Spaces, tabs and no-break spaces are trimmed, but a carriage return is not, so "live\r"
    // is no match. When two lines match, the first one is returned.
    const Case cases[] = {
        {"", std::nullopt},
        {"launchd\nFinder\n", std::nullopt},
        {"Live\n", "live"},
        {"/Applications/Ableton Live 12 Suite.app/Contents/MacOS/Ableton Live 12 Suite\n", "ableton live 12 suite"},
        {"liveupdate\n", std::nullopt},
        {"  \tLogic Pro X  \n", "logic pro x"},
        {"Logic Pro\n", "logic pro"},
        {"logicpro\n", std::nullopt},
        {"REAPER\n", "reaper"},
        {"reaper64\n", std::nullopt},
        {"AUHostingServiceXPC_arrow\n", "auhostingservicexpc_arrow"},
        {"/System/Library/Frameworks/AudioToolbox.framework/AUHostingService\n", "auhostingservice"},
        {"Orvanta RX 10 Audio Editor\n", "orvanta rx 10 audio editor"},
        {"Orvanta RX 10\n", "orvanta rx 10"},
        {"orvanta rx\n", "orvanta rx"},
        {"Orvanta RXtra\n", std::nullopt},
        {"RX 9 Audio Editor\n", "rx 9 audio editor"},
        {"Something rx audio editor\n", "something rx audio editor"},
        {"Audio Editor\n", std::nullopt},
        {"Studio One 6\n", "studio one 6"},
        {"StudioOne\n", std::nullopt},
        {"Pro Tools\n", "pro tools"},
        {"Bitwig Studio\n", "bitwig studio"},
        {"GarageBand\n", "garageband"},
        {"Cubase 13\nNuendo\n", "cubase 13"},
        {"bash\n\n\nnuendo\n", "nuendo"},
        {"\xC2\xA0Live\xC2\xA0\n", "live"},
        {"live\r\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstalledPluginOrganizer::audioProcess(c.output), c.found) << c.output;
}

TEST(OrganizerAudioProcesses, ChecksTheProcessList) {
    test_support::TempRoot root;
    // The copy lies beside processes.txt in the test's own folder, so rewriting that file changes
    // the next check's result.
    std::string ps = root.at("ps");
    std::filesystem::copy_file(test_support::fake("ps"), ps);
    std::filesystem::permissions(ps, std::filesystem::perms(0755));
    root.write("processes.txt", "launchd\n/usr/sbin/cfprefsd\n");
    EXPECT_NO_THROW(InstalledPluginOrganizer::checkAudioProcesses(ps));
    root.write("processes.txt", "launchd\n/Applications/Ableton Live 12.app/Contents/MacOS/Live\nREAPER\n");
    try {
        InstalledPluginOrganizer::checkAudioProcesses(ps);
        // Reached when the check returns without throwing; a try block is used because the message
        // has to be read too.
        ADD_FAILURE() << "an audio application runs";
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        // The path ends in "Live", which gives "live"; REAPER comes later in the list and is not
        // named.
        EXPECT_EQ(issue.message(), "Salve seu trabalho e feche o aplicativo de áudio antes de organizar (live).");
    }
    // A failing tool passes its failure through.
    EXPECT_THROW(InstalledPluginOrganizer::checkAudioProcesses(test_support::fake("signal-self")), PluginUpdateError);
    // A tool that cannot be started gives std::system_error, unlike one that starts and then
    // fails.
    EXPECT_THROW(InstalledPluginOrganizer::checkAudioProcesses("/nonexistent/ps"), std::system_error);
}

TEST(OrganizerAudioProcesses, TheRealProcessListIsRead) {
    // Whatever runs on this machine, the real ps is started and its output
    // judged: the check passes or names an audio application, it never fails
    // as a tool would.
    if (!std::filesystem::exists("/bin/ps")) GTEST_SKIP() << "no /bin/ps";
    try {
        InstalledPluginOrganizer::checkAudioProcesses();
    } catch (const InstalledPluginOrganizer::Issue& issue) {
        EXPECT_EQ(issue.message().rfind("Salve seu trabalho e feche o aplicativo de áudio antes de organizar (", 0), 0u)
            << issue.message();
    }
}

}  // namespace
