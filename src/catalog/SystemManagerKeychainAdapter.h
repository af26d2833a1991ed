#pragma once
#include "catalog/ManagerKeychainAdapter.h"

// The production adapter: generic-password items of the user's Secret
// Service (desktop keyring), never unlocking it and never prompting.
class SystemManagerKeychainAdapter : public ManagerKeychainAdapter {
public:
    ManagerKeychainResult copyMatching(const ManagerKeychainQuery& query) override;
    std::int32_t add(const ManagerKeychainQuery& attributes) override;
    std::int32_t update(const ManagerKeychainQuery& query, const ManagerKeychainQuery& attributes) override;
    std::int32_t remove(const ManagerKeychainQuery& query) override;
};
