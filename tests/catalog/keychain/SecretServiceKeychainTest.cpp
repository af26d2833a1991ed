// The keychain store against a real Secret Service: a gnome-keyring of its
// own on a private session bus (tests/support/with-secret-service.sh). When
// none can be started the whole program reports itself skipped (exit 77),
// or failed under CI.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// A second connection to the test's private session bus, turned into a
// monitor of the calls that would put a question to the user: an Unlock of
// anything, or any call on a Prompt object. It also hears Lock, so a test can
// see that it hears the Secret Service's traffic at all.
class SecretServicePromptWatch {
public:
    SecretServicePromptWatch() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (connection_ == nullptr) {
            problem_ = error != nullptr ? error->message : "no session bus address";
            g_clear_error(&error);
            return;
        }
        // Installed first: once a monitor, every call the bus copies here
        // must be taken by the filter, or the connection would answer it.
        filter_ = g_dbus_connection_add_filter(connection_, &SecretServicePromptWatch::filter,
                                               new std::shared_ptr<Heard>(heard_), &SecretServicePromptWatch::release);
        const gchar* rules[] = {
            "type='method_call',member='Unlock'",
            "type='method_call',interface='org.freedesktop.Secret.Prompt'",
            "type='method_call',interface='org.freedesktop.Secret.Service',member='Lock'",
            "type='signal',interface='com.orvanta.manager.test.PromptWatch'",
            nullptr,
        };
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            &error);
        if (reply == nullptr) {
            problem_ = error != nullptr ? error->message : "BecomeMonitor failed";
            g_clear_error(&error);
            return;
        }
        g_variant_unref(reply);
    }

    ~SecretServicePromptWatch() {
        if (connection_ == nullptr) return;
        // Closed first, so no filter call is under way when it is removed.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_dbus_connection_remove_filter(connection_, filter_);
        g_object_unref(connection_);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    SecretServicePromptWatch(const SecretServicePromptWatch&) = delete;
    SecretServicePromptWatch& operator=(const SecretServicePromptWatch&) = delete;

    // Empty when the bus accepted the monitor.
    const std::string& problem() const { return problem_; }

    // Every call heard up to now, as "interface.member". The bus hands a
    // monitor its copies in the order it routes messages, so once a marker
    // sent now is heard, every call routed before it has been heard too.
    std::vector<std::string> callsHeard() {
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared == nullptr) return {"(no shared connection to send the marker on)"};
        unsigned marker = 0;
        {
            std::lock_guard lock(heard_->mutex);
            marker = ++heard_->markersSent;
        }
        g_dbus_connection_emit_signal(shared, nullptr, "/com/orvanta/manager/test/PromptWatch",
                                      "com.orvanta.manager.test.PromptWatch", "Marker", g_variant_new("(u)", marker),
                                      nullptr);
        g_dbus_connection_flush_sync(shared, nullptr, nullptr);
        g_object_unref(shared);
        std::unique_lock lock(heard_->mutex);
        if (!heard_->changed.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return heard_->markerHeard >= marker; }))
            return {"(the monitor never heard its marker)"};
        return heard_->calls;
    }

private:
    struct Heard {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> calls;
        unsigned markersSent = 0;
        unsigned markerHeard = 0;
    };

    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        GDBusMessageType type = g_dbus_message_get_message_type(message);
        // Our own outgoing messages and the replies to them go on as usual.
        if (!incoming || type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR)
            return message;
        auto& heard = **static_cast<std::shared_ptr<Heard>*>(data);
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        std::string name = std::string(interface != nullptr ? interface : "") + "." + (member != nullptr ? member : "");
        {
            std::lock_guard lock(heard.mutex);
            if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                heard.calls.push_back(name);
            } else if (name == "com.orvanta.manager.test.PromptWatch.Marker") {
                GVariant* body = g_dbus_message_get_body(message);
                if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
                    g_variant_get(body, "(u)", &heard.markerHeard);
            }
        }
        heard.changed.notify_all();
        g_object_unref(message);
        return nullptr;
    }

    static void release(gpointer data) { delete static_cast<std::shared_ptr<Heard>*>(data); }

    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    std::string problem_;
};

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
// unlocking would need the user. The test keyring has nobody to answer a
// prompt, so an attempt to ask would fail just the same: the bus is watched
// for the attempt itself.
TEST_F(SecretServiceKeychain, LockedKeyringRefusesEveryOperationWithoutPrompting) {
    store->write({1}, "kept");
    SecretServicePromptWatch watch;
    ASSERT_EQ(watch.problem(), "");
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
    // The test's own Lock is heard; nothing was unlocked and no prompt was
    // opened or dismissed.
    EXPECT_EQ(watch.callsHeard(), std::vector<std::string>{"org.freedesktop.Secret.Service.Lock"});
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
