/*
 * Gives each storage failure a fixed text equal to its enumerator's name, and a general text for a
 * value outside the enumeration.
 */
#include "catalog/ManagerCatalogStorageError.h"

const char* ManagerCatalogStorageError::what() const noexcept {
    switch (kind) {
        case Case::unavailable: return "unavailable";
        case Case::busy: return "busy";
        case Case::invalidRecord: return "invalidRecord";
        case Case::invalidDirectory: return "invalidDirectory";
        case Case::invalidLockFile: return "invalidLockFile";
    }
    return "catalog storage";
}
