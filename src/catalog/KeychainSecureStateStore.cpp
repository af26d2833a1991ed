/*
 * Stores small binary states as keychain items, one per slot. The two factories check the
 * namespace and choose the service; query() then builds the search that read(), write() and
 * remove() share, so all three address the same item. Each operation holds the lock from
 * ManagerDeviceStorage::lock() across its keychain calls, which keeps the several steps of a write
 * together. Failures leave as ManagerDeviceStorageError.
 */
#include "catalog/KeychainSecureStateStore.h"

#include "catalog/ManagerDeviceStorage.h"
#include "catalog/SystemManagerKeychainAdapter.h"

namespace {

using Error = ManagerDeviceStorageError;
namespace Key = ManagerKeychain;
namespace Code = ManagerKeychainStatus;

// Separate service names keep production and development items apart in the keychain.
constexpr char productionService[] = "com.orvanta.manager";
constexpr char developmentService[] = "com.orvanta.manager.development";

// Callers must deal with success, and with itemNotFound where it is a normal answer, before coming
// here: this function throws for any status. Three statuses become accessUnavailable, the rest
// storageUnavailable.
[[noreturn]] void fail(std::int32_t status) {
    if (status == Code::interactionNotAllowed || status == Code::authFailed || status == Code::userCanceled)
        throw Error(Error::Case::accessUnavailable);
    throw Error(Error::Case::storageUnavailable);
}

std::shared_ptr<ManagerKeychainAdapter> orSystem(std::shared_ptr<ManagerKeychainAdapter> keychain) {
    return keychain ? std::move(keychain) : std::make_shared<SystemManagerKeychainAdapter>();
}

}  // namespace

// Checks nothing itself; the factories have validated the namespace and replaced a null keychain
// by now.
KeychainSecureStateStore::KeychainSecureStateStore(std::string storageNamespace, std::string service,
                                                   std::shared_ptr<ManagerKeychainAdapter> keychain)
    : namespace_(std::move(storageNamespace)), service_(std::move(service)), keychain_(std::move(keychain)) {}

std::unique_ptr<KeychainSecureStateStore> KeychainSecureStateStore::productionNamespace(
    const std::string& storageNamespace, std::shared_ptr<ManagerKeychainAdapter> keychain) {
    if (!ManagerDeviceStorage::validate(storageNamespace, true)) throw Error(Error::Case::invalidNamespace);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<KeychainSecureStateStore>(
        new KeychainSecureStateStore(storageNamespace, productionService, orSystem(std::move(keychain))));
}

std::unique_ptr<KeychainSecureStateStore> KeychainSecureStateStore::developmentNamespace(
    const std::string& storageNamespace, std::shared_ptr<ManagerKeychainAdapter> keychain) {
    if (!ManagerDeviceStorage::validate(storageNamespace, false)) throw Error(Error::Case::invalidNamespace);
    return std::unique_ptr<KeychainSecureStateStore>(
        new KeychainSecureStateStore(storageNamespace, developmentService, orSystem(std::move(keychain))));
}

ManagerKeychainQuery KeychainSecureStateStore::query(const std::string& slot) const {
    // Callers build the query before taking the lock, so a bad slot throws without any keychain
    // call.
    if (!ManagerDeviceStorage::validSlot(slot)) throw Error(Error::Case::invalidSlot);
    ManagerKeychainQuery query = ManagerDeviceStorage::localQuery();
    query[Key::kSecClass] = std::string(Key::kSecClassGenericPassword);
    query[Key::kSecAttrService] = service_;
    query[Key::kSecAttrAccount] = namespace_ + ":state:" + slot;
    return query;
}

std::optional<std::vector<std::uint8_t>> KeychainSecureStateStore::read(const std::string& slot) {
    ManagerKeychainQuery search = query(slot);
    search[Key::kSecReturnData] = true;
    search[Key::kSecMatchLimit] = std::string(Key::kSecMatchLimitOne);

    std::lock_guard guard(ManagerDeviceStorage::lock());
    ManagerKeychainResult found = keychain_->copyMatching(search);
    if (found.status == Code::itemNotFound) return std::nullopt;
    if (found.status != Code::success) fail(found.status);
    // Null when the result is absent or holds something other than bytes; both count as an invalid
    // item, unlike a missing item, which is an empty optional.
    auto* bytes = found.result ? std::get_if<std::vector<std::uint8_t>>(&*found.result) : nullptr;
    if (bytes == nullptr) throw Error(Error::Case::invalidStoredItem);
    // The limit is checked on reading as well, since the stored item may not have come from
    // write().
    if (bytes->size() > maximumDataBytes) throw Error(Error::Case::dataTooLarge);
    return std::move(*bytes);
}

void KeychainSecureStateStore::write(const std::vector<std::uint8_t>& value, const std::string& slot) {
    ManagerKeychainQuery item = query(slot);
    if (value.size() > maximumDataBytes) throw Error(Error::Case::dataTooLarge);

    std::lock_guard guard(ManagerDeviceStorage::lock());
    // Kept apart from `item` because update() takes the search and the changes separately, while
    // add() needs both in one query. The accessibility is set on either path, so an update renews
    // it too.
    const ManagerKeychainQuery attributes = {
        {Key::kSecValueData, value},
        {Key::kSecAttrAccessible, std::string(Key::kSecAttrAccessibleWhenUnlockedThisDeviceOnly)},
    };
    std::int32_t status = keychain_->update(item, attributes);
    if (status == Code::success) return;
    if (status != Code::itemNotFound) fail(status);

    ManagerKeychainQuery added = item;
    for (const auto& [key, entry] : attributes) added[key] = entry;
    status = keychain_->add(added);
    if (status == Code::success) return;
    // Another writer created the item between our update and add: ours
    // still wins, by updating the item it made.
    if (status == Code::duplicateItem) status = keychain_->update(item, attributes);
    // There is one retry only. If the item has vanished again by then, itemNotFound reaches fail()
    // and becomes storageUnavailable.
    if (status == Code::success) return;
    fail(status);
}

void KeychainSecureStateStore::remove(const std::string& slot) {
    ManagerKeychainQuery item = query(slot);
    std::lock_guard guard(ManagerDeviceStorage::lock());
    std::int32_t status = keychain_->remove(item);
    // Removing a slot that holds nothing counts as success, so the call can be repeated.
    if (status == Code::success || status == Code::itemNotFound) return;
    fail(status);
}
