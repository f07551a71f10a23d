// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "platform/KeyringSecretStore.h"

#include <memory>

namespace {

// The entry is static, so the pointer handed to libsecret stays valid for the whole process. The
// entry with a null name ends the attribute list.
const SecretSchema *schema()
{
    // Matching by attributes only, so that items written by other tools under the
    // same service and account are found too.
    static const SecretSchema value = {
        "studio.vantrel.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &value;
}

// Owns the GError of the latest libsecret call and frees it on every return path. It is passed by
// reference, because a copy would free the same error twice.
struct ErrorHolder
{
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError **out()
    {
        // GLib expects an empty error slot on entry, so what an earlier call left is dropped
        // first. After the call, a non-null error therefore belongs to that call alone.
        g_clear_error(&error);
        return &error;
    }
};

// The deleters below run only for non-null pointers, as unique_ptr skips them otherwise, so a
// failed call that returned null needs no check here.
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ListFree
{
    // Frees the list cells and also drops the reference held on each item. A null list is GLib's
    // empty list, which is why a null ItemListPtr means no match.
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ListFree>;

struct ValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

AttributesPtr attributes(const QString &service, const QString &account)
{
    // The table owns its keys and values and releases them with g_free, so even the literal names
    // have to be duplicated on the heap.
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    // The UTF-8 array is a temporary that dies with this statement, hence the copy. g_strdup stops
    // at the first NUL: "a", NUL, "b" would be stored as "a" and match another item, so callers
    // run usable() first.
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return AttributesPtr(table);
}

SecretStore::Status statusFor(const GError *error)
{
    // A call can fail without setting an error, and there is then nothing to classify.
    if (!error)
        return SecretStore::InternalError;
    // Error codes are numbered separately in each GLib domain, so the domain must match before the
    // code means anything.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return SecretStore::KeyringUnavailable;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return SecretStore::ItemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS:
            return SecretStore::DuplicateItem;
        default:
            return SecretStore::InternalError;
        }
    }
    // No session bus, no Secret Service on it, a dismissed unlock prompt, a
    // broken connection: the keyring cannot be reached.
    return SecretStore::KeyringUnavailable;
}

// A string attribute holding only NUL-free UTF-8; the Secret Service cannot store others.
bool usable(const QString &text)
{
    return !text.contains(QChar(u'\0'));
}

ServicePtr openService(ErrorHolder &error)
{
    // No transfer session up front: agreeing on its key costs the keyring and
    // this process ~10 ms at start-up, and searches that find nothing never
    // need one. libsecret opens the encrypted session itself before any secret
    // is loaded or stored.
    return ServicePtr(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
}

// Without SECRET_SEARCH_ALL libsecret returns at most the first match, which is enough for callers
// that ask for one item or whether one exists. Null comes back both for no match and for a
// failure, so callers look at the error before the list.
ItemListPtr search(SecretService *service, GHashTable *attrs, SecretSearchFlags flags, ErrorHolder &error)
{
    return ItemListPtr(secret_service_search_sync(service, schema(), attrs, flags, nullptr, error.out()));
}

// The unlocked item under service and account, with the connection it came from.
struct FoundItem
{
    ServicePtr service;
    ItemListPtr items;
    // Borrowed from the list in items, and valid only while that list lives.
    SecretItem *item = nullptr;
};

// Shared first half of find and update: connects, searches with unlocking requested, and leaves
// the connection, list and item in found. The item pointer is set only once a match exists, so
// callers use it on Success alone.
SecretStore::Status findUnlocked(const QString &service, const QString &account, SecretSearchFlags flags,
                                 FoundItem &found, ErrorHolder &error)
{
    found.service = openService(error);
    if (!found.service)
        return statusFor(error.error);
    const AttributesPtr attrs = attributes(service, account);
    found.items = search(found.service.get(), attrs.get(), SecretSearchFlags(flags | SECRET_SEARCH_UNLOCK), error);
    if (error.error)
        return statusFor(error.error);
    if (!found.items)
        return SecretStore::ItemNotFound;
    found.item = static_cast<SecretItem *>(found.items->data);
    // A search still succeeds and returns the item when unlocking was refused, so the lock state
    // has to be asked for separately.
    if (secret_item_get_locked(found.item))
        return SecretStore::KeyringUnavailable;
    return SecretStore::Success;
}

ValuePtr secretValue(const QByteArray &data)
{
    // The length is passed explicitly, so data with NUL bytes inside is stored whole. The value
    // keeps its own copy of the bytes.
    return ValuePtr(secret_value_new(data.constData(), data.size(), "text/plain"));
}

} // namespace

// Asks the search to load the secret along with the item, and loads it separately if that did not
// happen. The caller's data is written only at the end, so a failure leaves it as it was.
SecretStore::Status KeyringSecretStore::find(const QString &service, const QString &account, QByteArray *data)
{
    if (!usable(service) || !usable(account))
        return ParameterError;
    std::lock_guard guard(m_mutex);
    ErrorHolder error;
    FoundItem found;
    if (const Status status = findUnlocked(service, account, SECRET_SEARCH_LOAD_SECRETS, found, error); status != Success)
        return status;
    SecretItem *item = found.item;
    // Returns a new reference, or null while the secret is not loaded.
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        if (!secret_item_load_secret_sync(item, nullptr, error.out()))
            return statusFor(error.error);
        value.reset(secret_item_get_secret(item));
        if (!value)
            return InternalError;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    // The bytes belong to value, which is released on return, so they are copied out. A null data
    // turns the call into a test that the item can be read.
    if (data)
        *data = QByteArray(bytes, qsizetype(length));
    return Success;
}

SecretStore::Status KeyringSecretStore::add(const QString &service, const QString &account,
                                            const QString &label, const QByteArray &data)
{
    if (!usable(service) || !usable(account) || !usable(label))
        return ParameterError;
    std::lock_guard guard(m_mutex);
    ErrorHolder error;
    const ServicePtr secretService = openService(error);
    if (!secretService)
        return statusFor(error.error);
    const AttributesPtr attrs = attributes(service, account);
    // Storing replaces an item with the same attributes; an add must not.
    const ItemListPtr existing = search(secretService.get(), attrs.get(), SECRET_SEARCH_NONE, error);
    // An error also yields a null list, and reading that as "no such item" would let the store
    // below go ahead.
    if (error.error)
        return statusFor(error.error);
    if (existing)
        return DuplicateItem;
    const ValuePtr value = secretValue(data);
    if (!secret_service_store_sync(secretService.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                   label.toUtf8().constData(), value.get(), nullptr, error.out()))
        return statusFor(error.error);
    return Success;
}

// Finds and unlocks the item, rules out a collision, then writes only the members that are set.
// With no member set, it merely reports whether the item can be reached.
SecretStore::Status KeyringSecretStore::update(const QString &service, const QString &account,
                                               const Changes &changes)
{
    if (!usable(service) || !usable(account) || (changes.service && !usable(*changes.service))
        || (changes.label && !usable(*changes.label)))
        return ParameterError;
    std::lock_guard guard(m_mutex);
    ErrorHolder error;
    FoundItem found;
    if (const Status status = findUnlocked(service, account, SECRET_SEARCH_NONE, found, error); status != Success)
        return status;
    SecretItem *item = found.item;

    AttributesPtr renamed;
    // The same service name is no rename: searching for it would find the item itself and report a
    // duplicate.
    if (changes.service && *changes.service != service) {
        renamed = attributes(*changes.service, account);
        const ItemListPtr clash = search(found.service.get(), renamed.get(), SECRET_SEARCH_NONE, error);
        if (error.error)
            return statusFor(error.error);
        // Checked before the first write, so a collision leaves data and label untouched.
        if (clash)
            return DuplicateItem;
    }
    // Data, attributes and label are stored by separate calls in this order. The first failure
    // ends the update, with the earlier steps already stored.
    if (changes.data) {
        const ValuePtr value = secretValue(*changes.data);
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out()))
            return statusFor(error.error);
    }
    if (renamed && !secret_item_set_attributes_sync(item, schema(), renamed.get(), nullptr, error.out()))
        return statusFor(error.error);
    if (changes.label && !secret_item_set_label_sync(item, changes.label->toUtf8().constData(), nullptr, error.out()))
        return statusFor(error.error);
    return Success;
}

