// libsecret pulls in GLib, whose structs have members named "signals": it comes before Qt's
// keyword macros.
#include <libsecret/secret.h>

#include "TavrelApp/platform/SecretStore.hpp"

#include <memory>

namespace corvane {

// The code is kept beside the finished sentence, so a caller can tell errors apart without parsing
// text. It is -1 when store failed and libsecret gave no error.
SecretStore::Refused::Refused(int code, const QString& message)
    : tavrel::Failure(QStringLiteral("The key couldn’t be saved in the system keyring (error %1: %2).")
                          .arg(code)
                          .arg(message)
                          .toStdString()),
      code_(code) {}

namespace {

// Our own schema; items are matched by their two attributes alone, so an item written under an
// older schema name is still found.
const SecretSchema* schema() {
    // One static instance serves the whole program, as libsecret takes the schema by pointer; the
    // null name ends the attribute list.
    static const SecretSchema value = {
        "com.quarnel.Tavrel.key",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// The two attributes in the form libsecret takes. The table keeps bare pointers into the byte
// arrays and frees neither keys nor values, so the arrays must outlive it: they are declared first
// and thus destroyed last, and must not be changed after the constructor.
struct Attributes {
    QByteArray service;
    QByteArray account;
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> table{
        g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref};

    Attributes(const QString& s, const QString& a) : service(s.toUtf8()), account(a.toUtf8()) {
        g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
        g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
    }
};

// Owns the error a GLib call may hand back and frees it at the end of the scope. The pointer
// starts null because GLib requires that of an error argument.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    QString message() const {
        return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    }
};

// A null list is GLib's empty list, so this also suits a search that failed.
void freeItems(GList* items) { g_list_free_full(items, g_object_unref); }

}  // namespace

// Takes the first item whose secret can be read. A locked match followed by a readable one still
// gives found; locked matches alone give unavailable; no match and no error leaves the default,
// absent.
SecretStore::Lookup SecretServiceStore::load(const QString& service, const QString& account) {
    Lookup result;
    Attributes attributes(service, account);
    ErrorHolder failure;
    // The search, unlike the simple look-up, tells a locked item from a missing one.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(nullptr, schema(), attributes.table.get(), flags, nullptr, &failure.error);
    if (failure.error) {
        freeItems(items);
        result.outcome = Lookup::Outcome::unavailable;
        result.reason = failure.message();
        return result;
    }
    bool locked = false;
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) {
            locked = true;  // listed but its secret could not be loaded
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result.outcome = Lookup::Outcome::found;
        // The bytes belong to the value, so they are copied before it is released. The explicit
        // length keeps zero bytes inside the secret.
        result.secret = tavrel::crypto::SecretBytes(std::string(bytes ? bytes : "", bytes ? length : 0));
        secret_value_unref(value);
        break;
    }
    freeItems(items);
    if (result.outcome != Lookup::Outcome::found && locked) {
        result.outcome = Lookup::Outcome::unavailable;
        result.reason = QStringLiteral("the keyring is locked");
    }
    return result;
}

void SecretServiceStore::store(const QString& service, const QString& account, const QString& label,
                               const tavrel::crypto::SecretBytes& secret) {
    // Earlier items for this pair go first, so that they do not stay beside the new one.
    remove(service, account);
    Attributes attributes(service, account);
    SecretValue* value = secret_value_new(secret.bytes().data(), static_cast<gssize>(secret.size()),
                                          "application/octet-stream");
    ErrorHolder failure;
    const QByteArray labelText = label.toUtf8();
    const gboolean stored = secret_password_storev_binary_sync(schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT,
                                                               labelText.constData(), value, nullptr, &failure.error);
    // Released ahead of the check, so the throw below does not leak the value.
    secret_value_unref(value);
    if (!stored || failure.error) throw Refused(failure.error ? failure.error->code : -1, failure.message());
}

// Clears the unlocked items matching the pair. The error is collected only to be freed, so the
// caller gets no sign of a failure.
void SecretServiceStore::remove(const QString& service, const QString& account) {
    Attributes attributes(service, account);
    ErrorHolder ignored;
    secret_password_clearv_sync(schema(), attributes.table.get(), nullptr, &ignored.error);
}

}  // namespace corvane
