/*
 * Gives each refusal reason a fixed text; the strings are literals, so the pointer outlives the
 * exception and nothing is allocated.
 */
#include "catalog/ManagerCatalogError.h"

const char* ManagerCatalogError::what() const noexcept {
    switch (kind) {
        case Case::policy: return "policy";
        case Case::schema: return "schema";
        case Case::product: return "product";
        case Case::encoding: return "encoding";
        case Case::signature: return "signature";
        case Case::untrustedKey: return "untrustedKey";
        case Case::environment: return "environment";
        case Case::expiredOrFuture: return "expiredOrFuture";
        case Case::managerUpdateRequired: return "managerUpdateRequired";
        case Case::rollback: return "rollback";
        case Case::equivocation: return "equivocation";
        case Case::checkpoint: return "checkpoint";
    }
    // Reached only if `kind` holds a value outside the enumerators; a new case needs its own line
    // above.
    return "catalog";
}
