#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "updates/PluginUpdateRecords.h"

// Whether a downloaded installer package on disk is still exactly the signed
// release, and the small runner of external tools that the organizer uses
// too. No state: every call may run on any thread, and blocks until the
// tools have exited.
struct ManagerPackageCheck {
    // Output of this many bytes or more is refused.
    static constexpr std::size_t outputLimit = 262144;

    // The tools `verify` runs. Production keeps the fixed paths; tests give
    // fake tools by path.
    struct Tools {
        std::string pkgutil = "/usr/sbin/pkgutil";
        std::string spctl = "/usr/sbin/spctl";
    };

    // Runs the tool at the absolute `path` with `arguments` (an argument
    // vector, never a shell) and a fixed environment, in `workingDirectory`
    // when given, and returns what it wrote to standard output and standard
    // error as one stream. Throws PluginUpdateError::Case::package when the
    // tool exits with a status other than 0, is ended by a signal, writes
    // outputLimit bytes or more (the rest is drained, not kept) or is still
    // running after the runner's deadline; throws
    // PluginUpdateError::Case::cancelled when `stop` is requested while it
    // runs (the tool and everything it started are ended); throws
    // std::system_error when the tool cannot be started.
    static std::vector<std::uint8_t> commandData(const std::string& path, const std::vector<std::string>& arguments,
                                                 const std::optional<std::string>& workingDirectory = std::nullopt,
                                                 std::stop_token stop = {});
    // The same, as text decoded from UTF-8 with ill-formed sequences replaced
    // by U+FFFD (it never fails on encoding).
    static std::string command(const std::string& path, const std::vector<std::string>& arguments,
                               const std::optional<std::string>& workingDirectory = std::nullopt,
                               std::stop_token stop = {});

    // Returns only when the package at `package` is a plain regular file of
    // the release's size and SHA-256, signed with a "Developer ID Installer"
    // certificate of the maker's team, and accepted by Gatekeeper for
    // installation. Throws unsafePath (file kind), package (every rule here),
    // cancelled (`stop` requested before a step or while a tool runs),
    // std::system_error (attributes, reading, starting a tool).
    static void verify(const std::string& package, const PluginUpdateRelease& release);
    static void verify(const std::string& package, const PluginUpdateRelease& release, const Tools& tools,
                       std::stop_token stop = {});
};
