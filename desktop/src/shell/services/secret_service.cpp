/*
 * Reads, writes and deletes secret byte strings through libsecret, each filed under a service and
 * account pair. Each of the three public calls opens with connect() and builds its match
 * attributes from the same schema. Reading and deleting first collect the matching items and stop
 * if one is locked, while writing goes straight to the default collection. libsecret errors become
 * KeychainFailure values carrying a text, and small owner types release the GLib objects on each
 * return path.
 */
#include "shell/services/secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace quorvane::shell::secret_service {
namespace {

using quorvane_support::fail;

// Items are matched on their two attributes alone, whichever schema name
// they were stored under.
const SecretSchema* schema() {
    // Built once on first use and kept for the life of the process, so the returned pointer stays
    // valid. The zeroed attribute entries after the two set here end the list.
    static const SecretSchema kSchema = [] {
        SecretSchema built{};
        built.name = "app.quorvane.desktop.Secret";
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &kSchema;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, Unref>;

struct HashUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashUnref>;

// Owns both the list and a reference to each item. Pass it by reference: a copy would free the
// same list twice. An empty list is null, which the free accepts.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Consumes the error: the text is copied out before the free, and the caller must not touch the
// pointer afterwards. A null error gives the fallback.
std::string take_text(GError* error, const char* fallback) {
    if (error == nullptr) return fallback;
    std::string text = error->message != nullptr ? error->message : fallback;
    g_error_free(error);
    return text;
}

KeychainFailure failed(std::string text) {
    return {KeychainFailure::Step::Operation, std::move(text)};
}

KeychainValue<ServicePtr> connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr)
        return fail(KeychainFailure{KeychainFailure::Step::Unavailable,
                                    take_text(error, "the Secret Service is not running")});
    if (error != nullptr) g_error_free(error);
    return ServicePtr(service);
}

// A string_view need not end in a zero byte, so both are copied into strings before their C
// pointers are taken. The final nullptr ends the variadic list.
Attributes attributes(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    return Attributes(
        secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr));
}

// Every item under (service, account), locked ones included.
KeychainValue<void> search(SecretService* connection, std::string_view service,
                           std::string_view account, ItemList& found) {
    GError* error = nullptr;
    const Attributes wanted = attributes(service, account);
    // Without SECRET_SEARCH_ALL only one match would come back. No flag asks for secrets to be
    // loaded, so get() does that itself. A null list can simply mean no match, so failure is
    // judged by the error alone.
    found.items = secret_service_search_sync(connection, schema(), wanted.get(), SECRET_SEARCH_ALL,
                                             nullptr, &error);
    if (error != nullptr) return fail(failed(take_text(error, "the search failed")));
    return {};
}

bool any_locked(const ItemList& found) {
    for (GList* at = found.items; at != nullptr; at = at->next)
        if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
    return false;
}

constexpr const char* kLocked = "the item is in a locked keyring";

}  // namespace

KeychainValue<std::optional<KeychainBytes>> get(std::string_view service,
                                                std::string_view account) {
    auto connection = connect();
    if (!connection) return fail(std::move(connection).error());
    ItemList found;
    if (auto searched = search(connection->get(), service, account, found); !searched)
        return fail(std::move(searched).error());
    // Absence is a success holding an empty optional. This must come before the first item is
    // read, as the list pointer is null here.
    if (found.items == nullptr) return std::optional<KeychainBytes>{};
    // One locked match fails the whole read, even when the first item is unlocked.
    if (any_locked(found)) return fail(failed(kLocked));

    auto* item = SECRET_ITEM(found.items->data);
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error))
        return fail(failed(take_text(error, "the secret could not be loaded")));
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return fail(failed("the keyring gave no secret"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the secret value, so they are copied before it is released. The explicit
    // length keeps zero bytes inside the secret.
    KeychainBytes out(reinterpret_cast<const std::uint8_t*>(bytes),
                      reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return std::optional<KeychainBytes>(std::move(out));
}

KeychainValue<void> set(std::string_view service, std::string_view account,
                        std::span<const std::uint8_t> value) {
    auto connection = connect();
    if (!connection) return fail(std::move(connection).error());
    // The content type keeps libsecret from treating the value as text, so
    // zero bytes survive.
    SecretValue* secret =
        secret_value_new(reinterpret_cast<const gchar*>(value.data()),
                         static_cast<gssize>(value.size()), "application/octet-stream");
    const Attributes wanted = attributes(service, account);
    // The label is only for display; lookups go by the attributes.
    const std::string label = std::string(service) + " " + std::string(account);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(connection->get(), schema(), wanted.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      secret, nullptr, &error);
    // Released before the result is checked, so success and failure both drop it.
    secret_value_unref(secret);
    if (!stored || error != nullptr)
        return fail(failed(take_text(error, "the keyring refused the item")));
    return {};
}

KeychainValue<void> remove(std::string_view service, std::string_view account) {
    auto connection = connect();
    if (!connection) return fail(std::move(connection).error());
    ItemList found;
    if (auto searched = search(connection->get(), service, account, found); !searched)
        return fail(std::move(searched).error());
    // Checked before the loop, so with two matches, one of them locked, neither is deleted.
    if (any_locked(found)) return fail(failed(kLocked));
    // With no match the loop does not run and removal succeeds. If a deletion fails midway,
    // earlier ones stay done, and a repeated call searches afresh for what remains.
    for (GList* at = found.items; at != nullptr; at = at->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &error))
            return fail(failed(take_text(error, "the keyring refused the deletion")));
    }
    return {};
}

}  // namespace quorvane::shell::secret_service
