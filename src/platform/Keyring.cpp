#include "platform/Keyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace platform::Keyring {
namespace {

struct ErrorFree { void operator()(GError* error) const { g_error_free(error); } };
struct ObjectUnref { void operator()(gpointer object) const { g_object_unref(object); } };
struct TableUnref { void operator()(GHashTable* table) const { g_hash_table_unref(table); } };
struct ValueUnref { void operator()(SecretValue* value) const { secret_value_unref(value); } };
struct ItemListFree { void operator()(GList* list) const { g_list_free_full(list, g_object_unref); } };

using Error = std::unique_ptr<GError, ErrorFree>;
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;
using Item = std::unique_ptr<SecretItem, ObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "com.orvanta.manager.SecureState";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

Status statusOf(const GError* error) {
    if (error == nullptr) return Status::unavailable;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return Status::locked;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED))
        return Status::denied;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Status::denied;
    return Status::unavailable;
}

// A connection with an open transfer session. Fails when there is no
// session bus or nothing answers for the Secret Service on it.
Service connect(Status& status) {
    GError* raw = nullptr;
    Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    Error error(raw);
    if (!service) status = Status::unavailable;
    return service;
}

Attributes attributes(const std::string& service, const std::string& account) {
    return Attributes(secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// Every item of the pair, never unlocking anything.
ItemList search(SecretService* service, const std::string& serviceName, const std::string& account, bool loadSecrets,
                Status& status) {
    auto query = attributes(serviceName, account);
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    ItemList items(secret_service_search_sync(service, schema(), query.get(), static_cast<SecretSearchFlags>(flags),
                                              nullptr, &raw));
    Error error(raw);
    status = error ? statusOf(error.get()) : Status::success;
    return items;
}

bool anyLocked(GList* items) {
    for (GList* at = items; at != nullptr; at = at->next)
        if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
    return false;
}

Collection defaultCollection(SecretService* service, Status& status) {
    GError* raw = nullptr;
    Collection collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                           nullptr, &raw));
    Error error(raw);
    status = collection ? Status::success : (error ? statusOf(error.get()) : Status::notFound);
    return collection;
}

// Nothing matched. A locked default collection may still hold the item out of
// sight, so the answer then is "locked", not "absent", as for a locked
// keychain.
Status absent(SecretService* service) {
    Status status = Status::unavailable;
    auto collection = defaultCollection(service, status);
    if (!collection) return status;
    return secret_collection_get_locked(collection.get()) ? Status::locked : Status::notFound;
}

Value secretValue(const std::vector<std::uint8_t>& bytes) {
    const gchar* data = bytes.empty() ? "" : reinterpret_cast<const gchar*>(bytes.data());
    return Value(secret_value_new(data, static_cast<gssize>(bytes.size()),
                                  "application/octet-stream"));
}

}  // namespace

Lookup lookup(const std::string& serviceName, const std::string& account) {
    Lookup result;
    auto service = connect(result.status);
    if (!service) return result;
    auto items = search(service.get(), serviceName, account, true, result.status);
    if (result.status != Status::success) return result;
    if (!items) return {absent(service.get()), {}};
    if (anyLocked(items.get())) return {Status::locked, {}};
    // One pair is one item; more than one means the store is not ours to trust.
    if (items->next != nullptr) return {Status::unavailable, {}};
    Value value(secret_item_get_secret(SECRET_ITEM(items->data)));
    if (!value) return {Status::locked, {}};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    result.value.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    result.status = Status::success;
    return result;
}

Status add(const std::string& serviceName, const std::string& account, const std::vector<std::uint8_t>& bytes) {
    Status status = Status::unavailable;
    auto service = connect(status);
    if (!service) return status;
    auto items = search(service.get(), serviceName, account, false, status);
    if (status != Status::success) return status;
    if (items) return anyLocked(items.get()) ? Status::locked : Status::duplicate;

    auto collection = defaultCollection(service.get(), status);
    // Without a default collection there is nowhere to write without asking
    // the user to create one, which this store never does.
    if (!collection) return status == Status::notFound ? Status::unavailable : status;
    if (secret_collection_get_locked(collection.get())) return Status::locked;

    auto pair = attributes(serviceName, account);
    auto value = secretValue(bytes);
    GError* raw = nullptr;
    Item item(secret_item_create_sync(collection.get(), schema(), pair.get(), serviceName.c_str(), value.get(),
                                      SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    Error error(raw);
    if (!item) return statusOf(error.get());
    return Status::success;
}

Status update(const std::string& serviceName, const std::string& account, const std::vector<std::uint8_t>& bytes) {
    Status status = Status::unavailable;
    auto service = connect(status);
    if (!service) return status;
    auto items = search(service.get(), serviceName, account, false, status);
    if (status != Status::success) return status;
    if (!items) return absent(service.get());
    if (anyLocked(items.get())) return Status::locked;
    auto value = secretValue(bytes);
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        GError* raw = nullptr;
        if (!secret_item_set_secret_sync(SECRET_ITEM(at->data), value.get(), nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Status::success;
}

Status remove(const std::string& serviceName, const std::string& account) {
    Status status = Status::unavailable;
    auto service = connect(status);
    if (!service) return status;
    auto items = search(service.get(), serviceName, account, false, status);
    if (status != Status::success) return status;
    if (!items) return absent(service.get());
    if (anyLocked(items.get())) return Status::locked;
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        GError* raw = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Status::success;
}

}  // namespace platform::Keyring
