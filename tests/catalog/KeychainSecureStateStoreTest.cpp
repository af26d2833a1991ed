/*
 * Runs the keychain-backed state store against an in-memory keychain that records calls and can be
 * told which status to return next. A write tries an update first, adds the item if none was
 * found, and updates once more if the add reports a duplicate. Namespace, slot and size are judged
 * before the keychain is asked, so several tests count the recorded calls as well as the errors.
 * Scripted statuses are used up in call order, so a test has to queue them before the operation
 * they are meant for.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalog/KeychainSecureStateStore.h"
#include "catalog/ManagerDeviceStorage.h"
#include "support/InMemoryKeychainAdapter.h"

namespace {

using Case = ManagerDeviceStorageError::Case;
using test_support::InMemoryKeychainAdapter;
using Operation = InMemoryKeychainAdapter::Operation;
using Bytes = std::vector<std::uint8_t>;
namespace Key = ManagerKeychain;
namespace Code = ManagerKeychainStatus;

// Sixty-four lower-case hex digits, the exact length a namespace needs after its "prod." or "dev."
// prefix.
const std::string hex64(64, 'a');
const std::string productionNamespace = "prod." + hex64;
const std::string developmentNamespace = "dev." + hex64;

// Turns a storage error into its kind so that tables can compare it, with nullopt standing for a
// normal return. An exception of another type is not caught and fails the calling test.
std::optional<Case> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const ManagerDeviceStorageError& error) {
        return error.kind;
    }
    return std::nullopt;
}

// The store is built from the keychain member, so the keychain has to stay declared first. Both
// share the same adapter, which lets a test script or inspect what the store is talking to.
class KeychainStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeychainAdapter> keychain = std::make_shared<InMemoryKeychainAdapter>();
    std::unique_ptr<KeychainSecureStateStore> store =
        KeychainSecureStateStore::productionNamespace(productionNamespace, keychain);
};

// Checks the namespace rule for both factories: the matching prefix, then exactly 64 lower-case
// hex digits and nothing after them.
TEST(KeychainStoreNamespaces, FollowTheirRules) {
    auto keychain = std::make_shared<InMemoryKeychainAdapter>();
    struct Row {
        const char* label;
        std::string value;
        bool production;
        bool valid;
    };
    // Each bad row breaks one rule where it can. "prod.A" plus 63 digits still has 64 characters
    // after the dot, so only the capital can be the cause of the refusal.
    const std::vector<Row> rows = {
        {"production", productionNamespace, true, true},
        {"development", developmentNamespace, false, true},
        {"63 digits", "prod." + std::string(63, 'a'), true, false},
        {"65 digits", "prod." + std::string(65, 'a'), true, false},
        {"upper-case digit", "prod.A" + std::string(63, 'a'), true, false},
        {"non-hex letter", "prod.g" + std::string(63, 'a'), true, false},
        {"development prefix for production", "dev." + hex64, true, false},
        {"production prefix for development", productionNamespace, false, false},
        {"empty", "", true, false},
        {"trailing line feed", productionNamespace + "\n", true, false},
    };
    for (const auto& row : rows) {
        auto result = failure([&] {
            if (row.production) KeychainSecureStateStore::productionNamespace(row.value, keychain);
            else KeychainSecureStateStore::developmentNamespace(row.value, keychain);
        });
        EXPECT_EQ(result, row.valid ? std::nullopt : std::optional(Case::invalidNamespace)) << row.label;
    }
    // Neither accepting nor refusing a namespace touches the keychain; building a store is free of
    // keychain calls.
    EXPECT_EQ(keychain->callCount(), 0u);
    EXPECT_EQ(KeychainSecureStateStore::productionNamespace(productionNamespace, keychain)->service(),
              "com.orvanta.manager");
    EXPECT_EQ(KeychainSecureStateStore::developmentNamespace(developmentNamespace, keychain)->service(),
              "com.orvanta.manager.development");
}

// A slot is 1 to 128 characters, starts with a lower-case letter or a digit, and may continue with
// dot, underscore or hyphen as well. The rows at 128 and 129 characters pin the upper bound.
TEST_F(KeychainStoreTest, RefusesABadSlotBeforeAnyKeychainCall) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"catalog.snapshot.v1", true},
        {"a", true},
        {"7", true},
        {std::string(128, 'x'), true},
        {"a_b-c.d", true},
        {std::string(129, 'x'), false},
        {"", false},
        {"Catalog", false},
        {".hidden", false},
        {"_x", false},
        {"-x", false},
        {"a/b", false},
        {"a:b", false},
        {"a b", false},
        {"caf\xC3\xA9", false},
    };
    // For a valid slot the order matters: the write creates the item, the read finds it, and the
    // remove leaves the keychain empty for the next row.
    for (const auto& [slot, valid] : rows) {
        const std::optional<Case> expected = valid ? std::nullopt : std::optional(Case::invalidSlot);
        EXPECT_EQ(failure([&] { store->write({1}, slot); }), expected) << slot;
        EXPECT_EQ(failure([&] { store->read(slot); }), expected) << slot;
        EXPECT_EQ(failure([&] { store->remove(slot); }), expected) << slot;
    }
    // Accounts have the form namespace, ":state:", slot, so the text after the last colon is the
    // slot: "prod.aaa:state:a_b-c.d" gives "a_b-c.d". A refused slot such as "Catalog" would show
    // up here had it reached the keychain.
    for (const auto& call : keychain->calls()) {
        auto account = std::get<std::string>(call.query.at(Key::kSecAttrAccount));
        EXPECT_TRUE(ManagerDeviceStorage::validSlot(account.substr(account.rfind(':') + 1))) << account;
    }
}

TEST_F(KeychainStoreTest, WritesReadsReplacesAndRemovesOneItemPerSlot) {
    // A slot that was not written yet reads as nullopt, and removing it is not an error, so
    // callers need no existence check first.
    EXPECT_EQ(store->read("catalog.snapshot.v1"), std::nullopt);
    EXPECT_NO_THROW(store->remove("catalog.snapshot.v1"));

    store->write({1, 2, 3}, "catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), (Bytes{1, 2, 3}));
    EXPECT_EQ(keychain->item("com.orvanta.manager", productionNamespace + ":state:catalog.snapshot.v1"), (Bytes{1, 2, 3}));
    store->write({9}, "catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), (Bytes{9}));
    // An empty value is still a stored item: it reads back as empty bytes, which is distinct from
    // the nullopt of a missing slot. It also outlives the removal of the other slot.
    store->write({}, "other");
    EXPECT_EQ(store->read("other"), Bytes{});
    store->remove("catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), std::nullopt);
    EXPECT_EQ(store->read("other"), Bytes{});
}

// Pins the exact dictionaries passed to the keychain. A changed or extra attribute could make the
// store miss items that were written earlier, or store new ones under weaker access rules.
TEST_F(KeychainStoreTest, QueriesNameOneDeviceOnlyItemAndForbidInteraction) {
    store->write({7}, "catalog.snapshot.v1");
    store->read("catalog.snapshot.v1");
    store->remove("catalog.snapshot.v1");
    auto calls = keychain->calls();
    ASSERT_EQ(calls.size(), 4u);  // update (not found), add, copyMatching, delete
    EXPECT_EQ(calls[0].operation, Operation::update);
    EXPECT_EQ(calls[1].operation, Operation::add);
    EXPECT_EQ(calls[2].operation, Operation::copyMatching);
    EXPECT_EQ(calls[3].operation, Operation::remove);
    // These six entries identify the item and recur in all four calls, so that update, read and
    // delete address the same item the add created.
    const ManagerKeychainQuery item = {
        {Key::kSecUseDataProtectionKeychain, true},
        {Key::kSecAttrSynchronizable, false},
        {Key::kSecUseAuthenticationContext, ManagerKeychainAuthenticationContext{true}},
        {Key::kSecClass, std::string("genp")},
        {Key::kSecAttrService, std::string("com.orvanta.manager")},
        {Key::kSecAttrAccount, productionNamespace + ":state:catalog.snapshot.v1"},
    };
    const ManagerKeychainQuery attributes = {
        {Key::kSecValueData, Bytes{7}},
        {Key::kSecAttrAccessible, std::string(Key::kSecAttrAccessibleWhenUnlockedThisDeviceOnly)},
    };
    EXPECT_EQ(calls[0].query, item);
    EXPECT_EQ(calls[0].attributes, attributes);
    // An add takes a single dictionary, which the adapter records under attributes: the six
    // identifying entries plus the two for value and accessibility, eight together.
    auto added = item;
    added.insert(attributes.begin(), attributes.end());
    EXPECT_EQ(calls[1].attributes, added);
    // The read uses the same identity and adds only the request for the data itself and the limit
    // to one match.
    auto search = item;
    search[Key::kSecReturnData] = true;
    search[Key::kSecMatchLimit] = std::string(Key::kSecMatchLimitOne);
    EXPECT_EQ(calls[2].query, search);
    EXPECT_EQ(calls[3].query, item);
}

// Three stores share one keychain and use the same slot name. The development store differs by
// service and account, while the two production stores share a service and are told apart only by
// the namespace inside the account.
TEST_F(KeychainStoreTest, KeepsNamespacesAndServicesApart) {
    auto development = KeychainSecureStateStore::developmentNamespace(developmentNamespace, keychain);
    auto otherProduction = KeychainSecureStateStore::productionNamespace("prod." + std::string(64, 'b'), keychain);
    store->write({1}, "slot");
    development->write({2}, "slot");
    otherProduction->write({3}, "slot");
    EXPECT_EQ(store->read("slot"), Bytes{1});
    EXPECT_EQ(development->read("slot"), Bytes{2});
    EXPECT_EQ(otherProduction->read("slot"), Bytes{3});
    EXPECT_EQ(keychain->item("com.orvanta.manager.development", developmentNamespace + ":state:slot"), Bytes{2});
}

// The limit is inclusive: maximumDataBytes is accepted and one byte more is refused. On write the
// size is judged before the keychain is called, so the oversized value leaves no trace and the
// following read finds nothing.
TEST_F(KeychainStoreTest, SizeLimitHoldsBothWays) {
    Bytes limit(KeychainSecureStateStore::maximumDataBytes, 0x5A);
    Bytes over(KeychainSecureStateStore::maximumDataBytes + 1, 0x5A);
    EXPECT_EQ(failure([&] { store->write(over, "slot"); }), Case::dataTooLarge);
    EXPECT_EQ(keychain->callCount(), 0u);
    EXPECT_EQ(store->read("slot"), std::nullopt);

    store->write(limit, "slot");
    EXPECT_EQ(store->read("slot"), limit);
    // A value that grew in the keychain behind our back is refused on read.
    keychain->setItem("com.orvanta.manager", productionNamespace + ":state:slot", over);
    EXPECT_EQ(failure([&] { store->read("slot"); }), Case::dataTooLarge);
}

// A successful status does not prove that bytes came back. Text or a missing result is reported as
// an invalid item instead of nullopt, which would wrongly mean that the slot is empty. Each
// scripted result serves one read, so the last read sees the untouched byte again.
TEST_F(KeychainStoreTest, AReadThatIsNotBytesIsAnUnusableItem) {
    store->write({1}, "slot");
    keychain->scriptResult(ManagerKeychainValue(std::string("text")));
    EXPECT_EQ(failure([&] { store->read("slot"); }), Case::invalidStoredItem);
    keychain->scriptResult(std::nullopt);
    EXPECT_EQ(failure([&] { store->read("slot"); }), Case::invalidStoredItem);
    EXPECT_EQ(store->read("slot"), Bytes{1});
}

// Groups the statuses by what the caller learns: access refused for now, or storage not usable.
// Not-found is absent from the table because the store handles it as a normal outcome.
TEST_F(KeychainStoreTest, StatusesMapToTheirErrors) {
    store->write({1}, "slot");
    const std::vector<std::pair<std::int32_t, Case>> statuses = {
        {Code::interactionNotAllowed, Case::accessUnavailable},
        {Code::authFailed, Case::accessUnavailable},
        {Code::userCanceled, Case::accessUnavailable},
        {Code::notAvailable, Case::storageUnavailable},
        {Code::param, Case::storageUnavailable},
        {Code::duplicateItem, Case::storageUnavailable},
        {-34018, Case::storageUnavailable},
    };
    // Scripted failures replace the real operation, so the item written above is still there for
    // the next status.
    for (const auto& [status, expected] : statuses) {
        keychain->script(Operation::copyMatching, status);
        EXPECT_EQ(failure([&] { store->read("slot"); }), expected) << "read " << status;
        keychain->script(Operation::update, status);
        EXPECT_EQ(failure([&] { store->write({2}, "slot"); }), expected) << "write " << status;
        keychain->script(Operation::remove, status);
        EXPECT_EQ(failure([&] { store->remove("slot"); }), expected) << "remove " << status;
        // The add of a new item, and the update after a duplicate add.
        keychain->script(Operation::update, Code::itemNotFound);
        // A duplicate reported by the add is no failure in itself: the store falls back to an
        // update, which has no scripted status here and succeeds.
        keychain->script(Operation::add, status);
        EXPECT_EQ(failure([&] { store->write({2}, "slot"); }),
                  status == Code::duplicateItem ? std::nullopt : std::optional(expected))
            << "add " << status;
        // Two update statuses are queued, one for the first attempt and one for the attempt after
        // the duplicate add. With duplicateItem as the second, the write ends in
        // storageUnavailable, so the fallback runs once and does not loop.
        keychain->script(Operation::update, Code::itemNotFound);
        keychain->script(Operation::add, Code::duplicateItem);
        keychain->script(Operation::update, status);
        EXPECT_EQ(failure([&] { store->write({2}, "slot"); }), expected) << "update after duplicate " << status;
    }
}

// Unlike a scripted status, failAll stays in force until it is cleared with nullopt. The final
// read still gives 1, which shows that the refused write and remove changed nothing.
TEST_F(KeychainStoreTest, ALockedKeychainRefusesEveryOperation) {
    store->write({1}, "slot");
    keychain->failAll(Code::interactionNotAllowed);
    EXPECT_EQ(failure([&] { store->read("slot"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->write({2}, "slot"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->remove("slot"); }), Case::accessUnavailable);
    keychain->failAll(std::nullopt);
    EXPECT_EQ(store->read("slot"), Bytes{1});
}

TEST_F(KeychainStoreTest, TheSecondOfTwoRacingWritersWins) {
    // The other writer creates the item between our update and our add.
    keychain->setItem("com.orvanta.manager", productionNamespace + ":state:slot", {1});
    // The item already exists, but the first update is told it does not. The add then meets the
    // real item, reports a duplicate, and the second update stores 2 over the other writer's 1.
    keychain->script(Operation::update, Code::itemNotFound);
    store->write({2}, "slot");
    EXPECT_EQ(store->read("slot"), Bytes{2});
    auto calls = keychain->calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, Operation::update);
    EXPECT_EQ(calls[1].operation, Operation::add);
    EXPECT_EQ(calls[2].operation, Operation::update);
}

// Every keychain call runs under the one process-wide lock.
class LockCheckingKeychain : public InMemoryKeychainAdapter {
public:
    int unlockedCalls = 0;
    // A try_lock that succeeds means the lock was free when the store called the adapter, which
    // counts as a violation. It is released at once so that the check itself does not leave the
    // lock held.
    void check() {
        if (ManagerDeviceStorage::lock().try_lock()) {
            ++unlockedCalls;
            ManagerDeviceStorage::lock().unlock();
        }
    }
    // The overrides check first and then hand over to the base class, so recording and scripting
    // keep working as in the other tests.
    ManagerKeychainResult copyMatching(const ManagerKeychainQuery& q) override { check(); return InMemoryKeychainAdapter::copyMatching(q); }
    std::int32_t add(const ManagerKeychainQuery& a) override { check(); return InMemoryKeychainAdapter::add(a); }
    std::int32_t update(const ManagerKeychainQuery& q, const ManagerKeychainQuery& a) override { check(); return InMemoryKeychainAdapter::update(q, a); }
    std::int32_t remove(const ManagerKeychainQuery& q) override { check(); return InMemoryKeychainAdapter::remove(q); }
};

TEST(KeychainStoreLock, IsHeldAroundEveryKeychainCallAndReleasedAfterFailures) {
    auto keychain = std::make_shared<LockCheckingKeychain>();
    auto store = KeychainSecureStateStore::productionNamespace(productionNamespace, keychain);
    store->write({1}, "slot");
    store->read("slot");
    store->remove("slot");
    keychain->script(Operation::copyMatching, Code::notAvailable);
    EXPECT_THROW(store->read("slot"), ManagerDeviceStorageError);
    EXPECT_EQ(keychain->unlockedCalls, 0);
    // Five calls are expected at least: update and add for the write, one read, one remove, and
    // the scripted failing read. Without this bound, zero unlocked calls could also mean that the
    // adapter was not reached.
    EXPECT_GE(keychain->callCount(), 5u);
    // The last read threw, so a lock that is free here shows that it is released on the error path
    // too.
    ASSERT_TRUE(ManagerDeviceStorage::lock().try_lock());
    ManagerDeviceStorage::lock().unlock();
}

// The message follows from the case alone, and its exact wording is part of what callers can rely
// on.
TEST(ManagerDeviceStorageErrorText, DescribesEachCase) {
    EXPECT_STREQ(ManagerDeviceStorageError(Case::accessUnavailable).what(),
                 "Development secure storage is locked or access was denied.");
    EXPECT_STREQ(ManagerDeviceStorageError(Case::invalidStoredItem).what(),
                 "Development secure storage contains an unusable item.");
}

}  // namespace
