/*
 * Checks how a running application is recognised as an audio host from its id and display name,
 * and how the names of such hosts are gathered for display. The first test asks the classifier
 * directly, the second sends a fixed list through running, which filters, names and sorts it, and
 * the third reads the real process list of the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FixedRunningApplications.h"
#include "updates/ManagerUpdateHostGuard.h"

namespace {

TEST(ManagerUpdateHostGuard, HostRules) {
    struct Case {
        const char* id;
        const char* name;
        bool host;
    };
    // Letter case in an id does not matter, as COM.Ableton.Live shows. Some ids match with a
    // suffix such as the 10 in com.apple.logic10, while com.apple.mobilelogic must match whole:
    // one extra letter at either end is refused. An empty id can still match through the name.
    const Case cases[] = {
        {"com.avid.ProTools", "Pro Tools", true},
        {"com.apple.logic10", "Logic Pro", true},
        {"com.apple.mobilelogic", "", true},
        {"com.apple.mobilelogicx", "", false},
        {"xcom.apple.mobilelogic", "", false},
        {"com.apple.garageband10", "GarageBand", true},
        {"com.steinberg.cubase13", "", true},
        {"com.steinberg.nuendo", "", true},
        {"COM.Ableton.Live", "", true},
        {"com.cockos.reaper", "", true},
        {"com.presonus.studioone6", "", true},
        {"com.bitwig.BitwigStudio", "", true},
        {"com.orvanta.RX10", "Orvanta RX 10 Audio Editor", true},
        {"com.orvanta.manager", "Orvanta Manager", false},
        {"com.orvanta.spectral", "SPECTRAL rX", true},
        {"com.example.rx", "Example RX", false},
        {"com.example.AUv3Host", "", true},
        {"com.apple.audio.AUHostingService", "", true},
        {"", "AUHostingServiceXPC_arrow", true},
        {"", "Example Studio", false},
        {"org.example.notes", "Notes", false},
        {"org.example.live", "Live Looper", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManagerUpdateHostGuard::isAudioHost(c.id, c.name), c.host) << c.id << " / " << c.name;
}

TEST(ManagerUpdateHostGuard, RunningListsHostNamesSorted) {
    test_support::FixedRunningApplications applications({
        {"com.apple.logic10", "Logic Pro"},
        {"org.example.notes", "Notes"},
        {"com.ableton.live", "Ableton Live 12"},
        {"com.cockos.reaper", ""},
        {"com.ableton.live", "Ableton Live 12"},
        {"com.bitwig.studio", "bitwig"},
        {"com.orvanta.rx", "Orvanta Strenk EQ"},
    });
    // Hosts found twice stay twice, and one without a name gets the generic text. Sorting is by
    // character code, so lower-case "bitwig" comes last. "Orvanta Strenk EQ" is left out: the rx
    // in its id is not enough when the name lacks it.
    std::vector<std::string> expected = {"Ableton Live 12", "Ableton Live 12", "Aplicativo de áudio", "Logic Pro",
                                         "bitwig"};
    EXPECT_EQ(ManagerUpdateHostGuard::running(applications), expected);
    EXPECT_TRUE(ManagerUpdateHostGuard::running(test_support::FixedRunningApplications({})).empty());
}

TEST(ManagerUpdateHostGuard, TheProcessListFindsThisProcess) {
    platform::ProcRunningApplications applications;
    auto list = applications.list();
    bool found = false;
    // Named after its executable, whatever the test program is called.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    // Other processes come and go, so one match anywhere in the list is enough.
    for (const auto& application : list) found = found || application.name == self;
    EXPECT_TRUE(found);
}

}  // namespace
