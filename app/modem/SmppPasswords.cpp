/*
 * Finds SMS-centre passwords and reacts to failed binds. passwordFor looks first in memory_, then
 * in the desktop secret store, then calls the ask_ callback, and it remembers each password it
 * finds. giveTo passes the result to the modem control. connectFailed reads the control's last
 * error, and when the error is a refusal it wipes the password from memory, from the store and
 * from the control, so the next giveTo asks again.
 */
#include "SmppPasswords.h"

#include "TKylixSMS.h"

namespace varkul::modem {

const QString kSmppLoginRefused = QStringLiteral("مرکز پیام شناسه یا رمز عبور را نپذیرفت");
const QString kSmppNoCentre = QStringLiteral("اتصال به مرکز پیام برقرار نگردید");
const QString kSmppBadParameter = QStringLiteral("نشانی مرکز پیام نادرست است (مثل smpp://ID@HOST:PORT)");

// This is a plain substring test on the error text, so the status name may appear anywhere in the
// message.
bool smppLoginRefused(const QString& lastError)
{
    // The client names the refusal by its status: ESME_RINVPASWD, ESME_RINVSYSID.
    return lastError.contains(QLatin1String("ESME_RINVPASWD")) || lastError.contains(QLatin1String("ESME_RINVSYSID"));
}

std::optional<QString> SmppPasswords::passwordFor(const QString& parameter)
{
    const std::optional<SmppAccount> account = smppAccount(parameter);
    if (!account)
        return std::nullopt;
    const QString key = account->text();
    if (const auto it = memory_.constFind(key); it != memory_.constEnd())
        return *it;
    // A password found in the store is copied into memory, so later connects in this run skip the
    // bus round trip.
    if (std::optional<QString> stored = SecretStore::lookup(*account)) {
        memory_.insert(key, *stored);
        return stored;
    }
    if (!ask_)
        return std::nullopt;
    // canKeep reflects whether a store answers at this moment; the dialog disables its checkbox
    // when it is false.
    std::optional<PasswordAnswer> answer = ask_(*account, SecretStore::available());
    if (!answer || answer->password.isEmpty())
        return std::nullopt;
    memory_.insert(key, answer->password);
    if (answer->keep)
        SecretStore::store(*account, answer->password);
    return answer->password;
}

void SmppPasswords::forget(const QString& parameter)
{
    const std::optional<SmppAccount> account = smppAccount(parameter);
    if (!account)
        return;
    if (auto it = memory_.find(account->text()); it != memory_.end()) {
        // The remembered text is overwritten before it is erased from the hash.
        it->fill(QLatin1Char('\0'));
        memory_.erase(it);
    }
    SecretStore::clear(*account);
}

bool SmppPasswords::giveTo(TKylixSMS& control, const QString& parameter)
{
    const std::optional<QString> password = passwordFor(parameter);
    if (!password)
        return false;
    control.setSmppPassword(*password);
    return true;
}

QString SmppPasswords::connectFailed(TKylixSMS& control, const QString& parameter)
{
    if (!smppLoginRefused(control.LastError()))
        return kSmppNoCentre;
    forget(parameter);
    // The control's copy is cleared as well, so a retry cannot reuse the refused password.
    control.setSmppPassword(QString());
    return kSmppLoginRefused;
}

}  // namespace varkul::modem
