/*
 * Answers keychain-style dictionary queries from the platform keyring. Each operation reduces its
 * query to a service and account through address, takes the flag or data it needs through find,
 * and returns Code::param before the keyring is reached when a part is missing or of the wrong
 * type. What the keyring answers goes back through code, so callers handle ManagerKeychain status
 * numbers and not Keyring ones. No state is kept between calls.
 */
#include "catalog/SystemManagerKeychainAdapter.h"

#include "platform/Keyring.h"

namespace {

using platform::Keyring::Status;
namespace Key = ManagerKeychain;
namespace Code = ManagerKeychainStatus;

std::int32_t code(Status status) {
    switch (status) {
        case Status::success: return Code::success;
        case Status::notFound: return Code::itemNotFound;
        case Status::duplicate: return Code::duplicateItem;
        case Status::locked: return Code::interactionNotAllowed;
        case Status::denied: return Code::authFailed;
        case Status::unavailable: return Code::notAvailable;
    }
    // The switch has no default label, so a compiler can warn about an enumerator added later; a
    // value outside the list ends here.
    return Code::notAvailable;
}

// Returns a pointer into the query itself, valid only while that query lives unchanged. A missing
// key and a value of another type both give null, and callers treat the two alike.
template <typename T>
const T* find(const ManagerKeychainQuery& query, const char* key) {
    auto found = query.find(key);
    if (found == query.end()) return nullptr;
    return std::get_if<T>(&found->second);
}

// The item a query names: a generic password of one service and account,
// asked without user interaction. Anything else is a malformed query.
struct Address {
    std::string service;
    std::string account;
};

std::optional<Address> address(const ManagerKeychainQuery& query) {
    const auto* itemClass = find<std::string>(query, Key::kSecClass);
    const auto* service = find<std::string>(query, Key::kSecAttrService);
    const auto* account = find<std::string>(query, Key::kSecAttrAccount);
    if (itemClass == nullptr || *itemClass != Key::kSecClassGenericPassword || service == nullptr || account == nullptr)
        return std::nullopt;
    // This adapter never interacts; a query that allows it is not one of ours.
    const auto* context = find<ManagerKeychainAuthenticationContext>(query, Key::kSecUseAuthenticationContext);
    if (context == nullptr || !context->interactionNotAllowed) return std::nullopt;
    return Address{*service, *account};
}

}  // namespace

ManagerKeychainResult SystemManagerKeychainAdapter::copyMatching(const ManagerKeychainQuery& query) {
    auto item = address(query);
    const auto* returnData = find<bool>(query, Key::kSecReturnData);
    // The flag must be present and true: data is the only result offered here, so an absent flag
    // is refused like a false one.
    if (!item || returnData == nullptr || !*returnData) return {Code::param, std::nullopt};
    auto found = platform::Keyring::lookup(item->service, item->account);
    if (found.status != Status::success) return {code(found.status), std::nullopt};
    return {Code::success, ManagerKeychainValue(std::move(found.value))};
}

std::int32_t SystemManagerKeychainAdapter::add(const ManagerKeychainQuery& attributes) {
    auto item = address(attributes);
    const auto* value = find<std::vector<std::uint8_t>>(attributes, Key::kSecValueData);
    if (!item || value == nullptr) return Code::param;
    return code(platform::Keyring::add(item->service, item->account, *value));
}

std::int32_t SystemManagerKeychainAdapter::update(const ManagerKeychainQuery& query,
                                                  const ManagerKeychainQuery& attributes) {
    // The item is named by query alone. A service or account inside attributes is not read, so
    // this call cannot rename an item.
    auto item = address(query);
    const auto* value = find<std::vector<std::uint8_t>>(attributes, Key::kSecValueData);
    if (!item || value == nullptr) return Code::param;
    return code(platform::Keyring::update(item->service, item->account, *value));
}

std::int32_t SystemManagerKeychainAdapter::remove(const ManagerKeychainQuery& query) {
    auto item = address(query);
    if (!item) return Code::param;
    return code(platform::Keyring::remove(item->service, item->account));
}
