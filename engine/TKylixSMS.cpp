/*
 * A control object on the user-interface thread that hands every device operation to a
 * ControlWorker living on its own QThread. Blocking operations go through call, which posts a job
 * to the worker and spins a local event loop in waitFor until the result is queued back; the
 * non-blocking readIMSI and startSendSMS use post or queueSend directly. Worker callbacks for
 * messages, reports, USSD, calls and line loss are re-posted to this object's thread and emitted
 * as signals. The worker decides whether it may delete a received message from the shared
 * m_takesMessages flag and from the taken callback, which the receivers and keepReceivedInModem
 * settle.
 */
#include "TKylixSMS.h"

#include "ControlWorker.h"
#include "SmsCoding.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <algorithm>
#include <cstdlib>
#include <QThread>
#include <memory>

using varkul::engine::ControlWorker;
using varkul::engine::DeliveryReport;
using varkul::engine::StoredMessage;

namespace {
// Texts stored in LastError by fail() when an operation is refused before reaching the device.
const QString kNotConnected = QStringLiteral("not connected");
const QString kReadRefused = QStringLiteral("the device refused to list its stored messages");
const QString kQuitting = QStringLiteral("the application is quitting");
}  // namespace

TKylixSMS::TKylixSMS(QObject* parent) : QObject(parent)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("modem"));
    m_worker = new ControlWorker(this);
    m_worker->moveToThread(m_thread);
    QPointer<TKylixSMS> self(this);
    // Events: raised on the worker thread, delivered on this control's thread.
    m_worker->onSms = [this](const StoredMessage& m, std::function<void(bool)> taken) {
        QMetaObject::invokeMethod(this, [this, m, taken] {
            const bool received = isSignalConnected(QMetaMethod::fromSignal(&TKylixSMS::OnNewSMSReceived));
            // A handler may run a nested event loop that raises the next message:
            // each raise has its own keep flag.
            const bool outerKeep = m_keepReceived;
            m_keepReceived = false;
            emit OnNewSMSReceived(m.folder, m.location, m.number, m.text, m.time, m.concatInfo, m.coding, m.status);
            const bool keep = m_keepReceived;
            m_keepReceived = outerKeep;
            // The handlers have returned and took the message: it may leave the
            // device (a centre is answered); else it stays (is offered again).
            if (taken)
                taken(received && !keep);
        }, Qt::QueuedConnection);
    };
    // The worker reads this flag on its own thread; capturing the shared pointer rather than this
    // keeps that read independent of the control's own members.
    m_worker->takesMessagesNow = [flag = m_takesMessages] { return flag->load(); };
    // The previous report's id and answer are saved and restored so a nested raise (from a
    // handler's event loop) cannot clobber the outer one; a handler that calls deferReportAnswer()
    // empties m_reportAnswer, which skips the automatic answer below.
    m_worker->onReport = [this](const DeliveryReport& r, std::function<void(bool)> answer) {
        QMetaObject::invokeMethod(this, [this, r, answer] {
            const QString outer = m_reportMessageId;
            std::function<void(bool)> outerAnswer = std::move(m_reportAnswer);
            m_reportMessageId = r.messageId;
            m_reportAnswer = answer;
            emit OnNewDeliveryReport(r.folder, r.location, r.number, r.time, r.reference, r.status);
            // No handler stores it later: answered now that they have returned.
            if (m_reportAnswer)
                m_reportAnswer(true);
            m_reportMessageId = outer;
            m_reportAnswer = std::move(outerAnswer);
        }, Qt::QueuedConnection);
    };
    m_worker->onUssd = [this](const QString& t) {
        QMetaObject::invokeMethod(this, [this, t] { emit OnNewUSSD(t); }, Qt::QueuedConnection);
    };
    m_worker->onCall = [this](const QString& n, int s) {
        QMetaObject::invokeMethod(this, [this, n, s] { emit OnNewCall(n, s); }, Qt::QueuedConnection);
    };
    // ConnectionLost is emitted only on a transition from connected, so a loss reported after
    // Disconnect or a second loss raises nothing.
    m_worker->onLineLost = [this] {
        QMetaObject::invokeMethod(this, [this] {
            const bool was = m_connected;
            m_connected = false;
            m_lastError = QStringLiteral("the device stopped answering; the connection was closed");
            if (was)
                emit ConnectionLost();
        }, Qt::QueuedConnection);
    };
    // The worker's start runs on the worker thread once it is running, and the worker is deleted
    // there after the thread's event loop ends.
    connect(m_thread, &QThread::started, m_worker, &ControlWorker::start);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

