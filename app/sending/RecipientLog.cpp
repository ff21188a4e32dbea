/*
 * Records each send's recipients in the recipients table through store_.recipients(). begin opens
 * a send and keeps its id in send_; result adds one row per recipient; logged, unlogged or discard
 * each end the send and clear send_. When recording is off or startSend failed, send_ is empty and
 * every later call does nothing. Write failures are kept in error_ and logged as warnings, and
 * nothing is thrown.
 */
#include "RecipientLog.h"

#include "Recipients.h"
#include "Store.h"

#include <QDateTime>

namespace varkul::sending {

namespace {
// The sender never answered: the message may have gone out.
const QString kUnanswered = QStringLiteral("پاسخی نیامد ؛ شاید پیام ارسال شده باشد");
}

void RecipientLog::noteError()
{
    error_ = store_.recipients().lastError();
    qWarning("varkul: the recipients table: %s", qPrintable(error_));
}

const QString& RecipientLog::now()
{
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // The text is formatted only when the second changes, so 500 results within one second share a
    // single formatting.
    if (second != nowSecond_) {
        nowSecond_ = second;
        nowText_ = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return nowText_;
}

void RecipientLog::begin(const QString& logNum)
{
    // Each send starts with no error and no open send, even while recording is off.
    error_.clear();
    send_.reset();
    if (!recording_)
        return;
    send_ = store_.recipients().startSend(logNum, QDateTime::currentDateTime().toString(
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!send_)
        noteError();
}

void RecipientLog::result(const QString& number, const QString& name, const QString& family, const QString& sender,
                          Outcome outcome, const QStringList& references, int parts, const QString& reason)
{
    if (!send_)
        return;
    RecipientResult r;
    r.number = number;
    r.name = name;
    r.family = family;
    r.sender = sender;
    r.parts = parts;
    r.time = now();
    if (outcome == Outcome::Sent) {
        r.state = recipients::kSent;
        r.references = references;
    } else if (outcome == Outcome::Blocked) {
        r.state = recipients::kBlocked;
    } else if (outcome == Outcome::Unknown) {
        r.state = recipients::kUnknown;
        // An unknown outcome with no reason gets the standard "no answer" text.
        r.reason = reason.isEmpty() ? kUnanswered : reason;
    } else {
        r.state = recipients::kFailed;
        r.reason = reason;
    }
    store_.recipients().add(*send_, r);
}

void RecipientLog::lastStarted()
{
    if (send_)
        store_.recipients().foldLogSoon();
}

void RecipientLog::logged(qint64 logRowid)
{
    if (send_ && !store_.recipients().linkLogRow(*send_, logRowid))
        noteError();
    // send_ is cleared even when linking fails, so later results are not attached to this send.
    send_.reset();
}

void RecipientLog::unlogged()
{
    if (send_ && !store_.recipients().flush())
        noteError();
    send_.reset();
}

void RecipientLog::discard()
{
    if (send_ && !store_.recipients().dropSend(*send_))
        noteError();
    send_.reset();
}

}  // namespace varkul::sending
