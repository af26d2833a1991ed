#pragma once
#include <string>

#include "updates/BundleDigestPacing.h"

// Reads installed files for the installers subsystem and the organizer,
// trusting nothing a bundle says about itself. Failures of the rules here
// are PluginUpdateError::Case::unsafePath; the platform's errors
// (std::system_error) pass through unchanged.
namespace PluginUpdateFiles {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in
// 262144-byte chunks. It does not test the file's kind: test it with
// `regular` first.
std::string digest(const std::string& path);

// Returns only when `path` names a plain regular file reached without any
// symbolic link; otherwise throws unsafePath. Throws std::system_error when
// the item cannot be examined (for example when it does not exist).
void regular(const std::string& path);

// The bundle digest of a folder: SHA-256 over one entry per regular file and
// per symbolic link below it, sorted by relative path as bytes; each entry is
// the relative path, 0x00, the file's hexadecimal digest or "link", 0x00 and
// the link's stored destination, then 0x0A. Throws unsafePath for a folder
// that cannot be walked, holds nothing, holds a pipe, socket or device, a
// name with NUL, line feed or carriage return, or a link that resolves
// outside it; platform errors pass through. The first failing item in walk
// order decides the error, however the work is spread.
std::string bundleDigest(const std::string& folder);

// The same digest, with the files hashed by `workers` workers (at least
// one), each a hashing thread beside a thread that reads ahead for it into
// a fixed 4 MiB of chunks: the calling thread walks the folder. `pacing`,
// given only by tests, sets the pace of those threads.
std::string bundleDigest(const std::string& folder, unsigned workers, BundleDigestPacing* pacing = nullptr);

// The number of workers `bundleDigest(folder)` uses on this machine.
unsigned defaultWorkers();

}  // namespace PluginUpdateFiles
