/*
 * Checks how a start of the program is sent to the window, to the organizer's command line, or to
 * a refusal with status 78. The first test gives the dispatcher two stub handlers that return 9
 * and 7, so the returned status tells which one ran. The second asks the routing function
 * directly, with no handlers involved.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window/OrvantaManagerEntry.h"

namespace {

TEST(OrvantaManagerEntry, RoutesEveryStart) {
    const std::string flag = "--organize-installed-plugins";
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        bool production;
        int status;                                     // 7 window, 9 organizer, 78 refused
        std::optional<std::vector<std::string>> organizerGot;
    };
    // The flag counts only as an exact match in element 1: {"/app", "other", flag} still opens the
    // window and returns 7. Without production the flag is refused with 78 and does not fall back
    // to the window.
    const std::vector<Case> cases = {
        {"only the path", {"/app"}, true, 7, std::nullopt},
        {"path, flag, preview", {"/app", flag, "preview"}, true, 9, std::vector<std::string>{"/app", flag, "preview"}},
        {"path and flag alone", {"/app", flag}, true, 9, std::vector<std::string>{"/app", flag}},
        {"flag not element 1", {"/app", "other", flag}, true, 7, std::nullopt},
        {"flag in other case", {"/app", "--Organize-Installed-Plugins"}, true, 7, std::nullopt},
        {"flag with a space", {"/app", flag + " "}, true, 7, std::nullopt},
        {"empty vector", {}, true, 78, std::nullopt},
        {"empty vector, development", {}, false, 78, std::nullopt},
        {"development build with the flag", {"/app", flag, "preview"}, false, 78, std::nullopt},
        {"development build window", {"/app"}, false, 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty unless the organizer handler runs, so a match with nullopt also proves that
        // it was not called.
        std::optional<std::vector<std::string>> got;
        int status = OrvantaManagerEntry::run(
            c.arguments, c.production,
            [&](const std::vector<std::string>& arguments) {
                got = arguments;
                return 9;
            },
            [] { return 7; });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(got, c.organizerGot);
    }
}

TEST(OrvantaManagerEntry, RouteFunction) {
    EXPECT_EQ(managerEntryRoute({}), ManagerEntryRoute::refuse);
    EXPECT_EQ(managerEntryRoute({"/app"}), ManagerEntryRoute::gui);
    EXPECT_EQ(managerEntryRoute({"/app", "anything", "else"}), ManagerEntryRoute::gui);
}

}  // namespace
