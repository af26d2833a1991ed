#include "catalog/ManagerOnlineCatalogController.h"

#include <chrono>

#include "platform/Cancelled.h"

ManagerOnlineCatalogController::ManagerOnlineCatalogController(std::shared_ptr<ManagerCatalogProtectedStore> store,
                                                               Fetch fetch)
    : store_(std::move(store)), fetch_(std::move(fetch)) {}

std::int64_t ManagerOnlineCatalogController::systemClock() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<VerifiedManagerCatalog> ManagerOnlineCatalogController::restore(std::int64_t now) {
    return store_->restore(now);
}

VerifiedManagerCatalog ManagerOnlineCatalogController::refresh(std::stop_token stop, const Clock& now) {
    {
        std::lock_guard lock(mutex_);
        if (refreshing_) throw ManagerOnlineCatalogError{};
        refreshing_ = true;
    }
    // The flag is never held across the fetch as a lock; it only marks the
    // refresh as running, and every exit clears it.
    struct Clear {
        ManagerOnlineCatalogController* controller;
        ~Clear() {
            std::lock_guard lock(controller->mutex_);
            controller->refreshing_ = false;
        }
    } clear{this};

    if (stop.stop_requested()) throw platform::Cancelled(platform::Cancelled::When::beforeTransfer);
    // A stored record that no longer verifies, a busy lock or a keychain
    // failure ends the refresh here, before any network access.
    (void)store_->restore(now());
    std::string token = fetch_(stop);
    if (stop.stop_requested()) throw platform::Cancelled(platform::Cancelled::When::whileStreaming);
    return store_->accept(token, now());
}
