/*
 * Runs external tools with bounded output and uses them to decide whether a package may be
 * installed. The verification goes from cheap to costly: file kind, size, digest, then the
 * signature and system assessment tools. Each step throws on refusal, so returning normally is the
 * only sign of success. Stop requests are honoured between steps by a small helper and during a
 * tool run by the runner itself.
 */
#include "updates/ManagerPackageCheck.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "app/ManagerBuildProfile.h"
#include "platform/Process.h"
#include "platform/Unicode.h"
#include "updates/PluginUpdateError.h"
#include "updates/PluginUpdateFiles.h"

namespace {

// The digest takes no stop token, so a stop requested while it runs takes effect at the next call
// of this.
void honour(const std::stop_token& stop) {
    if (stop.stop_requested()) throw PluginUpdateError(PluginUpdateError::Case::cancelled);
}

}  // namespace

std::vector<std::uint8_t> ManagerPackageCheck::commandData(const std::string& path,
                                                           const std::vector<std::string>& arguments,
                                                           const std::optional<std::string>& workingDirectory,
                                                           std::stop_token stop) {
    // Keeping one byte past the limit is enough to know the limit was
    // reached; everything after it is read and dropped, so a tool that writes
    // without end (a hostile archive piped out by a tool running as root)
    // cannot exhaust memory.
    platform::ProcessOptions options;
    options.workingDirectory = workingDirectory;
    options.keep = outputLimit;
    options.stop = stop;
    platform::ProcessRun run = platform::runProcess(path, arguments, options);
    // Tested before the exit status, so that a stopped run is reported as cancelled and not as a
    // bad package.
    if (run.stopped) throw PluginUpdateError(PluginUpdateError::Case::cancelled);
    // The limit itself is refused: 262143 bytes is the longest output accepted.
    if (!run.succeeded() || run.outputSize >= outputLimit) throw PluginUpdateError(PluginUpdateError::Case::package);
    // A member of a local is not moved implicitly, so without std::move the whole output would be
    // copied.
    return std::move(run.output);
}

std::string ManagerPackageCheck::command(const std::string& path, const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& workingDirectory, std::stop_token stop) {
    auto bytes = commandData(path, arguments, workingDirectory, std::move(stop));
    return platform::Unicode::lossyUTF8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ManagerPackageCheck::verify(const std::string& package, const PluginUpdateRelease& release) {
    verify(package, release, Tools{});
}

void ManagerPackageCheck::verify(const std::string& package, const PluginUpdateRelease& release,
                                 const Tools& tools, std::stop_token stop) {
    honour(stop);
    PluginUpdateFiles::regular(package);
    struct stat info{};
    // Does not follow a symbolic link, so the size is that of the entry at this very path.
    if (::lstat(package.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), package);
    // A file of the wrong length is refused here without being hashed.
    if (static_cast<std::int64_t>(info.st_size) != release.size)
        throw PluginUpdateError(PluginUpdateError::Case::package);
    if (PluginUpdateFiles::digest(package) != release.sha256) throw PluginUpdateError(PluginUpdateError::Case::package);
    honour(stop);
    std::string signature = command(tools.pkgutil, {"--check-signature", package}, std::nullopt, stop);
    // Both texts must be present. The parentheses make the team identifier match as a whole: for a
    // team AB12, the text (XAB12) does not count.
    if (signature.find("Developer ID Installer:") == std::string::npos ||
        signature.find("(" + std::string(ManagerBuildProfile::teamIdentifier) + ")") == std::string::npos)
        throw PluginUpdateError(PluginUpdateError::Case::package);
    honour(stop);
    // The output is dropped because the exit status is the answer: command throws when it is not
    // 0.
    command(tools.spctl, {"--assess", "--type", "install", package}, std::nullopt, stop);
}
