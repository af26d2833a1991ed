/*
 * Composes the Portuguese sentences of the organize and restore screens by plain concatenation.
 * Names, versions and paths go in as they are given, with no check and no shortening, so a caller
 * that wants a tidier name passes it through backupName first.
 */
#include "organizer/ManagerOrganizerTexts.h"

namespace ManagerOrganizerTexts {

std::string closeAudioApplications(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        // An empty list still gives a sentence, with nothing between the colon and the full stop.
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return "Feche os aplicativos de áudio: " + joined + ".";
}

std::string organizeAction(int actionable) { return "Organizar " + std::to_string(actionable) + " item(ns)"; }

std::string backupName(std::string_view name) {
    std::string out(name);
    // The search resumes at the place of the removal, not four characters on, so suffixes in a row
    // all go: "A.app.app" loses one at index 1, then the next, which has moved to index 1.
    for (auto found = out.find(".app"); found != std::string::npos; found = out.find(".app", found)) {
        out.erase(found, 4);
    }
    return out;
}

std::string backupLine(const OrganizerBackup& backup, std::string_view created) {
    return backup.version + " (" + backup.build + ") · " + std::string(created) + " · " +
           (backup.fromInstaller ? "Instalador" : "Organizador");
}

std::string installedVersionLine(std::string_view installedVersion) {
    return "Versão no destino: " + std::string(installedVersion) +
           ". Se os arquivos diferirem, a cópia atual será guardada em outro backup.";
}

std::string restoreConfirmation(std::string_view destination) {
    return "O AU será restaurado em " + std::string(destination) + ". O macOS pedirá autorização de administrador.";
}

}  // namespace ManagerOrganizerTexts
