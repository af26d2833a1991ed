/*
 * Both renames share one helper, which hands its flag to renameat2 and turns failure into an
 * exception carrying errno and the first path; relative paths resolve against the current
 * directory.
 */
#include "platform/Rename.h"

#include <fcntl.h>
#include <stdio.h>

#include <system_error>

namespace platform {
namespace {

void renameWith(const std::string& from, const std::string& to, unsigned int flags) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        throw std::system_error(errno, std::generic_category(), from);
}

}  // namespace

void renameExclusive(const std::string& from, const std::string& to) { renameWith(from, to, RENAME_NOREPLACE); }

void renameExchange(const std::string& first, const std::string& second) {
    renameWith(first, second, RENAME_EXCHANGE);
}

}  // namespace platform
