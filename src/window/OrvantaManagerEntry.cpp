#include "window/OrvantaManagerEntry.h"

#include "organizer/InstalledPluginOrganizer.h"

ManagerEntryRoute managerEntryRoute(const std::vector<std::string>& arguments) {
    return arguments.empty() ? ManagerEntryRoute::refuse : ManagerEntryRoute::gui;
}

int OrvantaManagerEntry::run(const std::vector<std::string>& arguments, bool production, const Organizer& organizer,
                             const Window& window) {
    // Exact equality, element 1 only: anywhere else the flag is an ordinary
    // argument and the window opens.
    if (arguments.size() >= 2 && arguments[1] == InstalledPluginOrganizer::commandFlag)
        return production ? organizer(arguments) : managerRefusedStatus;
    switch (managerEntryRoute(arguments)) {
    case ManagerEntryRoute::refuse:
        return managerRefusedStatus;
    case ManagerEntryRoute::gui:
        break;
    }
    return window();
}
