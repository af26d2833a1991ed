#include "updates/ManagerUpdatesFolder.h"

#include <cerrno>
#include <system_error>

#include "platform/Uuid.h"

namespace ManagerUpdatesFolder {

std::shared_ptr<const platform::HeldFolder> make(const std::string& temporaryFolder) {
    // Another window's start-up sweep can take a new folder away only in
    // the instant before its lock; a second name will not meet the same
    // sweep there again, but a third try is cheap.
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_shared<const platform::HeldFolder>(
                platform::HeldFolder::make(temporaryFolder, prefix + platform::randomUUID()));
        } catch (const std::system_error& error) {
            if (error.code().value() != EAGAIN || attempt == 3) throw;
        }
    }
}

std::vector<std::string> clearLeftovers(const std::string& temporaryFolder, std::stop_token stop) {
    return platform::removeUnheldFolders(temporaryFolder, prefix, stop);
}

}  // namespace ManagerUpdatesFolder
