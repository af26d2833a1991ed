/*
 * Keeps keychain items in a map and answers the four adapter operations from it. Each operation
 * locks the mutex, records the call, lets a scripted status answer first, and only then checks its
 * attributes and touches the map. So calls that fail or are malformed are recorded too, and a
 * scripted answer leaves the items as they were.
 */
#include "support/InMemoryKeychainAdapter.h"

namespace test_support {
namespace {

namespace Key = ManagerKeychain;
namespace Code = ManagerKeychainStatus;

// Gives the map key only when both attributes are present and hold strings; the operations report
// anything else as a parameter error. Other attributes in the query have no effect on which item
// is found.
std::optional<std::pair<std::string, std::string>> address(const ManagerKeychainQuery& query) {
    auto service = query.find(Key::kSecAttrService);
    auto account = query.find(Key::kSecAttrAccount);
    if (service == query.end() || account == query.end()) return std::nullopt;
    const auto* s = std::get_if<std::string>(&service->second);
    const auto* a = std::get_if<std::string>(&account->second);
    if (s == nullptr || a == nullptr) return std::nullopt;
    return std::make_pair(*s, *a);
}

const std::vector<std::uint8_t>* data(const ManagerKeychainQuery& attributes) {
    auto found = attributes.find(Key::kSecValueData);
    // Null means missing or of another type. Otherwise the pointer leads into the caller's query
    // and is good only as long as that is.
    return found == attributes.end() ? nullptr : std::get_if<std::vector<std::uint8_t>>(&found->second);
}

}  // namespace

// The caller must already hold the mutex. A status set for all operations wins and uses up nothing
// from the queues, so queued ones are still there after it is cleared; they are then used in the
// order they were added.
std::optional<std::int32_t> InMemoryKeychainAdapter::scripted(Operation operation) {
    if (failAll_) return failAll_;
    auto& queue = scripts_[operation];
    if (queue.empty()) return std::nullopt;
    std::int32_t status = queue.front();
    queue.pop_front();
    return status;
}

ManagerKeychainResult InMemoryKeychainAdapter::copyMatching(const ManagerKeychainQuery& query) {
    std::lock_guard guard(mutex_);
    calls_.push_back({Operation::copyMatching, query, {}});
    if (auto status = scripted(Operation::copyMatching)) return {*status, std::nullopt};
    auto key = address(query);
    if (!key) return {Code::param, std::nullopt};
    auto found = items_.find(*key);
    if (found == items_.end()) return {Code::itemNotFound, std::nullopt};
    // Reached only when the item exists, so a scripted result outlasts calls that fail or find
    // nothing, and is then used once.
    if (result_) {
        auto result = *result_;
        result_.reset();
        return {Code::success, result};
    }
    return {Code::success, ManagerKeychainValue(found->second)};
}

std::int32_t InMemoryKeychainAdapter::add(const ManagerKeychainQuery& attributes) {
    std::lock_guard guard(mutex_);
    calls_.push_back({Operation::add, attributes, attributes});
    if (auto status = scripted(Operation::add)) return *status;
    auto key = address(attributes);
    const auto* value = data(attributes);
    if (!key || value == nullptr) return Code::param;
    // Adding never overwrites, and update below never creates, so a caller has to choose between
    // them.
    if (items_.contains(*key)) return Code::duplicateItem;
    items_[*key] = *value;
    return Code::success;
}

std::int32_t InMemoryKeychainAdapter::update(const ManagerKeychainQuery& query, const ManagerKeychainQuery& attributes) {
    std::lock_guard guard(mutex_);
    calls_.push_back({Operation::update, query, attributes});
    if (auto status = scripted(Operation::update)) return *status;
    auto key = address(query);
    const auto* value = data(attributes);
    if (!key || value == nullptr) return Code::param;
    auto found = items_.find(*key);
    if (found == items_.end()) return Code::itemNotFound;
    found->second = *value;
    return Code::success;
}

std::int32_t InMemoryKeychainAdapter::remove(const ManagerKeychainQuery& query) {
    std::lock_guard guard(mutex_);
    calls_.push_back({Operation::remove, query, {}});
    if (auto status = scripted(Operation::remove)) return *status;
    auto key = address(query);
    if (!key) return Code::param;
    return items_.erase(*key) > 0 ? Code::success : Code::itemNotFound;
}

void InMemoryKeychainAdapter::script(Operation operation, std::int32_t status) {
    std::lock_guard guard(mutex_);
    scripts_[operation].push_back(status);
}

void InMemoryKeychainAdapter::scriptResult(std::optional<ManagerKeychainValue> result) {
    std::lock_guard guard(mutex_);
    // The outer optional tells whether a result is scripted, the inner one what it is. Passing
    // nullopt therefore scripts a success without a value; it does not clear the script.
    result_ = std::move(result);
}

void InMemoryKeychainAdapter::failAll(std::optional<std::int32_t> status) {
    std::lock_guard guard(mutex_);
    failAll_ = status;
}

std::vector<InMemoryKeychainAdapter::Call> InMemoryKeychainAdapter::calls() const {
    std::lock_guard guard(mutex_);
    // A copy made under the lock, so a test can look through it while other threads go on calling.
    return calls_;
}

std::size_t InMemoryKeychainAdapter::callCount() const {
    std::lock_guard guard(mutex_);
    return calls_.size();
}

std::optional<std::vector<std::uint8_t>> InMemoryKeychainAdapter::item(const std::string& service,
                                                                       const std::string& account) const {
    std::lock_guard guard(mutex_);
    auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

void InMemoryKeychainAdapter::setItem(const std::string& service, const std::string& account,
                                      std::vector<std::uint8_t> value) {
    std::lock_guard guard(mutex_);
    // Creates or replaces the item directly: no call is recorded and no scripted status applies.
    items_[{service, account}] = std::move(value);
}

}  // namespace test_support
