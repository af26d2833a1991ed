#pragma once
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/HeldFolders.h"

// The window's private package folder, "OrvantaUpdates-" and a new upper-case
// UUID in the user's temporary folder, held for as long as the window lives;
// and the clearing of such folders left by windows that are gone (a window
// that was killed leaves partial downloads of up to a package's size).
namespace ManagerUpdatesFolder {

inline constexpr char prefix[] = "OrvantaUpdates-";

// Makes and holds a new package folder in `temporaryFolder`, mode 0700;
// nothing already there is reused. Throws std::system_error.
std::shared_ptr<const platform::HeldFolder> make(const std::string& temporaryFolder);

// Removes the user's package folders in `temporaryFolder` that no running
// window holds, with everything in them; returns their names. Never follows
// a link and never touches another user's folder. Throws std::system_error
// when the temporary folder cannot be read.
std::vector<std::string> clearLeftovers(const std::string& temporaryFolder, std::stop_token stop);

}  // namespace ManagerUpdatesFolder
