#pragma once
#include <functional>
#include <string>
#include <vector>

enum class ManagerEntryRoute { gui, refuse };

// Exit status of a refused start.
inline constexpr int managerRefusedStatus = 78;

// Routes every start that is not the organizer mode.
ManagerEntryRoute managerEntryRoute(const std::vector<std::string>& arguments);

struct OrvantaManagerEntry {
    using Organizer = std::function<int(const std::vector<std::string>&)>;
    using Window = std::function<int()>;

    // Decides which of the three paths the process takes and returns its
    // status: the organizer mode (production builds only, given the whole
    // argument vector), refusal (78), or the window.
    static int run(const std::vector<std::string>& arguments, bool production, const Organizer& organizer,
                   const Window& window);

    // The process entry: routes argv before any Qt object exists.
    static int main(int argc, char** argv);
};
