#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "catalog/ManagerCatalogProtectedStore.h"
#include "catalog/ManagerOnlineCatalogError.h"
#include "catalog/VerifiedManagerCatalog.h"

// Runs one catalog refresh at a time: check the stored record, fetch a token,
// have the protected store accept it. A second refresh that arrives while the
// first waits on the network fails with `busy` instead of racing it.
class ManagerOnlineCatalogController {
public:
    using Fetch = std::function<std::string(std::stop_token)>;
    using Clock = std::function<std::int64_t()>;

    ManagerOnlineCatalogController(std::shared_ptr<ManagerCatalogProtectedStore> store, Fetch fetch);

    // The stored verified catalog, or nothing when none is stored.
    std::optional<VerifiedManagerCatalog> restore(std::int64_t now);

    // Fetches and accepts a newer catalog. Throws ManagerOnlineCatalogError,
    // platform::Cancelled, or what the store and the fetch throw.
    VerifiedManagerCatalog refresh(std::stop_token stop, const Clock& now = systemClock);

    // Seconds since 1970, truncated toward zero.
    static std::int64_t systemClock();

private:
    std::shared_ptr<ManagerCatalogProtectedStore> store_;
    Fetch fetch_;
    std::mutex mutex_;
    bool refreshing_ = false;
};
