// The passwords of SMS-centre accounts for one run of the window: a password
// is taken from memory (asked earlier in this run), else from the desktop's
// secret store, else asked of the operator (who may keep it in the store).
// It stays in memory only; no side file and no log line ever holds it.
//
// No widgets: the pages give the question (a dialog) as `Ask`.
#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class TKylixSMS;

namespace varkul::modem {

// Persian texts of SMS-centre connections.
extern const QString kSmppLoginRefused;   // the centre refused the system id or password
extern const QString kSmppNoCentre;       // no bind with the centre (unreachable, silent)
extern const QString kSmppBadParameter;   // the parameter does not hold

// What the operator answered.
struct PasswordAnswer {
    QString password;
    bool keep = false;   // keep it in the desktop's secret store
};

// The modem control's reason after a connect whose bind the centre refused
// for its system id or password.
bool smppLoginRefused(const QString& lastError);

class SmppPasswords {
public:
    // Asks the operator for the account's password; canKeep: a secret store is
    // there to keep it. nullopt: the operator cancelled.
    using Ask = std::function<std::optional<PasswordAnswer>(const SmppAccount& account, bool canKeep)>;

    void setAsk(Ask ask) { ask_ = std::move(ask); }

    // The password for the account of an SMPP parameter: remembered in this
    // run, else stored, else asked (and then remembered, and kept in the
    // store when the operator said so). nullopt when there is no account in
    // the parameter or the operator cancelled.
    std::optional<QString> passwordFor(const QString& parameter);
    // Forgets the account's password here and in the store (a refused bind).
    void forget(const QString& parameter);

    // Gives control the password for parameter (passwordFor). False when the
    // operator cancelled or the parameter names no account.
    bool giveTo(TKylixSMS& control, const QString& parameter);
    // After control failed to connect to the centre of parameter: what to tell
    // the operator. A refused password is forgotten (here, in the store and in
    // the control), so the next connect asks again.
    QString connectFailed(TKylixSMS& control, const QString& parameter);

private:
    QHash<QString, QString> memory_;   // by SmppAccount::text()
    Ask ask_;
};

}  // namespace varkul::modem
