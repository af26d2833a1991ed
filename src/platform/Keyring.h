#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Byte values in the user's Secret Service (the desktop keyring), one item
// per (service, account) pair, reached through libsecret on the session bus.
//
// It never unlocks a collection and never asks the user anything: a locked
// item or collection is reported as `locked`, the way a keychain reports that
// user interaction would be needed. No session bus, no Secret Service or any
// other failure of the service is `unavailable`.
namespace Keyring {

enum class Status { success, notFound, duplicate, locked, denied, unavailable };

struct Lookup {
    Status status = Status::unavailable;
    std::vector<std::uint8_t> value;  // set only on success
};

// The item's value.
Lookup lookup(const std::string& service, const std::string& account);
// Creates the item in the default collection; `duplicate` when it exists.
Status add(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& value);
// Replaces the item's value; `notFound` when it does not exist.
Status update(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& value);
// Deletes the item; `notFound` when it does not exist.
Status remove(const std::string& service, const std::string& account);

}  // namespace Keyring
}  // namespace platform
