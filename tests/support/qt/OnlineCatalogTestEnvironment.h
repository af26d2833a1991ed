#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "catalog/ManagerOnlineCatalogModel.h"
#include "support/CatalogTokenSigner.h"
#include "support/InMemoryKeychainAdapter.h"

namespace test_support {

// A configured online catalog for tests: the production environment, the
// signer's key trusted, `bundledToken` built in, the maker's signature
// present, `container` as the application group's folder, version 1.0.0,
// the in-memory keychain, `fetch` for the service, and a clock standing
// still at `now`.
ManagerOnlineCatalogModel::Environment onlineCatalogEnvironment(const CatalogTokenSigner& signer,
                                                                const std::string& bundledToken,
                                                                const std::string& container,
                                                                std::shared_ptr<InMemoryKeychainAdapter> keychain,
                                                                ManagerOnlineCatalogController::Fetch fetch,
                                                                std::int64_t now);

}  // namespace test_support
