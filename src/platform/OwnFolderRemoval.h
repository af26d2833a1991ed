#pragma once
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Descriptor.h"

namespace platform {

// The removal of what the program itself made and no longer needs: the
// copies a run moved aside, its staging and check folders, the leftovers of
// a run that was killed, the package folders of a window that is gone. It
// works from open folder descriptors, so no link and no renaming above can
// lead it elsewhere; it never follows a link at any step (a link goes as a
// link), never enters another mount (mounts are told apart by their mount
// ids: a bind mount of a folder of the same disk has the same device number
// but a mount id of its own), and goes into a folder only when nobody but
// the owner of the folder that holds it may write there (the administrator
// group aside; see othersMayWrite), and that folder is of the same owner or
// this user's. A folder of someone else that was brought into a copy, and
// every folder in a folder open to others, therefore stays, with the
// folders that hold it, for a later run to try again: run as root, the
// removal takes no more than the copy's owner could take. Files, links,
// FIFOs and sockets go wherever they are met: bringing one in takes the
// same rights as removing it. What the program extracted itself into a
// folder that nobody else could reach since it was made goes whatever modes
// it was archived with (Provenance::privateSinceMade). That provenance
// speaks only of what is below the folder removed: the folder that holds it
// is one the program did not make private, so it is judged as any other,
// and a folder under the name in a holder that others may write to is not
// taken for the program's own.
//
//   auto left = platform::openOwnFolder(parent.get(), "Work-1");
//   if (left) platform::removeOwnFolder(parent.get(), "Work-1", *left, "/tmp/Work-1", Provenance::unknown);

// Who may have put what lies inside a folder to be removed.
enum class Provenance {
    // Anyone who could write to a folder of it at some time: a plug-in copy
    // moved aside, a folder whose past is not known. No folder in a folder
    // open to others is entered.
    unknown,
    // Nobody but this program: the folder was private from the moment the
    // program made it, so no descriptor from outside can be held in it, and
    // all it holds the program put there itself. A folder in it is entered
    // whatever its holder's modes; the link, mount and owner rules stay.
    privateSinceMade,
};

// The order of a removal, and a seam for its tests.
struct RemovalSteps {
    // Names right inside the folder removed that go after everything else
    // in it, in this order, each only once everything before it went: marks
    // that tell whoever clears the folder later what the rest of it is.
    // Whatever stops the removal, a kill or a failure at any step, a mark
    // is then never gone while what it speaks of is still there.
    std::vector<std::string> last;
    // Called with an item's shown path right before it is unlinked, a
    // folder once emptied; tests stop the removal there, or make it fail.
    std::function<void(const std::string& shown)> beforeUnlink;
};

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
// by openOwnFolder, with everything in it that the removal may enter. True
// once it is gone. False when it stays: having removed nothing, when the
// folder or anything in it is a mount point, or the folder is no longer the
// one under `name`, or, given Provenance::privateSinceMade, `parent` is
// open to others; in part, when a folder inside it may not be entered, or
// something came into it meanwhile. Throws std::system_error (`shown` names
// the folder) at the first item that cannot go, one that the system refuses
// to remove, a folder swapped while it was looked at, or a tree deeper than
// any the program makes; what went before it stays gone. The names `steps`
// gives last go after everything else in the folder, and only when it went.
bool removeOwnFolder(int parent, const std::string& name, const OwnFolder& folder, const std::string& shown,
                     Provenance provenance, const RemovalSteps& steps = {});

// Removes the item `name` of the open folder `parent`, which the program
// made: a file or link as itself, a folder as removeOwnFolder does, where
// the removal may enter it with `parent` as its holder, judged with the
// rules of Provenance::unknown whatever `provenance` says of the folder.
// True once nothing is under the name (or nothing was); false, and throws,
// as removeOwnFolder.
bool removeMadeItem(int parent, const std::string& name, const std::string& shown, Provenance provenance,
                    const RemovalSteps& steps = {});

}  // namespace platform
