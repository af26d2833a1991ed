#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "organizer/OrganizerBackup.h"

// Run-time texts of the organize and restore screens, as Portuguese source
// texts; the screens translate them when they draw them.
namespace ManagerOrganizerTexts {

inline constexpr char waiting[] = "Aguardando autorização do macOS…";
// The list came back but is not a list of backups (a damaged or foreign
// answer); said plainly rather than with a decoder's developer text.
inline constexpr char unreadableBackups[] = "Não foi possível ler a lista de backups.";

// "Feche os aplicativos de áudio: " + the names joined with ", " + ".".
std::string closeAudioApplications(const std::vector<std::string>& names);

// "Organizar " + count + " item(ns)".
std::string organizeAction(int actionable);

// The container's name with every ".app" removed.
std::string backupName(std::string_view name);

// version + " (" + build + ") · " + the creation moment as shown + " · " +
// "Instalador" or "Organizador"; one template of the table.
std::string backupLine(const OrganizerBackup& backup, std::string_view created);

// The line about the copy now at the destination.
std::string installedVersionLine(std::string_view installedVersion);

// The message of the restore confirmation.
std::string restoreConfirmation(std::string_view destination);

}  // namespace ManagerOrganizerTexts
