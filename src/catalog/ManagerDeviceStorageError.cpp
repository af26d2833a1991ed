/*
 * Maps each failure kind to a string literal, so what() allocates nothing and its pointer outlives
 * the error object.
 */
#include "catalog/ManagerDeviceStorageError.h"

const char* ManagerDeviceStorageError::what() const noexcept {
    switch (kind) {
        case Case::invalidNamespace: return "Invalid development storage namespace.";
        case Case::invalidSlot: return "Invalid development storage slot.";
        case Case::dataTooLarge: return "Development state exceeds the storage limit.";
        case Case::accessUnavailable: return "Development secure storage is locked or access was denied.";
        case Case::storageUnavailable: return "Development secure storage is unavailable.";
        case Case::invalidStoredItem: return "Development secure storage contains an unusable item.";
    }
    // Reached only when kind holds a value outside the enumerators, for instance through a cast.
    return "Development secure storage is unavailable.";
}
