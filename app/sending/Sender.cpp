#include "Sender.h"

#include "TKylixSMS.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace varkul::sending {

Sender::Sender(SenderProfile profile, QObject* parent) : QObject(parent), profile_(std::move(profile)) {}

Sender::~Sender() = default;

QString Sender::failureReason(const Outcome& r) const
{
    if (r.unanswered)
        return QStringLiteral("پاسخی نیامد ؛ شاید پیام ارسال شده باشد");
    if (r.lineDown)
        return QStringLiteral("اتصال برقرار نبود");
    if (r.silent)
        return isCentre() ? QStringLiteral("مرکز پیام در دسترس نبود") : QStringLiteral("مودم پاسخی نداد");
    // An SMS centre names its refusal by a status: that name goes along.
    static const QRegularExpression status(QStringLiteral("ESME_[A-Z0-9_]+ \\(0x[0-9a-f]+\\)|0x[0-9a-f]+$"));
    const QRegularExpressionMatch m = status.match(r.error);
    return m.hasMatch() ? QStringLiteral("پیام پذیرفته نشد : ") + m.captured(0) : QStringLiteral("پیام پذیرفته نشد");
}

// ---------------------------------------------------------------------------

ControlSender::ControlSender(TKylixSMS* control, bool centre, SenderProfile profile, std::shared_ptr<void> lease,
                             QObject* parent)
    : Sender(std::move(profile), parent), control_(control), centre_(centre), lease_(std::move(lease))
{
    if (!control)
        return;
    connect(control, &TKylixSMS::sendDone, this, [this](const TKylixSMS::SendOutcome& o) {
        if (!jobs_.remove(o.job))
            return;  // not one of this sender's (or ended already)
        Outcome out;
        out.job = o.job;
        out.result = o.result;
        out.references = o.references;
        out.messageIds = o.messageIds;
        out.error = o.error;
        out.unanswered = o.unanswered;
        out.silent = o.silent;
        out.lineDown = !control_ || !control_->IsConnected();
        out.interrupted = control_ && control_->quitting() && o.result <= 0;
        emit done(out);
    });
    connect(control, &QObject::destroyed, this, &ControlSender::controlGone);
}

ControlSender::~ControlSender() = default;

TKylixSMS* ControlSender::control() const
{
    return control_.data();
}

void ControlSender::controlGone()
{
    // Whatever was under way on it has no answer coming.
    const QSet<quint64> jobs = std::exchange(jobs_, {});
    for (const quint64 job : jobs) {
        Outcome out;
        out.job = job;
        out.lineDown = true;
        out.error = QStringLiteral("the modem control is gone");
        emit done(out);
    }
}

int ControlSender::window() const
{
    // A centre is handed twice its window: the client keeps the second half
    // waiting, so an answer is followed by the next submit at once rather
    // than after the answer has been recorded here.
    const int w = control_ ? std::max(1, control_->SendWindow()) : 1;
    return w == 1 ? 1 : 2 * w;
}

int ControlSender::stuckAfter() const
{
    const int w = control_ ? std::max(1, control_->SendWindow()) : 1;
    return w == 1 ? 1 : w + 1;
}

bool ControlSender::isConnected() const
{
    return control_ && control_->IsConnected();
}

int ControlSender::partsOf(const QString& text) const
{
    TKylixSMS scratch;
    const TKylixSMS& c = control_ ? *control_ : scratch;
    return c.GetSMSCodingInfo(text).section(QLatin1Char(','), 0, 0).toInt();
}

void ControlSender::configure(const MessageSettings& s)
{
    if (!control_)
        return;
    control_->setRequestDeliveryReport(s.requestReport ? 1 : 0);
    control_->setSendInterval(std::max(s.intervalSec, profile().intervalSec));
    control_->setSendRetryTimes(s.retryTimes);
    control_->setSendTimeout(s.timeoutSec);
    control_->setSMSValidity(s.validity);
}

quint64 ControlSender::start(const QString& number, const QString& text)
{
    if (!control_) {
        // Gone already: the message ends at once, as on a line that went down.
        const quint64 job = ++lostJobs_ | (quint64(1) << 63);
        QTimer::singleShot(0, this, [this, job] {
            Outcome out;
            out.job = job;
            out.lineDown = true;
            emit done(out);
        });
        return job;
    }
    const quint64 job = control_->startSendSMS(number, text);
    jobs_.insert(job);
    return job;
}

void ControlSender::abandon()
{
    if (control_)
        control_->markQuitting();
    jobs_.clear();
}

bool ControlSender::quitting() const
{
    return control_ && control_->quitting();
}

}  // namespace varkul::sending
