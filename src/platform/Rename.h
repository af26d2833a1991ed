#pragma once
#include <string>

namespace platform {

// Moves `from` to `to` in one renameat2 call that never replaces an existing
// destination (RENAME_NOREPLACE). Throws std::system_error.
void renameExclusive(const std::string& from, const std::string& to);

// Swaps two existing entries atomically (RENAME_EXCHANGE). Throws
// std::system_error.
void renameExchange(const std::string& first, const std::string& second);

}  // namespace platform