// The blocking queued call waits until the worker has closed the device; it would deadlock if the
// destructor ran on the worker thread itself.
TKylixSMS::~TKylixSMS()
{
    // The worker closes the device on its own thread, then the thread ends.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->disconnectDevice(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void TKylixSMS::connectNotify(const QMetaMethod& signal)
{
    // Connecting is safe to record at once; only disconnecting needs the deferred recheck below.
    if (signal == QMetaMethod::fromSignal(&TKylixSMS::OnNewSMSReceived))
        m_takesMessages->store(true);
}

// An invalid signal means a disconnect of every signal, which may include OnNewSMSReceived.
void TKylixSMS::disconnectNotify(const QMetaMethod& signal)
{
    // Qt may call this with its connection lock held, so asking isSignalConnected()
    // here would deadlock: the flag is brought up to date right after. Meanwhile a
    // message raised without a receiver is not taken and stays in the device.
    if (!signal.isValid() || signal == QMetaMethod::fromSignal(&TKylixSMS::OnNewSMSReceived))
        QMetaObject::invokeMethod(this, [this] {
            m_takesMessages->store(isSignalConnected(QMetaMethod::fromSignal(&TKylixSMS::OnNewSMSReceived)));
        }, Qt::QueuedConnection);
}

// On the worker, options are synced before the job and the line is checked after it, for every
// posted job; done always runs later on this control's thread, never inside post.
template <typename R>
void TKylixSMS::post(std::function<R(ControlWorker&)> job, std::function<void(R)> done)
{
    QPointer<TKylixSMS> self(this);
    QMetaObject::invokeMethod(m_worker, [job, done, self, w = m_worker] {
        w->syncOptions();
        R r = job(*w);
        w->checkLine();
        QMetaObject::invokeMethod(self.data(), [done, r] { done(r); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

template <typename R>
R TKylixSMS::call(R failure, std::function<R(ControlWorker&)> job)
{
    return waitFor<R>(failure, [this, job](std::function<void(R)> done) { post<R>(job, std::move(done)); });
}

// State is shared so that a result arriving after waitFor has returned finds loop cleared and does
// not touch the dead event loop.
template <typename R>
R TKylixSMS::waitFor(R failure, std::function<void(std::function<void(R)>)> start)
{
    // Once the application is quitting no local event loop runs any more
    // (QEventLoop::exec returns at once): fail without asking the device.
    if (m_quitting || QCoreApplication::closingDown()) {
        fail(kQuitting);
        return failure;
    }
    struct State {
        R result;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto st = std::make_shared<State>();
    st->result = failure;
    QEventLoop loop;
    st->loop = &loop;
    start([st](R r) {
        st->result = r;
        st->done = true;
        if (st->loop)
            st->loop->quit();
    });
    // Runs window events and this control's events while the device works.
    // The loop ends early only when the application quits: the call then
    // ends with its failure result, and the device work finishes on the
    // worker thread (the destructor waits for it).
    if (!st->done)
        loop.exec();
    st->loop = nullptr;
    // The loop ended without a result only because the application is quitting; m_quitting makes
    // every later operation fail at once.
    if (!st->done) {
        m_quitting = true;
        fail(kQuitting);
        return failure;
    }
    return st->result;
}

// ---- connection ------------------------------------------------------------

int TKylixSMS::Connect()
{
    // Settings are copied on this thread and captured by value, so the worker reads a snapshot
    // unaffected by later property changes; reason is shared so the worker can write the failure
    // text back.
    varkul::engine::ConnectSettings s;
    s.mode = m_mode;
    s.protocol = m_protocol;
    s.parameter = m_parameter;
    s.pin = m_pin;
    s.log = m_needLog != 0;
    s.password = m_smppPassword;
    s.referenceFile = m_referenceFile;
    auto reason = std::make_shared<QString>();
    const QString engineName = m_engineName;
    // > 0: connected, with the engine's send window.
    // > 0: connected: the engine's send window, negative when the engine paces itself.
    const int r = call<int>(0, [s, reason, engineName](ControlWorker& w) {
        if (!w.connectDevice(engineName, s, reason.get()))
            return 0;
        // The window is at least 1, so r is never 0 on success: a modem with window 1 paced by
        // interval gives 1, an SMS centre with window 10 that paces itself gives -10 (window 10,
        // own pace).
        const int window = std::max(1, w.engine()->sendWindow());
        return w.engine()->pacedByInterval() ? window : -window;
    });
    m_connected = r != 0;
    m_sendWindow = m_connected ? std::abs(r) : 1;
    m_ownPace = r < 0;
    m_lastError = m_connected ? QString() : *reason;
    return m_connected ? 1 : 0;
}

// Local state is reset and 1 returned whatever the worker reports, so Disconnect never fails.
int TKylixSMS::Disconnect()
{
    // What the device sent before the disconnect (a USSD answer, a report that
    // came since the last poll) is raised first, and delivered while this call
    // waits: nothing that arrived in time is dropped with the line.
    call<int>(0, [](ControlWorker& w) {
        w.pollOnce();
        w.disconnectDevice();
        return 1;
    });
    m_connected = false;
    m_ownPace = false;
    m_lastError.clear();
    return 1;
}

void TKylixSMS::setRejectIncomingCall(int v)
{
    // Stored as 0 or 1 and passed to the worker at once, connected or not.
    m_rejectCalls = v ? 1 : 0;
    m_worker->setRejectIncomingCall(m_rejectCalls);
}

void TKylixSMS::setAutoDeleteAllReport(int v)
{
    m_autoDeleteReports = v ? 1 : 0;
    m_worker->setAutoDeleteAllReport(m_autoDeleteReports);
}

// ---- device information ------------------------------------------------------


#define VARKUL_TEXT_OP(Name, method)                                                   \
    QString TKylixSMS::Name()                                                          \
    {                                                                                  \
        if (!m_connected) {                                                            \
            fail(kNotConnected);                                                       \
            return {};                                                                 \
        }                                                                              \
        return call<QString>({}, [](ControlWorker& w) {                                \
            return w.engine() ? w.engine()->method() : QString();                      \
        });                                                                            \
    }

// Even when not connected, done is queued rather than called directly, so it always runs after
// readIMSI has returned.
void TKylixSMS::readIMSI(std::function<void(const QString&)> done)
{
    if (!m_connected) {
        QMetaObject::invokeMethod(this, [done] { done(QString()); }, Qt::QueuedConnection);
        return;
    }
    post<QString>([](ControlWorker& w) { return w.engine() ? w.engine()->imsi() : QString(); },
                  [done](const QString& imsi) { done(imsi); });
}

// Each expansion is a blocking getter that fails with "not connected" without asking the device,
// and otherwise returns the engine's text or an empty text when there is no engine.
VARKUL_TEXT_OP(GetManufacturer, manufacturer)
VARKUL_TEXT_OP(GetModel, model)
VARKUL_TEXT_OP(RawFirmware, firmware)
VARKUL_TEXT_OP(GetIMEI, imei)
VARKUL_TEXT_OP(GetIMSI, imsi)
VARKUL_TEXT_OP(GetHardware, hardware)
VARKUL_TEXT_OP(GetDeviceTime, deviceTime)
VARKUL_TEXT_OP(GetSMSC, smsc)
VARKUL_TEXT_OP(GetNetworkInfo, networkInfo)
#undef VARKUL_TEXT_OP

QString TKylixSMS::GetFirmware()
{
    // Many modems put a "Revision:" label before the value itself.
    QString v = RawFirmware();
    // "Revision:" is 9 characters long: "Revision: 1.2" becomes "1.2".
    if (v.startsWith(QLatin1String("Revision:"), Qt::CaseInsensitive))
        v = v.mid(9).trimmed();
    return v;
}

int TKylixSMS::GetBatteryLevel()
{
    // A gauge value: 0 when the device gives none (most modems have no battery).
    if (!m_connected)
        return 0;
    // The failure value -1 (no engine) is clamped to 0, and anything above 100 to 100; being not
    // connected gives 0 without setting LastError.
    const int level = call<int>(-1, [](ControlWorker& w) { return w.engine() ? w.engine()->batteryLevel() : -1; });
    return std::clamp(level, 0, 100);
}

int TKylixSMS::GetReceptionLevel()
{
    if (!m_connected)
        return -1;
    // Not clamped: -1 stays negative, so callers can tell "no usable device" from a zero signal.
    return call<int>(-1, [](ControlWorker& w) { return w.engine() ? w.engine()->receptionLevel() : -1; });
}

int TKylixSMS::SetDeviceTime(const QString& text)
{
    if (!m_connected) {
        fail(kNotConnected);
        return 0;
    }
    return call<int>(0, [text](ControlWorker& w) { return w.engine() && w.engine()->setDeviceTime(text) ? 1 : 0; });
}

int TKylixSMS::SetSMSC(const QString& number)
{
    if (!m_connected) {
        fail(kNotConnected);
        return 0;
    }
    return call<int>(0, [number](ControlWorker& w) { return w.engine() && w.engine()->setSmsc(number) ? 1 : 0; });
}

// ---- messages ------------------------------------------------------------------

void TKylixSMS::queueSend(const QString& number, const QString& text, std::function<void(const SendOutcome&)> done)
{
    // Options are snapshotted here; a timeout of 0 or less becomes 1 second and negative retries
    // become 0. Each send gets the next job number.
    varkul::engine::SendSettings s;
    s.concatenated = m_concat;
    s.flash = m_flash;
    s.deliveryReport = m_report;
    s.validity = m_validity;
    s.timeoutSec = m_timeout > 0 ? m_timeout : 1;
    s.retries = m_retries > 0 ? m_retries : 0;
    const int interval = m_interval;
    const quint64 job = ++m_sendJob;
    QPointer<TKylixSMS> self(this);
    // finish drops the outcome when the control is gone, and otherwise sets the last-send flags
    // through sendResult before done sees them.
    auto finish = [self, done, job](const varkul::engine::SendOutcome& raw) {
        if (!self)
            return;
        SendOutcome o = self->sendResult(raw);
        o.job = job;
        done(o);
    };
    // Windowed or self-pacing engines start the send and return, so SendInterval is never waited
    // for here; back reroutes the engine's completion, which may arrive from another thread, to
    // this control's thread.
    if (m_sendWindow > 1 || m_ownPace) {
        // An SMS centre keeps several sends under way: the worker starts this
        // one and goes on; its end comes from the engine's own thread.
        QMetaObject::invokeMethod(m_worker, [w = m_worker, number, text, s, self, finish] {
            w->syncOptions();
            auto back = [self, finish](const varkul::engine::SendOutcome& o) {
                if (QObject* control = self.data())
                    QMetaObject::invokeMethod(control, [finish, o] { finish(o); }, Qt::QueuedConnection);
            };
            if (!w->engine()) {
                back(varkul::engine::SendOutcome{});
                return;
            }
            w->engine()->beginSend(number, text, s, back);
            w->checkLine();
        }, Qt::QueuedConnection);
        return;
    }
    // The serial path waits the interval, then sends all parts in one job, so sends on one control
    // run strictly one after another.
    post<varkul::engine::SendOutcome>([number, text, s, interval](ControlWorker& w) {
        w.waitInterval(interval);
        varkul::engine::SendOutcome o;
        if (!w.engine())
            return o;
        o.result = w.engine()->sendSms(number, text, s);
        o.references = w.engine()->lastSendReferences();
        w.sendFinished();
        return o;
    }, finish);
}

TKylixSMS::SendOutcome TKylixSMS::sendResult(const varkul::engine::SendOutcome& raw)
{
    const int r = raw.result;
    SendOutcome o;
    // The unanswered case is checked first, so it gets its own message even though its result is
    // not positive.
    o.unanswered = m_sendUnanswered = r == varkul::engine::kSendUnanswered;
    o.silent = m_sendSilent = r == varkul::engine::kSendNoAnswer;
    const QString detail = raw.reason.isEmpty() ? QString() : QStringLiteral(": ") + raw.reason;
    if (m_sendUnanswered)
        fail(QStringLiteral("the modem did not answer; the message may have been sent") + detail);
    else if (r <= 0)
        fail(QStringLiteral("the modem did not accept the message") + detail);
    else
        m_lastError.clear();
    // Any non-positive result is reported as 0, and references and ids are kept only for a
    // success.
    o.result = r > 0 ? r : 0;
    if (r > 0) {
        o.references = raw.references;
        o.messageIds = raw.messageIds;
    }
    m_sendReferences = o.references;
    o.error = m_lastError;
    return o;
}

int TKylixSMS::SendSMS(const QString& number, const QString& text)
{
    // Flags are reset before the connection check, so a refused send does not leave the previous
    // send's flags behind.
    m_sendUnanswered = m_sendSilent = false;
    m_sendReferences.clear();
    if (!m_connected) {
        fail(kNotConnected);
        return 0;
    }
    return waitFor<int>(0, [this, number, text](std::function<void(int)> done) {
        queueSend(number, text, [done](const SendOutcome& o) { done(o.result); });
    });
}

quint64 TKylixSMS::startSendSMS(const QString& number, const QString& text)
{
    m_sendUnanswered = m_sendSilent = false;
    m_sendReferences.clear();
    QPointer<TKylixSMS> self(this);
    // self is checked again between the two signals because a sendDone handler may delete the
    // control.
    auto finished = [self](const SendOutcome& o) {
        if (!self)
            return;
        emit self->sendDone(o);
        if (self)
            emit self->sendFinished(o.result);
    };
    // A send that cannot start still completes through the queued signals, after the caller has
    // received its job number.
    if (!m_connected || m_quitting || QCoreApplication::closingDown()) {
        fail(m_connected ? kQuitting : kNotConnected);
        SendOutcome o;
        o.job = ++m_sendJob;
        o.error = m_lastError;
        QMetaObject::invokeMethod(this, [finished, o] { finished(o); }, Qt::QueuedConnection);
        return o.job;
    }
    queueSend(number, text, finished);
    // queueSend incremented m_sendJob, so this is the job number it assigned to this send.
    return m_sendJob;
}

std::function<void(bool)> TKylixSMS::deferReportAnswer()
{
    // Taking the answer empties m_reportAnswer, which stops the automatic answer after the
    // handlers return; outside a report, or on a second call, a no-op function is returned.
    std::function<void(bool)> answer = std::move(m_reportAnswer);
    m_reportAnswer = nullptr;
    if (!answer)
        return [](bool) {};
    return answer;
}

QString TKylixSMS::GetSMSCodingInfo(const QString& text) const
{
    return varkul::engine::smsCodingInfoText(text, m_concat != 0);
}

int TKylixSMS::ReadSMS(int first)
{
    // Only the first call asks the device; later calls walk the cached list. A first call while
    // not connected returns 0, not -1.
    if (first) {
        m_stored.clear();
        m_readPos = 0;
        if (!m_connected) {
            fail(kNotConnected);
            return 0;
        }
        struct Read {
            QList<StoredMessage> messages;
            bool ok = false;
        };
        const Read read = call<Read>({}, [](ControlWorker& w) {
            Read r;
            if (w.engine())
                r.messages = w.engine()->readStored(r.ok);
            return r;
        });
        // ok stays false when there is no engine, so that case also reports a refusal.
        if (!read.ok) {
            // The device refused the listing: an error, not an empty memory.
            fail(kReadRefused);
            return -1;
        }
        m_stored = read.messages;
    }
    if (m_readPos >= m_stored.size())
        return 0;
    const StoredMessage& m = m_stored.at(m_readPos++);
    m_lastFolder = m.folder;
    m_lastLocation = m.location;
    m_lastStatus = m.status;
    m_lastCoding = m.coding;
    m_lastTime = m.time;
    m_lastNumber = m.number;
    m_lastConcat = m.concatInfo;
    m_lastText = m.text;
    return 1;
}

QString TKylixSMS::GetFolderName(int folder)
{
    // Not connected gives an empty text without setting LastError.
    if (!m_connected)
        return {};
    return call<QString>({}, [folder](ControlWorker& w) { return w.engine() ? w.engine()->folderName(folder) : QString(); });
}

// ---- calls and USSD ----------------------------------------------------------------

int TKylixSMS::Dial(const QString& numberOrCode)
{
    if (!m_connected) {
        fail(kNotConnected);
        return 0;
    }
    return call<int>(0, [numberOrCode](ControlWorker& w) { return w.engine() && w.engine()->dial(numberOrCode) ? 1 : 0; });
}

int TKylixSMS::EndCall()
{
    if (!m_connected) {
        fail(kNotConnected);
        return 0;
    }
    return call<int>(0, [](ControlWorker& w) { return w.engine() && w.engine()->endCall() ? 1 : 0; });
}

int TKylixSMS::EndUSSD()
{
    // Not connected gives 0 without setting LastError; with an engine the result is 1 whatever
    // endUssd did.
    if (!m_connected)
        return 0;
    return call<int>(0, [](ControlWorker& w) {
        if (!w.engine())
            return 0;
        w.engine()->endUssd();
        return 1;
    });
}
