#pragma once
#include <stop_token>
#include <string>

#include "platform/HttpSession.h"
#include "updates/ManagerPublicRelease.h"

// The manager's own release check in one call, for the updates model: fetch
// the published description, judge it against the running manager and turn
// the outcome into the status line and optional package address to show.
//
//   auto outcome = ManagerReleaseCheck::run(ManagerReleaseCheck::RunningManager::current(), stop);
//   model.managerStatus = outcome.message; model.managerDownload = outcome.download;
namespace ManagerReleaseCheck {

// Shown while a check runs.
inline constexpr char checkingStatus[] = "Conferindo a versão publicada…";
// Every failure (transfer, status, address, size, decoding, rule, unreadable
// running build) ends in this one line; the error itself is not shown.
inline constexpr char failureStatus[] = "Não foi possível consultar a versão do Manager. Tente buscar novamente.";

// What the check compares the published release with.
struct RunningManager {
    std::string version;  // CFBundleShortVersionString
    std::string build;    // CFBundleVersion; empty when missing or not text
    std::string os;       // major.minor.patch
    std::string arch;     // processor name

    // The running application: the build's version, the main bundle's
    // CFBundleVersion, the platform's operating-system version and the
    // processor name the published packages are built for ("x86_64").
    static RunningManager current();
};

// Never throws: any failure gives `failureStatus` and no address. A stop
// request ends the fetch at once (with the failure line).
ManagerPublicRelease::Outcome run(const RunningManager& running, std::stop_token stop,
                                  platform::HttpTestHooks hooks = {});

}  // namespace ManagerReleaseCheck
