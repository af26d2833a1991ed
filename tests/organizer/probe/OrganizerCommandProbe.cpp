// The organizer's command-line mode in a process of its own, for the tests:
// the same entry as the application's, with the organizer pointed at the
// temporary root that this copy of the probe lies in, and the fake signature
// and process-list tools that the test put in that root's "test-tools"
// folder (so a child running as another user can reach them too).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "organizer/InstalledPluginOrganizer.h"
#include "support/TempRoot.h"

namespace {

// The test root holding `executable`: the first folder below one of the two
// places test roots are made in; nothing anywhere else.
std::optional<std::string> testRoot(const std::string& executable) {
    const std::string bases[] = {std::string(ORVANTA_TEST_ROOT_BASE) + "/root-", test_support::sharedPrefix};
    for (const auto& base : bases) {
        if (executable.rfind(base, 0) != 0) continue;
        auto end = executable.find('/', base.size());
        if (end != std::string::npos) return executable.substr(0, end);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    auto context = InstalledPluginOrganizer::CommandContext::production();
    auto root = testRoot(context.executable.value_or(""));
    if (!root) {
        std::fputs("the probe runs only from inside a test root\n", stderr);
        return 2;
    }
    context.configuration.root = platform::FileSystemRoot(*root);
    const std::string tools = *root + "/test-tools/";
    context.configuration.codesign = tools + "codesign";
    context.configuration.checkHosts = [ps = tools + "ps"] { InstalledPluginOrganizer::checkAudioProcesses(ps); };
    return InstalledPluginOrganizer::runCommand(arguments, context);
}
