#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/ManagerKeychainAdapter.h"

namespace test_support {

// A keychain in memory, keyed by (service, account) as the real one is, that
// records every call and can be told what status the next calls of an
// operation report instead of acting.
class InMemoryKeychainAdapter : public ManagerKeychainAdapter {
public:
    enum class Operation { copyMatching, add, update, remove };

    struct Call {
        Operation operation;
        ManagerKeychainQuery query;
        ManagerKeychainQuery attributes;  // add and update
    };

    ManagerKeychainResult copyMatching(const ManagerKeychainQuery& query) override;
    std::int32_t add(const ManagerKeychainQuery& attributes) override;
    std::int32_t update(const ManagerKeychainQuery& query, const ManagerKeychainQuery& attributes) override;
    std::int32_t remove(const ManagerKeychainQuery& query) override;

    // The next call of `operation` reports `status` and changes nothing.
    void script(Operation operation, std::int32_t status);
    // The next successful copyMatching returns this result instead of the item.
    void scriptResult(std::optional<ManagerKeychainValue> result);
    // Every operation reports `status` until cleared (a locked keychain).
    void failAll(std::optional<std::int32_t> status);

    std::vector<Call> calls() const;
    std::size_t callCount() const;
    std::optional<std::vector<std::uint8_t>> item(const std::string& service, const std::string& account) const;
    void setItem(const std::string& service, const std::string& account, std::vector<std::uint8_t> value);

private:
    std::optional<std::int32_t> scripted(Operation operation);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
    std::map<Operation, std::deque<std::int32_t>> scripts_;
    std::optional<std::optional<ManagerKeychainValue>> result_;
    std::optional<std::int32_t> failAll_;
    std::vector<Call> calls_;
};

}  // namespace test_support
