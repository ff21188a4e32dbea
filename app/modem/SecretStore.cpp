// libsecret's headers come first: Qt's keyword macros (signals, slots) must
// not reach glib's declarations.
#include <libsecret/secret.h>

#include "SecretStore.h"

#include "smpp/SmppParams.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace varkul::modem {

namespace {

// The schema names the three attributes that key a password. lookup, store and clear all pass the
// same three, so a password is found only under the exact system id, host and port it was stored
// with.
const SecretSchema* schema()
{
    // This is a function-local static, built once and kept for the run, because every libsecret
    // call here gets its address. The entry with a null name ends the attribute list.
    static const SecretSchema s = {
        "org.varkul.SmppPassword",
        SECRET_SCHEMA_NONE,
        {
            {"system-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The session bus exists at all: its address is set, or its socket lies in
// the runtime folder. Without it, glib would try to start one.
bool sessionBusExists()
{
    // A set address counts as a bus even if nothing listens there; whether anything answers is
    // left to serviceOnBus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// org.freedesktop.secrets has an owner on the bus or the bus can start it.
bool serviceOnBus()
{
    GError* error = nullptr;
    // This is the session connection; it is released by g_object_unref before returning.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool found = false;
    // The bus daemon is asked whether the secrets name has an owner now, waiting at most 2000 ms.
    // A failed call leaves found false and falls through to the activatable check.
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        &error);
    if (owner) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        found = has;
        g_variant_unref(owner);
    }
    g_clear_error(&error);
    // A name with no owner still counts when the bus lists it as one it can start on demand; the
    // loop stops at the first match.
    if (!found) {
        GVariant* names = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (names) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &iter);
            // "&s" borrows each string from the variant, so name is valid only until names is
            // unreferenced.
            while (!found && g_variant_iter_next(iter, "&s", &name))
                found = g_strcmp0(name, "org.freedesktop.secrets") == 0;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return found;
}

}  // namespace

std::optional<SmppAccount> smppAccount(const QString& parameter, QString* error)
{
    const QString text = parameter.trimmed();
    // A parameter that is not SMPP returns nullopt and leaves *error untouched; only a malformed
    // SMPP parameter fills it.
    if (!engine::smpp::isSmppParameter(text))
        return std::nullopt;
    engine::smpp::SmppParams p;
    QString why;
    if (!engine::smpp::parseSmppParameter(text, &p, &why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return SmppAccount{p.systemId, p.host, int(p.port)};
}

bool SecretStore::available()
{
    // This check runs on every call, before the cache, so a run without a bus never touches D-Bus.
    if (!sessionBusExists())
        return false;
    // Asked once a run for each bus: a bus that does not answer costs its
    // timeout only once.
    static QHash<QString, bool> known;
    // The cache is keyed by the bus address variable, so a different address in the same run is
    // asked again.
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (const auto it = known.constFind(bus); it != known.constEnd())
        return *it;
    const bool found = serviceOnBus();
    known.insert(bus, found);
    return found;
}

std::optional<QString> SecretStore::lookup(const SmppAccount& account)
{
    if (!available())
        return std::nullopt;
    const QByteArray id = account.systemId.toUtf8(), host = account.host.toUtf8();
    GError* error = nullptr;
    // The trailing nullptr ends libsecret's attribute arguments; port is passed as an int to match
    // the INTEGER attribute.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "system-id", id.constData(), "host",
                                                host.constData(), "port", account.port, nullptr);
    // Errors are discarded, so a failed lookup reads the same as no stored password.
    g_clear_error(&error);
    if (!secret)
        return std::nullopt;
    const QString password = QString::fromUtf8(secret);
    secret_password_free(secret);
    // An empty stored password is treated as none, which makes the caller ask the operator.
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

bool SecretStore::store(const SmppAccount& account, const QString& password)
{
    // Empty passwords are never stored, which matches lookup ignoring them.
    if (password.isEmpty() || !available())
        return false;
    const QByteArray id = account.systemId.toUtf8(), host = account.host.toUtf8();
    QByteArray secret = password.toUtf8();
    const QByteArray label = QStringLiteral("Varkul SMPP %1").arg(account.text()).toUtf8();
    GError* error = nullptr;
    const gboolean done = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                     secret.constData(), nullptr, &error, "system-id",
                                                     id.constData(), "host", host.constData(), "port", account.port,
                                                     nullptr);
    // The UTF-8 copy of the password is zeroed once libsecret has taken it.
    secret.fill('\0');
    g_clear_error(&error);
    return done;
}

void SecretStore::clear(const SmppAccount& account)
{
    if (!available())
        return;
    const QByteArray id = account.systemId.toUtf8(), host = account.host.toUtf8();
    GError* error = nullptr;
    // The outcome is ignored: clearing an account with no stored password and a failed clear look
    // the same to the caller.
    secret_password_clear_sync(schema(), nullptr, &error, "system-id", id.constData(), "host", host.constData(),
                               "port", account.port, nullptr);
    g_clear_error(&error);
}

}  // namespace varkul::modem
