/*
 * Keeps byte secrets in the desktop's Secret Service through libsecret, as items found by service
 * and account. An operation first connects, which also loads the library, then searches for the
 * pair, and touches a stored secret only if the search succeeded and no match is locked. Outcomes
 * travel as Status values, with GLib errors mapped by statusOf. The calls are synchronous, so the
 * caller waits for the service to answer. What libsecret hands out is held by unique_ptr aliases
 * whose deleters go through the loaded function table, so connect has to come before the rest.
 */
#include "platform/Keyring.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/SharedLibrary.h"

namespace platform::Keyring {
namespace {

// libsecret and the GLib parts it brings, loaded the first time the
// keyring is reached (SharedLibrary).
struct Secret {
    // Taking the type from the header's own declaration keeps each pointer's signature equal to
    // that of the function it stands for.
    decltype(&::g_error_free) g_error_free;
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_hash_table_unref) g_hash_table_unref;
    decltype(&::g_list_free_full) g_list_free_full;
    decltype(&::g_error_matches) g_error_matches;
    decltype(&::secret_value_unref) secret_value_unref;
    decltype(&::secret_service_get_sync) secret_service_get_sync;
    decltype(&::secret_attributes_build) secret_attributes_build;
    decltype(&::secret_service_search_sync) secret_service_search_sync;
    decltype(&::secret_item_get_locked) secret_item_get_locked;
    decltype(&::secret_collection_for_alias_sync) secret_collection_for_alias_sync;
    decltype(&::secret_collection_get_locked) secret_collection_get_locked;
    decltype(&::secret_value_new) secret_value_new;
    decltype(&::secret_item_get_secret) secret_item_get_secret;
    decltype(&::secret_value_get) secret_value_get;
    decltype(&::secret_item_create_sync) secret_item_create_sync;
    decltype(&::secret_item_set_secret_sync) secret_item_set_secret_sync;
    decltype(&::secret_item_delete_sync) secret_item_delete_sync;
    decltype(&::secret_error_get_quark) secret_error_get_quark;
    decltype(&::g_dbus_error_quark) g_dbus_error_quark;
    decltype(&::g_io_error_quark) g_io_error_quark;
};

// The table is built once, on the first call, and concurrent first callers wait for it. If loading
// throws, the static stays uninitialised and the next call tries again. The pointers are used long
// after the local library object is gone, so they rely on the library staying loaded.
const Secret& api() {
    static const Secret functions = [] {
        const SharedLibrary library("libsecret-1.so.0");
        Secret secret{};
// One name gives both the member and the symbol looked up, so the two cannot drift apart. A new
// function needs a member above and a line here; without the line its pointer stays null from the
// initialisation of secret.
#define RESOLVE(name) library.resolve(secret.name, #name)
        RESOLVE(g_error_free);
        RESOLVE(g_object_unref);
        RESOLVE(g_hash_table_unref);
        RESOLVE(g_list_free_full);
        RESOLVE(g_error_matches);
        RESOLVE(secret_value_unref);
        RESOLVE(secret_service_get_sync);
        RESOLVE(secret_attributes_build);
        RESOLVE(secret_service_search_sync);
        RESOLVE(secret_item_get_locked);
        RESOLVE(secret_collection_for_alias_sync);
        RESOLVE(secret_collection_get_locked);
        RESOLVE(secret_value_new);
        RESOLVE(secret_item_get_secret);
        RESOLVE(secret_value_get);
        RESOLVE(secret_item_create_sync);
        RESOLVE(secret_item_set_secret_sync);
        RESOLVE(secret_item_delete_sync);
        RESOLVE(secret_error_get_quark);
        RESOLVE(g_dbus_error_quark);
        RESOLVE(g_io_error_quark);
#undef RESOLVE
        return secret;
    }();
    return functions;
}

struct ErrorFree { void operator()(GError* error) const { api().g_error_free(error); } };
struct ObjectUnref { void operator()(gpointer object) const { api().g_object_unref(object); } };
struct TableUnref { void operator()(GHashTable* table) const { api().g_hash_table_unref(table); } };
struct ValueUnref { void operator()(SecretValue* value) const { api().secret_value_unref(value); } };
// Frees the list's nodes and drops the reference held on each item, so an item pointer taken from
// the list must not be used after the list is gone.
struct ItemListFree {
    void operator()(GList* list) const { api().g_list_free_full(list, api().g_object_unref); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Collection = std::unique_ptr<SecretCollection, ObjectUnref>;
using Item = std::unique_ptr<SecretItem, ObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Static, so the returned address stays valid for the calls it is passed to. Value initialisation
// leaves the attributes after the second with a null name, which ends the list. With no flags set,
// searches match the schema name as well as the attributes, so changing the name would hide items
// already stored.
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

// An error code has meaning only within its domain, so each test compares both. A cancelled
// operation counts as denied; a missing error or one not listed here counts as unavailable.
Status statusOf(const GError* error) {
    if (error == nullptr) return Status::unavailable;
    const Secret& secret = api();
    if (secret.g_error_matches(error, secret.secret_error_get_quark(), SECRET_ERROR_IS_LOCKED)) return Status::locked;
    if (secret.g_error_matches(error, secret.g_dbus_error_quark(), G_DBUS_ERROR_ACCESS_DENIED) ||
        secret.g_error_matches(error, secret.g_dbus_error_quark(), G_DBUS_ERROR_AUTH_FAILED))
        return Status::denied;
    if (secret.g_error_matches(error, secret.g_io_error_quark(), G_IO_ERROR_CANCELLED)) return Status::denied;
    return Status::unavailable;
}

// A connection with an open transfer session. Fails when libsecret cannot
// be loaded, when there is no session bus or when nothing answers for the
// Secret Service on it.
Service connect(Status& status) {
    // The first use of api() sits inside the try, so a failed load becomes a status instead of an
    // exception. Once it has succeeded, later calls to api() just return the finished table. On
    // success status is left untouched; the search that follows sets it.
    const Secret* secret = nullptr;
    try {
        secret = &api();
    } catch (const SharedLibrary::Error&) {
        status = Status::unavailable;
        return nullptr;
    }
    // GLib requires the error pointer to be null before the call. Handing it to Error afterwards
    // frees it on every path; the same pattern recurs below.
    GError* raw = nullptr;
    Service service(secret->secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    Error error(raw);
    if (!service) status = Status::unavailable;
    return service;
}

Attributes attributes(const std::string& service, const std::string& account) {
    // The closing nullptr ends the variadic list, and the attribute names must be those declared
    // in schema().
    return Attributes(
        api().secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// Every item of the pair, never unlocking anything.
ItemList search(SecretService* service, const std::string& serviceName, const std::string& account, bool loadSecrets,
                Status& status) {
    auto query = attributes(serviceName, account);
    // Without SECRET_SEARCH_ALL at most one match would come back, and lookup could not notice
    // duplicates. Secrets are loaded just for lookup; the other operations need only the items.
    // The flags are combined as an int, hence the cast back in the call.
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    ItemList items(api().secret_service_search_sync(service, schema(), query.get(),
                                                    static_cast<SecretSearchFlags>(flags), nullptr, &raw));
    Error error(raw);
    // GLib represents an empty list as null, so null items with success mean that nothing matched.
    // Callers must test the status before the list, or a failed search would pass for an absent
    // item.
    status = error ? statusOf(error.get()) : Status::success;
    return items;
}

bool anyLocked(GList* items) {
    for (GList* at = items; at != nullptr; at = at->next)
        if (api().secret_item_get_locked(static_cast<SecretItem*>(at->data))) return true;
    return false;
}

Collection defaultCollection(SecretService* service, Status& status) {
    GError* raw = nullptr;
    Collection collection(api().secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_NONE, nullptr, &raw));
    Error error(raw);
    // Null without an error means that no collection carries the default alias, which is reported
    // as notFound.
    status = collection ? Status::success : (error ? statusOf(error.get()) : Status::notFound);
    return collection;
}

// Nothing matched. A locked default collection may still hold the item out of
// sight, so the answer then is "locked", not "absent", as for a locked
// keychain.
Status absent(SecretService* service) {
    Status status = Status::unavailable;
    auto collection = defaultCollection(service, status);
    // The status is notFound when there is no default collection, since nothing can then be hidden
    // in one; otherwise it is the failure of the query.
    if (!collection) return status;
    return api().secret_collection_get_locked(collection.get()) ? Status::locked : Status::notFound;
}

// The length is passed explicitly, so zero bytes inside the secret are kept. An empty vector may
// have a null data(), so a valid pointer to an empty text stands in for it.
Value secretValue(const std::vector<std::uint8_t>& bytes) {
    const gchar* data = bytes.empty() ? "" : reinterpret_cast<const gchar*>(bytes.data());
    return Value(api().secret_value_new(data, static_cast<gssize>(bytes.size()), "application/octet-stream"));
}

}  // namespace

// The checks run from the search's status through absence and locking to duplicates. Two matches
// of which one is locked therefore give locked, not unavailable.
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
    Value value(api().secret_item_get_secret(static_cast<SecretItem*>(items->data)));
    // An item whose secret was not loaded yields null here, and that is reported as locked.
    if (!value) return {Status::locked, {}};
    gsize length = 0;
    // The data still belongs to value, so it is copied out before value is released. A length of 0
    // gives success with empty bytes; the status tells that apart from an absent item.
    const gchar* data = api().secret_value_get(value.get(), &length);
    result.value.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    result.status = Status::success;
    return result;
}

// Never overwrites an item the search finds: the answer is then duplicate, or locked if a match is
// locked, and changing the bytes is left to update.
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
    // Tested before creating, because writing into a locked collection would need an unlock.
    if (api().secret_collection_get_locked(collection.get())) return Status::locked;

    auto pair = attributes(serviceName, account);
    auto value = secretValue(bytes);
    GError* raw = nullptr;
    // If an item with the same attributes appears after the search above, replacing it avoids a
    // second match, which lookup would refuse. The service name also serves as the item's label.
    Item item(api().secret_item_create_sync(collection.get(), schema(), pair.get(), serviceName.c_str(), value.get(),
                                            SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    Error error(raw);
    if (!item) return statusOf(error.get());
    return Status::success;
}

// Needs an existing item and creates none. Locks are checked across all matches before the first
// write, so a locked one leaves the others unchanged.
Status update(const std::string& serviceName, const std::string& account, const std::vector<std::uint8_t>& bytes) {
    Status status = Status::unavailable;
    auto service = connect(status);
    if (!service) return status;
    auto items = search(service.get(), serviceName, account, false, status);
    if (status != Status::success) return status;
    if (!items) return absent(service.get());
    if (anyLocked(items.get())) return Status::locked;
    auto value = secretValue(bytes);
    // Duplicates all receive the same bytes, though lookup still refuses the pair while more than
    // one exists. The first failure ends the loop, and items already written keep the new bytes.
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        GError* raw = nullptr;
        if (!api().secret_item_set_secret_sync(static_cast<SecretItem*>(at->data), value.get(), nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Status::success;
}

// Deletes all matches, so a pair that lookup refuses for its duplicates can be cleared here and
// then added afresh. Removing an absent pair gives notFound or locked, not success.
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
        // A failure stops here with the earlier items already deleted; calling again searches
        // afresh and continues with what is left.
        if (!api().secret_item_delete_sync(static_cast<SecretItem*>(at->data), nullptr, &raw)) {
            Error error(raw);
            return statusOf(error.get());
        }
    }
    return Status::success;
}

}  // namespace platform::Keyring