SecretStore::Status KeyringSecretStore::remove(const QString &service, const QString &account)
{
    if (!usable(service) || !usable(account))
        return ParameterError;
    std::lock_guard guard(m_mutex);
    ErrorHolder error;
    const ServicePtr secretService = openService(error);
    if (!secretService)
        return statusFor(error.error);
    const AttributesPtr attrs = attributes(service, account);
    if (secret_service_clear_sync(secretService.get(), schema(), attrs.get(), nullptr, error.out()))
        return Success;
    // The clear call returns false without an error when nothing matched.
    return error.error ? statusFor(error.error) : ItemNotFound;
}

// Searches without unlocking, so the user is not prompted; locked items match as well. An empty
// result means none only when the search itself succeeded, so failures give no answer instead of
// false.
std::optional<bool> KeyringSecretStore::hasItems(const QString &service)
{
    if (!usable(service))
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    ErrorHolder error;
    const ServicePtr secretService = openService(error);
    if (!secretService)
        return std::nullopt;
    // Built here instead of through attributes(), which would add an account and narrow the match
    // to it.
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    const AttributesPtr attrs(table);
    const ItemListPtr items = search(secretService.get(), attrs.get(), SECRET_SEARCH_NONE, error);
    if (error.error)
        return std::nullopt;
    return items != nullptr;
}
