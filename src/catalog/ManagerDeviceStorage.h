#pragma once
#include <mutex>
#include <string_view>

#include "catalog/ManagerKeychainAdapter.h"

// Rules and the lock shared by every secure state store of the process.
namespace ManagerDeviceStorage {

// Held around every keychain item call of the process, so reads, writes and
// removes of all slots and namespaces never interleave.
std::mutex& lock();

// "prod." (production) or "dev." followed by 64 lower-case hex digits.
bool validate(std::string_view storageNamespace, bool production);

// 1 to 128 bytes of [a-z0-9._-], starting with a letter or a digit.
bool validSlot(std::string_view slot);

// The base of every item query, built afresh for each call: a device-only,
// never-synchronized item, asked with a context that forbids interaction.
ManagerKeychainQuery localQuery();

}  // namespace ManagerDeviceStorage
