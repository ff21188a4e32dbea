/*
 * Turns modem controls into ControlSender objects, each with a profile built from the control's
 * connection parameter. The label and SIM key come from the modem helpers, and the pacing comes
 * from the caller or the modem list. buildSender serves a single control, buildSenders walks a
 * ModemBank, and listedPacing reads the list file to find the pacing of one parameter.
 */
#include "SenderBuilder.h"

#include "ModemBank.h"
#include "ModemSession.h"
#include "TKylixSMS.h"
#include "TextFile.h"

namespace varkul::sending {

namespace {

std::shared_ptr<Sender> make(TKylixSMS& control, const QString& imsi, const SenderPacing& pacing,
                             std::shared_ptr<void> lease)
{
    const QString parameter = control.ConnectionParameter();
    SenderProfile p{modem::labelOf(parameter), modem::simKeyOf(imsi, parameter), pacing.intervalSec,
                    pacing.dailyLimit};
    return std::make_shared<ControlSender>(&control, modem::isSmppParameter(parameter), std::move(p),
                                           std::move(lease));
}

}  // namespace

std::shared_ptr<Sender> buildSender(TKylixSMS& control, const SenderPacing& pacing, std::shared_ptr<void> lease)
{
    // The IMSI is only asked of a connected control; otherwise an empty IMSI goes in and simKeyOf
    // decides the key from the parameter.
    return make(control, control.IsConnected() ? control.GetIMSI() : QString(), pacing, std::move(lease));
}

QList<std::shared_ptr<Sender>> buildSenders(modem::ModemBank& bank)
{
    QList<std::shared_ptr<Sender>> list;
    // The connection page's modem goes first, and only when its control exists and its session
    // reports connected; it holds the lease of index -1.
    if (TKylixSMS* first = bank.firstControl(); first && bank.firstSession() && bank.firstSession()->isConnected()) {
        const modem::BankModem m = bank.firstModem();
        list << make(*first, bank.firstImsi(), {m.intervalSec, m.dailyLimit}, bank.lease(-1));
    }
    // Then each list modem in the Connected state, in list order, with its own pacing and lease.
    for (int i = 0; i < bank.count(); ++i)
        if (bank.state(i) == modem::ModemBank::State::Connected)
            list << make(*bank.control(i), bank.imsi(i), {bank.modem(i).intervalSec, bank.modem(i).dailyLimit},
                         bank.lease(i));
    return list;
}

std::optional<SenderPacing> listedPacing(const QString& parameter)
{
    QString text;
    // A list file that cannot be read gives no pacing at all.
    if (TextFile::read(modem::ModemBank::listFile(), text) != TextFile::Status::Ok)
        return std::nullopt;
    modem::BankModem first;
    const QList<modem::BankModem> list = modem::parseModemList(text, nullptr, &first);
    const QString port = modem::portOf(parameter);
    for (const modem::BankModem& m : list)
        if (modem::portOf(m.parameter).compare(port, Qt::CaseInsensitive) == 0)
            return SenderPacing{m.intervalSec, m.dailyLimit};
    // A port that is not listed still matches when it is the connection page's saved parameter,
    // and then the first modem's line gives the pacing.
    const std::optional<QString> saved = modem::ModemSession::savedParameter();
    if (saved && modem::portOf(*saved).compare(port, Qt::CaseInsensitive) == 0)
        return SenderPacing{first.intervalSec, first.dailyLimit};
    return std::nullopt;
}

}  // namespace varkul::sending
