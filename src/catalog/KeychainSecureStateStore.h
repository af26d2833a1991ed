#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "catalog/ManagerDeviceStorageError.h"
#include "catalog/ManagerKeychainAdapter.h"
#include "catalog/ManagerSecureStateStore.h"

// Secure state in keychain items: one generic password per slot, account
// "<namespace>:state:<slot>", readable only on this device while the user's
// keyring is unlocked. It never asks the user anything. Throws
// ManagerDeviceStorageError.
class KeychainSecureStateStore : public ManagerSecureStateStore {
public:
    static constexpr std::size_t maximumDataBytes = 6291456;

    // A production namespace ("prod." + 64 hex digits), service
    // "com.orvanta.manager"; the system keychain unless one is given.
    static std::unique_ptr<KeychainSecureStateStore> productionNamespace(
        const std::string& storageNamespace, std::shared_ptr<ManagerKeychainAdapter> keychain = nullptr);
    // A development namespace ("dev." + 64 hex digits), service
    // "com.orvanta.manager.development".
    static std::unique_ptr<KeychainSecureStateStore> developmentNamespace(
        const std::string& storageNamespace, std::shared_ptr<ManagerKeychainAdapter> keychain = nullptr);

    std::optional<std::vector<std::uint8_t>> read(const std::string& slot) override;
    void write(const std::vector<std::uint8_t>& value, const std::string& slot) override;
    void remove(const std::string& slot) override;

    const std::string& storageNamespace() const { return namespace_; }
    const std::string& service() const { return service_; }

private:
    KeychainSecureStateStore(std::string storageNamespace, std::string service,
                             std::shared_ptr<ManagerKeychainAdapter> keychain);
    ManagerKeychainQuery query(const std::string& slot) const;

    std::string namespace_;
    std::string service_;
    std::shared_ptr<ManagerKeychainAdapter> keychain_;
};
