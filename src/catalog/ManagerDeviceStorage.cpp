/*
 * Checks namespace and slot names byte by byte, hands out the one process-wide mutex, and builds
 * the attributes that item queries start from.
 */
#include "catalog/ManagerDeviceStorage.h"

namespace ManagerDeviceStorage {
namespace {

bool lowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool lowerAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::mutex& lock() {
    static std::mutex shared;
    return shared;
}

bool validate(std::string_view storageNamespace, bool production) {
    std::string_view prefix = production ? "prod." : "dev.";
    // The exact length is tested first: a valid name has 69 bytes in production (5 + 64) and 68
    // otherwise (4 + 64).
    if (storageNamespace.size() != prefix.size() + 64 || !storageNamespace.starts_with(prefix)) return false;
    for (char c : storageNamespace.substr(prefix.size()))
        if (!lowerHex(c)) return false;
    return true;
}

bool validSlot(std::string_view slot) {
    // The empty test must come before front(), which is undefined on an empty view.
    if (slot.empty() || slot.size() > 128 || !lowerAlphanumeric(slot.front())) return false;
    for (char c : slot)
        if (!lowerAlphanumeric(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

ManagerKeychainQuery localQuery() {
    return {
        {ManagerKeychain::kSecUseDataProtectionKeychain, true},
        {ManagerKeychain::kSecAttrSynchronizable, false},
        {ManagerKeychain::kSecUseAuthenticationContext, ManagerKeychainAuthenticationContext{true}},
    };
}

}  // namespace ManagerDeviceStorage
