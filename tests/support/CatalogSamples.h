#pragma once
#include <cstdint>
#include <string>

#include "catalog/ManagerCatalogPayload.h"

namespace test_support {

// A valid catalog product with the given id ("orvanta.<suffix>").
ManagerCatalogProduct sampleCatalogProduct(const std::string& suffix = "aurora");

// A valid production payload with one product, issued at `issuedAt` and
// valid for one day.
ManagerCatalogPayload sampleCatalogPayload(const std::string& keyId, std::int64_t revision = 5,
                                           std::int64_t issuedAt = 1'800'000'000);

}  // namespace test_support
