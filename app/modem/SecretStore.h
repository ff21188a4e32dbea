// The desktop's secret store (the Secret Service on the session bus, through
// libsecret), for the passwords of SMS-centre accounts. A password is kept
// under the account's system id, host and port; nothing else is stored.
//
// Where no secret service is reachable (no session bus, as on a server or in
// a test run, or no keyring on it) the store is simply unavailable: lookups
// find nothing and nothing is stored. No call ever starts a bus or a keyring.
#pragma once

#include <QString>

#include <optional>

namespace varkul::modem {

// An SMS-centre account as the store keys it.
struct SmppAccount {
    QString systemId;
    QString host;
    int port = 0;

    // "SYSTEM_ID@HOST:PORT", for the password prompt.
    QString text() const { return QStringLiteral("%1@%2:%3").arg(systemId, host).arg(port); }
    bool operator==(const SmppAccount&) const = default;
};

// The account of an "smpp://" or "smpps://" parameter; nullopt for any other
// parameter and for a malformed one (*error says why, in English).
std::optional<SmppAccount> smppAccount(const QString& parameter, QString* error = nullptr);

class SecretStore {
public:
    // A secret service answers on the session bus (or can be started by it);
    // asked of each bus once a run.
    static bool available();
    // The stored password of the account; nullopt when there is none or no store.
    static std::optional<QString> lookup(const SmppAccount& account);
    // Keeps the password; false when there is no store or it refused.
    static bool store(const SmppAccount& account, const QString& password);
    // Removes the account's password (nothing happens without a store).
    static void clear(const SmppAccount& account);
};

}  // namespace varkul::modem
