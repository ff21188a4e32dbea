/*
 * Sends the block list's confirmation text back to each number that opted out, and reports whether
 * the send succeeded. watch records, per sender number, the modem control that last received a
 * message from it. confirm uses that control, falling back to the first control ever watched. Each
 * confirmation waits for the sendDone outcome carrying its own job id, then drops its connection
 * and emits replied. Controls should be watched before confirmations arrive, or there is no
 * control to reply through.
 */
#include "OptOutReplies.h"

#include "BlockList.h"
#include "Incoming.h"
#include "TKylixSMS.h"

#include <memory>

namespace varkul::incoming {

OptOutReplies::OptOutReplies(Incoming& incoming, const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder)
{
    connect(&incoming, &Incoming::optedOut, this, &OptOutReplies::confirm);
}

void OptOutReplies::watch(TKylixSMS* control)
{
    // Only the first control passed in is kept as the fallback; later calls never replace it.
    if (!m_first)
        m_first = control;
    connect(control, &TKylixSMS::OnNewSMSReceived, this,
            [this, control](int, int, const QString& number, const QString&, const QString&, const QString&, int,
                            int) { m_via.insert(number, control); });
}

void OptOutReplies::confirm(const QString& number)
{
    // Settings are read from the folder on every confirmation, so a changed confirm flag or text
    // applies to the next opt-out.
    const blocklist::Settings s = blocklist::settings(m_folder);
    if (!s.confirm)
        return;
    TKylixSMS* control = m_via.value(number);
    if (!control)
        control = m_first;
    if (!control)
        return;
    // Queued on the control's worker behind whatever it is sending; a send of
    // the pool under way ignores this job's end.
    const quint64 job = control->startSendSMS(number, s.confirmText);
    // The connection is held in a shared pointer captured by the lambda, so the handler can
    // disconnect itself once its own job finishes.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(control, &TKylixSMS::sendDone, this, [this, job, number, link](const TKylixSMS::SendOutcome& o) {
        // Outcomes of other jobs on the same control pass through untouched; a result above zero
        // counts as delivered.
        if (o.job != job)
            return;
        disconnect(*link);
        emit replied(number, o.result > 0);
    });
}

}  // namespace varkul::incoming
