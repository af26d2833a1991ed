#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "organizer/ManagerInstalledProduct.h"
#include "platform/AdministratorRunner.h"

// The run-time texts of the uninstall screen, as Portuguese source texts;
// the screen translates them when it draws them.
namespace ManagerUninstallTexts {

inline constexpr char initialStatus[] =
    "Feche Pro Tools, Logic, Cubase e outros aplicativos de áudio antes de continuar.";
inline constexpr char preparationFailed[] = "Não foi possível preparar a desinstalação.";
inline constexpr char failurePrefix[] = "Não foi possível concluir. ";
inline constexpr char failureFallback[] = "Confira os aplicativos abertos e as cópias de segurança.";
inline constexpr char completed[] = "Desinstalação concluída. Reabra sua DAW para atualizar a lista.";
// This screen keeps a shorter part of an error message than the organizer
// runner, in user-perceived characters.
inline constexpr std::size_t messageLimit = 1200;

// "Desinstalar " + the untranslated display name + "?".
std::string confirmationTitle(ManagerInstalledProduct product);
// "Desinstalar " + the formats in ascending order, joined with ", ".
std::string confirmationAction(const std::set<std::string>& formats);

// The status line after a run: nothing prepared, a dismissed prompt, a
// failure (its message cut to 1200 characters after the opening, or the
// fallback sentence), or success (the script's output, or the completion
// sentence when it printed nothing).
std::string status(const std::optional<platform::AdministratorReply>& reply);

// The status as shown: the script prints one line per removed item before
// its closing line, so each line is translated on its own.
std::string shown(std::string_view status, const std::function<std::string(std::string_view)>& translate);

}  // namespace ManagerUninstallTexts
