// The keychain store against a real Secret Service: a gnome-keyring of its
// own on a private session bus (tests/support/with-secret-service.sh). When
// none can be started the whole program reports itself skipped (exit 77),
// or failed under CI.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "catalog/KeychainSecureStateStore.h"
#include "catalog/SystemManagerKeychainAdapter.h"
#include "platform/Keyring.h"

namespace {

using Case = ManagerDeviceStorageError::Case;
using Bytes = std::vector<std::uint8_t>;

bool serviceAvailable = false;
const std::string productionNamespace = "prod." + std::string(64, 'c');
const std::string developmentNamespace = "dev." + std::string(64, 'c');

std::optional<Case> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const ManagerDeviceStorageError& error) {
        return error.kind;
    }
    return std::nullopt;
}

class SecretServiceKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        if (!serviceAvailable) GTEST_SKIP() << "no private Secret Service could be started";
    }
    std::shared_ptr<ManagerKeychainAdapter> keychain = std::make_shared<SystemManagerKeychainAdapter>();
    std::unique_ptr<KeychainSecureStateStore> store =
        KeychainSecureStateStore::productionNamespace(productionNamespace, keychain);
};

TEST_F(SecretServiceKeychain, WritesReadsBackReplacesAndRemoves) {
    EXPECT_EQ(store->read("catalog.snapshot.v1"), std::nullopt);
    EXPECT_NO_THROW(store->remove("catalog.snapshot.v1"));

    Bytes first = {'{', '"', 'a', '"', ':', '1', '}'};
    store->write(first, "catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), first);

    Bytes binary;
    for (int i = 0; i < 512; ++i) binary.push_back(static_cast<std::uint8_t>(i));
    store->write(binary, "catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), binary);

    store->remove("catalog.snapshot.v1");
    EXPECT_EQ(store->read("catalog.snapshot.v1"), std::nullopt);
    EXPECT_NO_THROW(store->remove("catalog.snapshot.v1"));
}

TEST_F(SecretServiceKeychain, KeepsSlotsNamespacesAndServicesApart) {
    auto development = KeychainSecureStateStore::developmentNamespace(developmentNamespace, keychain);
    auto neighbour = KeychainSecureStateStore::productionNamespace("prod." + std::string(64, 'd'), keychain);
    store->write({1}, "slot");
    store->write({4}, "slot-2");
    development->write({2}, "slot");
    neighbour->write({3}, "slot");
    EXPECT_EQ(store->read("slot"), Bytes{1});
    EXPECT_EQ(store->read("slot-2"), Bytes{4});
    EXPECT_EQ(development->read("slot"), Bytes{2});
    EXPECT_EQ(neighbour->read("slot"), Bytes{3});
    development->remove("slot");
    EXPECT_EQ(store->read("slot"), Bytes{1});
    EXPECT_EQ(development->read("slot"), std::nullopt);
}

TEST_F(SecretServiceKeychain, KeepsAValueOfTheFullSize) {
    Bytes limit(KeychainSecureStateStore::maximumDataBytes);
    for (std::size_t i = 0; i < limit.size(); ++i) limit[i] = static_cast<std::uint8_t>(i * 7);
    store->write(limit, "large");
    EXPECT_EQ(store->read("large"), limit);
    Bytes over(KeychainSecureStateStore::maximumDataBytes + 1);
    EXPECT_EQ(failure([&] { store->write(over, "large"); }), Case::dataTooLarge);
    EXPECT_EQ(store->read("large"), limit);
    store->remove("large");
}

TEST_F(SecretServiceKeychain, RefusesBadNamesBeforeTouchingTheKeyring) {
    EXPECT_EQ(failure([&] { store->write({1}, "Catalog"); }), Case::invalidSlot);
    EXPECT_EQ(failure([&] { store->read(std::string(129, 'a')); }), Case::invalidSlot);
    EXPECT_EQ(failure([&] { store->remove(".x"); }), Case::invalidSlot);
    EXPECT_EQ(failure([&] { KeychainSecureStateStore::productionNamespace("dev." + std::string(64, 'c')); }),
              Case::invalidNamespace);
    EXPECT_EQ(failure([&] { KeychainSecureStateStore::productionNamespace("prod." + std::string(63, 'c')); }),
              Case::invalidNamespace);
}

// Run in a keyring of its own: once locked, it stays locked, because
// unlocking would need the user.
TEST_F(SecretServiceKeychain, LockedKeyringRefusesEveryOperationWithoutPrompting) {
    store->write({1}, "kept");
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    ASSERT_EQ(locked, 1) << (error ? error->message : "");

    EXPECT_EQ(failure([&] { store->read("kept"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->read("never-written"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->write({2}, "kept"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->write({2}, "new-slot"); }), Case::accessUnavailable);
    EXPECT_EQ(failure([&] { store->remove("kept"); }), Case::accessUnavailable);
    EXPECT_TRUE(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Only the wrapper's private keyring is used, never the keyring of the
    // person who runs the program by hand.
    const char* isolated = std::getenv("ORVANTA_PRIVATE_SECRET_SERVICE");
    if (isolated != nullptr && std::string(isolated) == "1") {
        auto probe = platform::Keyring::lookup("com.orvanta.manager.probe", "probe");
        serviceAvailable = probe.status != platform::Keyring::Status::unavailable;
    }
    int status = RUN_ALL_TESTS();
    if (!serviceAvailable) {
        // Under CI the keychain must be tested: no service is a failure there.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0') {
            std::fputs("no private Secret Service could be started, and CI requires one\n", stderr);
            return 1;
        }
        return 77;
    }
    return status;
}
