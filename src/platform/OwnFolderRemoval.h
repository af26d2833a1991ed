#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/Descriptor.h"

namespace platform {

// The removal of what the program itself left behind: the leftovers of a
// run that was killed, the package folders of a window that is gone. It
// works from open folder descriptors, so no link and no renaming above can
// lead it elsewhere; it never follows a link at any step (a link goes as a
// link), never enters another mount (mounts are told apart by their mount
// ids: a bind mount of a folder of the same disk has the same device number
// but a mount id of its own), and starts only from a folder of this user;
// what is inside that folder goes whoever owns it.
//
//   auto left = platform::openOwnFolder(parent.get(), "Work-1");
//   if (left) platform::removeOwnFolder(parent.get(), "Work-1", *left, "/tmp/Work-1");

// A folder of this user, open, with what it was when opened.
struct OwnFolder {
    Descriptor folder;
    struct stat status {};
};

// Opens the item `name` of the open folder `parent` when it is a folder of
// this user on the parent's own mount, reached without a link. Nothing when
// nothing is there, or something else is: a link, a file, another user's
// folder, a mount point. Throws std::system_error when the items cannot be
// examined, or the system does not tell mounts apart (ENOTSUP).
std::optional<OwnFolder> openOwnFolder(int parent, const std::string& name);

// Removes the folder `name` of the open folder `parent`, opened as `folder`
// by openOwnFolder, with everything in it. Returns false, having removed
// nothing, when the folder or anything in it is a mount point, or the
// folder is no longer the one under `name`. Throws std::system_error (`shown`
// names the folder) at the first item that cannot go, one that the system
// refuses to remove or a tree deeper than any the program makes; what went
// before it stays gone.
bool removeOwnFolder(int parent, const std::string& name, const OwnFolder& folder, const std::string& shown);

}  // namespace platform
