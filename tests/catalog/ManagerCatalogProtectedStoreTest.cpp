/*
 * Exercises the protected catalog store end to end: signed tokens go in through accept, pass the
 * verifier and land as one canonical JSON record in an in-memory keychain, from which restore
 * verifies them again. Within a test the fixture shares one signer, keychain, gate and store, and
 * its helpers read or plant the keychain item directly, without going through the store. Refusals
 * are compared as strings made of the error's family and its text. The tests also check that a
 * refused accept leaves the stored bytes alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "catalog/KeychainSecureStateStore.h"
#include "catalog/ManagerCatalogProtectedStore.h"
#include "catalog/ManagerDeviceStorage.h"
#include "platform/JSONDecoding.h"
#include "platform/Sha256.h"
#include "support/CatalogSamples.h"
#include "support/CatalogTokenSigner.h"
#include "support/FileLockHolder.h"
#include "support/InMemoryKeychainAdapter.h"
#include "support/TempRoot.h"

namespace {

using Store = ManagerCatalogProtectedStore;
using StorageCase = ManagerCatalogStorageError::Case;
using CatalogCase = ManagerCatalogError::Case;
using Bytes = std::vector<std::uint8_t>;
using test_support::InMemoryKeychainAdapter;
using test_support::sampleCatalogPayload;

// Equals the issue time that sampleCatalogPayload uses when it is given none, so a payload built
// without a time has the same bytes, and the same digest, as the one inside token(5).
constexpr std::int64_t issued = 1'800'000'000;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes(const std::string& value) { return Bytes(value.begin(), value.end()); }

// What a call threw, by type and case, so one table can mix the store's,
// the verifier's and the decoder's refusals.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const ManagerCatalogStorageError& error) {
        return std::string("storage.") + error.what();
    } catch (const ManagerCatalogError& error) {
        return std::string("catalog.") + error.what();
    } catch (const ManagerDeviceStorageError& error) {
        return std::string("device.") + error.what();
    } catch (const platform::JSONDecodingError&) {
        return "decoding";
    }
    return "none";
}

// Members are initialised in the order they are declared, and later ones are built from earlier
// ones: the namespace and keychain feed storage, the container feeds the gate, and storage, gate
// and signer feed the store. Moving a declaration up past something it uses would read an unbuilt
// member.
class CatalogStoreTest : public ::testing::Test {
protected:
    test_support::TempRoot root;
    test_support::CatalogTokenSigner signer;
    std::shared_ptr<InMemoryKeychainAdapter> keychain = std::make_shared<InMemoryKeychainAdapter>();
    std::string storageNamespace = Store::storageNamespace("production");
    std::shared_ptr<KeychainSecureStateStore> storage =
        KeychainSecureStateStore::productionNamespace(storageNamespace, keychain);
    std::string container = [&] {
        auto folder = root.makeFolder("container");
        ::chmod(folder.c_str(), 0700);
        return folder;
    }();
    std::shared_ptr<ManagerCatalogTransactionGate> gate =
        std::make_shared<ManagerCatalogTransactionGate>(ManagerCatalogTransactionGate::prepareDirectory(container));
    Store store{storage, gate, ManagerCatalogVerifier("production", "1.0.0", signer.trustedKeys())};
    // Must match the account name under which the storage files this record. With another name
    // stored() would look at an empty slot and plant() would write where the store does not read.
    const std::string account = storageNamespace + ":state:catalog.snapshot.v1";

    // A change of version at the same revision gives a catalog with another digest, which is how
    // the tests make two catalogs that compete for revision 5.
    std::string token(std::int64_t revision, std::int64_t issuedAt = issued, const std::string& version = "2.4.1") {
        auto payload = sampleCatalogPayload(signer.keyId(), revision, issuedAt);
        payload.products[0].version = version;
        return signer.token(payload);
    }
    std::optional<Bytes> stored() const { return keychain->item("com.orvanta.manager", account); }
    void plant(const std::string& value) { keychain->setItem("com.orvanta.manager", account, bytes(value)); }
};

TEST(CatalogStoreNamespace, IsDerivedFromTheEnvironmentAndServiceOrigin) {
    // The namespace is a short prefix plus the SHA-256 of a label, the environment and the service
    // address joined by bars. A change to any of these moves the store to another keychain
    // account, where records saved earlier are not found.
    EXPECT_EQ(Store::storageNamespace("production"),
              "prod." + platform::sha256Hex(std::string_view("catalog-state-v1|production|https://api.orvanta.example")));
    EXPECT_EQ(Store::storageNamespace("development"),
              "dev." + platform::sha256Hex(std::string_view("catalog-state-v1|development|https://api.orvanta.example")));
    EXPECT_TRUE(ManagerDeviceStorage::validate(Store::storageNamespace("production"), true));
    EXPECT_TRUE(ManagerDeviceStorage::validate(Store::storageNamespace("development"), false));
    for (const char* environment : {"staging", "", "Production"})
        EXPECT_EQ(failure([&] { Store::storageNamespace(environment); }), "storage.unavailable") << environment;
}

TEST_F(CatalogStoreTest, AcceptsIntoAnEmptySlotAndRestoresIt) {
    EXPECT_EQ(store.restore(issued), std::nullopt);
    std::string first = token(5);
    auto accepted = store.accept(first, issued + 10);
    EXPECT_EQ(accepted.checkpoint.revision, 5);
    auto payload = sampleCatalogPayload(signer.keyId(), 5);
    EXPECT_EQ(accepted.checkpoint.payloadSHA256, platform::sha256Hex(ManagerCatalogVerifier::wire(payload)));
    // Pins the stored form byte for byte: keys in alphabetical order, no white space, and the
    // acceptance time given to accept, 1800000000 + 10. A record with the same values in another
    // byte form is refused on reading, so a change here would make existing records unreadable.
    EXPECT_EQ(text(*stored()), "{\"acceptedAt\":1800000010,\"checkpoint\":{\"environment\":\"production\","
                               "\"payloadSHA256\":\"" + accepted.checkpoint.payloadSHA256 +
                                   "\",\"revision\":5},\"schema\":1,\"token\":\"" + first + "\"}");
    EXPECT_EQ(store.restore(issued + 20), accepted);
}

TEST_F(CatalogStoreTest, RefusesRollbackAndEquivocationAndKeepsTheRecord) {
    store.accept(token(5), issued);
    EXPECT_NO_THROW(store.accept(token(5), issued + 1));  // the same catalog again
    Bytes kept = *stored();
    EXPECT_EQ(failure([&] { store.accept(token(4), issued + 2); }), "catalog.rollback");
    EXPECT_EQ(failure([&] { store.accept(token(5, issued, "2.4.2"), issued + 2); }), "catalog.equivocation");
    EXPECT_EQ(*stored(), kept);
    auto newer = store.accept(token(6), issued + 3);
    EXPECT_EQ(newer.checkpoint.revision, 6);
    EXPECT_EQ(store.restore(issued + 4), newer);
}

TEST_F(CatalogStoreTest, AnInvalidTokenChangesNothing) {
    store.accept(token(5), issued);
    Bytes kept = *stored();
    EXPECT_EQ(failure([&] { store.accept("OVCAT1.x.y", issued); }), "catalog.encoding");
    // The sample catalog lives 86400 seconds and the end is exclusive, so the clock at issued +
    // 86400 is the first second that refuses it.
    EXPECT_EQ(failure([&] { store.accept(token(6), issued + 86400); }), "catalog.expiredOrFuture");
    EXPECT_EQ(*stored(), kept);
}

TEST_F(CatalogStoreTest, RestoresAtItsAcceptanceTimeNotNow) {
    std::int64_t at = issued + 100;
    auto accepted = store.accept(token(5), at);
    // A clock may run up to 300 seconds behind the acceptance time. Here acceptance is 1800000100,
    // so 1799999800 still restores and 1799999799 does not.
    EXPECT_EQ(store.restore(at - 300), accepted);
    EXPECT_EQ(failure([&] { store.restore(at - 301); }), "storage.invalidRecord");
    // Long expired by now, but valid when it was accepted.
    EXPECT_EQ(store.restore(issued + 365 * 86400), accepted);
    EXPECT_EQ(failure([&] { store.restore(-1); }), "storage.invalidRecord");
    EXPECT_EQ(failure([&] { store.restore(253402300500); }), "storage.invalidRecord");
}

// A tampered record fails its re-verification, and blocks every later
// acceptance, older or newer, without being replaced.
TEST_F(CatalogStoreTest, ATamperedRecordBlocksEveryAcceptance) {
    std::string good = token(5);
    store.accept(good, issued);
    const std::string canonical = text(*stored());
    auto digest = platform::sha256Hex(ManagerCatalogVerifier::wire(sampleCatalogPayload(signer.keyId(), 5)));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string value = canonical;
        auto at = value.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return value.replace(at, from.size(), to);
    };
    auto record = [&](std::int64_t acceptedAt, std::int64_t revision, const std::string& sha,
                      const std::string& tokenText, std::int64_t schema = 1) {
        return text(Store::encode({schema, tokenText, acceptedAt, {"production", revision, sha}}));
    };
    std::string otherSignerToken = test_support::CatalogTokenSigner(signer.keyId()).token(
        sampleCatalogPayload(signer.keyId(), 5));
    struct Row {
        const char* label;
        std::string value;
        std::string expected;
    };
    // The expected case shows which check catches a row. The token holds revision 5: with a
    // checkpoint of 6 the verifier sees a rollback, but with 4 it would pass the token as newer,
    // so the store itself has to insist that the checkpoint matches the token. Likewise an
    // acceptance 1000 seconds before issue fails the verifier's time window, while one 10000
    // seconds ahead fails against the current clock.
    const std::vector<Row> rows = {
        {"empty", "", "storage.invalidRecord"},
        {"too large", std::string(Store::maximumRecordBytes + 1, ' '), "storage.invalidRecord"},
        {"space after a colon", replaced("\"schema\":1", "\"schema\": 1"), "storage.invalidRecord"},
        {"trailing line feed", canonical + "\n", "storage.invalidRecord"},
        {"keys in another order",
         replaced("\"schema\":1,\"token\"", "\"token\"") .replace(1, 0, "\"schema\":1,"), "storage.invalidRecord"},
        {"escaped character", replaced("\"token\":\"O", "\"token\":\"\\u004f"), "storage.invalidRecord"},
        {"escaped slash in an extra member", replaced("\"schema\":1", "\"note\":\"a\\/b\",\"schema\":1"),
         "storage.invalidRecord"},
        {"schema 2", record(issued, 5, digest, good, 2), "storage.invalidRecord"},
        {"negative acceptance", record(-1, 5, digest, good), "storage.invalidRecord"},
        {"accepted in the future", record(issued + 10000, 5, digest, good), "storage.invalidRecord"},
        {"lower checkpoint revision", record(issued, 4, digest, good), "storage.invalidRecord"},
        {"higher checkpoint revision", record(issued, 6, digest, good), "catalog.rollback"},
        {"other digest", record(issued, 5, std::string(64, 'a'), good), "catalog.equivocation"},
        {"token of another key", record(issued, 5, digest, otherSignerToken), "catalog.signature"},
        {"accepted before its issue", record(issued - 1000, 5, digest, good), "catalog.expiredOrFuture"},
        {"not JSON", "catalog", "decoding"},
        {"missing checkpoint", "{\"acceptedAt\":1,\"schema\":1,\"token\":\"x\"}", "decoding"},
        {"fractional time", replaced("\"acceptedAt\":1800000000", "\"acceptedAt\":1800000000.0"), "decoding"},
    };
    // Revision 7 would normally be accepted and revision 3 be a rollback. Both give the stored
    // record's own error, which shows that the old record is judged before the new token is
    // compared with it.
    for (const auto& row : rows) {
        plant(row.value);
        EXPECT_EQ(failure([&] { store.restore(issued + 10); }), row.expected) << row.label;
        EXPECT_EQ(failure([&] { store.accept(token(7), issued + 10); }), row.expected) << row.label;
        EXPECT_EQ(failure([&] { store.accept(token(3), issued + 10); }), row.expected) << row.label;
        EXPECT_EQ(text(*stored()), row.value) << row.label;
    }
    // Putting the original bytes back is enough to recover, so the refusals left no state outside
    // the keychain item.
    plant(canonical);
    EXPECT_EQ(store.accept(token(7), issued + 10).checkpoint.revision, 7);
}

// A store that loses what it was given: reads after a write find nothing.
class ForgetfulStore : public ManagerSecureStateStore {
public:
    bool written = false;
    // Finding nothing looks like an empty slot at first, so accept goes on to write, and then like
    // a lost write when it reads back.
    std::optional<Bytes> read(const std::string&) override { return std::nullopt; }
    void write(const Bytes&, const std::string&) override { written = true; }
    void remove(const std::string&) override {}
};

TEST_F(CatalogStoreTest, AWriteThatDoesNotReadBackIsUnavailable) {
    // The keychain hands back other bytes than were written.
    keychain->scriptResult(ManagerKeychainValue(Bytes{'x'}));
    // Taken as the old record, the byte x would give "decoding" because it is not JSON. The
    // expected case therefore comes from comparing the bytes read back with those written.
    EXPECT_EQ(failure([&] { store.accept(token(5), issued); }), "storage.unavailable");

    auto forgetful = std::make_shared<ForgetfulStore>();
    Store lossy(forgetful, gate, ManagerCatalogVerifier("production", "1.0.0", signer.trustedKeys()));
    EXPECT_EQ(failure([&] { lossy.accept(token(5), issued); }), "storage.unavailable");
    EXPECT_TRUE(forgetful->written);
}

TEST_F(CatalogStoreTest, StorageErrorsPassThroughAndWriteNothing) {
    keychain->failAll(ManagerKeychainStatus::interactionNotAllowed);
    EXPECT_EQ(failure([&] { store.restore(issued); }), "device.Development secure storage is locked or access was denied.");
    EXPECT_EQ(failure([&] { store.accept(token(5), issued); }),
              "device.Development secure storage is locked or access was denied.");
    keychain->failAll(std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    // The scripted failure is for update, yet accepting into an empty slot meets it, so a write
    // calls update even when there is no item to update yet.
    keychain->script(InMemoryKeychainAdapter::Operation::update, ManagerKeychainStatus::notAvailable);
    EXPECT_EQ(failure([&] { store.accept(token(5), issued); }), "device.Development secure storage is unavailable.");
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(CatalogStoreTest, WhileAnotherProcessHoldsTheLockNothingIsReadOrWritten) {
    store.accept(token(5), issued);
    // The first accept has created catalog.lock and this count is taken after it, so an unchanged
    // count below shows that a busy store makes no keychain call at all.
    auto calls = keychain->callCount();
    {
        test_support::FileLockHolder other(gate->directory() + "/catalog.lock");
        EXPECT_EQ(failure([&] { store.restore(issued); }), "storage.busy");
        EXPECT_EQ(failure([&] { store.accept(token(6), issued); }), "storage.busy");
    }
    EXPECT_EQ(keychain->callCount(), calls);
    EXPECT_EQ(store.accept(token(6), issued).checkpoint.revision, 6);
}

// Lock order: the gate's locks are held around every keychain call, and the
// keychain lock is taken inside them.
class GateCheckingKeychain : public InMemoryKeychainAdapter {
public:
    int outsideGate = 0;
    void check() {
        // Succeeds only when nobody holds the thread lock, which means the keychain call came from
        // outside the gate. The lock is given back at once, or the probe itself would block the
        // next transaction. The file lock is not looked at here.
        if (ManagerCatalogTransactionGate::threadLock().try_lock()) {
            ++outsideGate;
            ManagerCatalogTransactionGate::threadLock().unlock();
        }
    }
    ManagerKeychainResult copyMatching(const ManagerKeychainQuery& q) override { check(); return InMemoryKeychainAdapter::copyMatching(q); }
    std::int32_t add(const ManagerKeychainQuery& a) override { check(); return InMemoryKeychainAdapter::add(a); }
    std::int32_t update(const ManagerKeychainQuery& q, const ManagerKeychainQuery& a) override { check(); return InMemoryKeychainAdapter::update(q, a); }
};

TEST_F(CatalogStoreTest, EveryKeychainCallRunsInsideTheGate) {
    auto checking = std::make_shared<GateCheckingKeychain>();
    Store guarded(KeychainSecureStateStore::productionNamespace(storageNamespace, checking), gate,
                  ManagerCatalogVerifier("production", "1.0.0", signer.trustedKeys()));
    guarded.restore(issued);
    guarded.accept(token(5), issued);
    guarded.accept(token(6), issued);
    guarded.restore(issued);
    EXPECT_GE(checking->callCount(), 8u);
    EXPECT_EQ(checking->outsideGate, 0);
}

}  // namespace
