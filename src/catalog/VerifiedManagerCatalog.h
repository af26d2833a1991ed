#pragma once
#include "catalog/ManagerCatalogCheckpoint.h"
#include "catalog/ManagerCatalogPayload.h"

// A catalog payload that passed every test of the verifier, with the
// checkpoint that the next verification must be given. Online catalog content
// reaches the screens only in this form.
struct VerifiedManagerCatalog {
    ManagerCatalogPayload payload;
    ManagerCatalogCheckpoint checkpoint;

    bool operator==(const VerifiedManagerCatalog&) const = default;
};
