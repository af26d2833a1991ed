#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "updates/PluginUpdateInstalled.h"
#include "updates/PluginUpdateRecords.h"

// The composed lines of a release row on the updates screen. Portuguese
// source texts; versions, builds and sizes are put in as they are.
namespace ManagerUpdateRowTexts {

inline constexpr std::string_view notInstalled = "Não instalado";

// What is installed at a target: its version and, in parentheses, its build
// ("1.2.0 (120)"; "1.2.0 ()" without a build). None when nothing is
// installed there; the row then shows `notInstalled`.
std::optional<std::string> installed(const PluginUpdateInstalled& item);

// What the release puts there: "→ 1.3.0 (130)".
std::string offered(const PluginUpdateTarget& target);

// "Pacote 1.2.0 · 1.5 MB", with the size already written for the reader.
std::string package(const PluginUpdateRelease& release, std::string_view size);

}  // namespace ManagerUpdateRowTexts
