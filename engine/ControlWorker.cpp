/*
 * Runs a modem or SMS-centre engine on the worker thread and turns what it reports into the
 * control's callbacks. connectDevice resolves the port, checks it and opens an engine; openEngine
 * then starts the poll timer and the engine's wake hook, both of which drive pollOnce. pollOnce
 * passes options to the engine, retries refused deletes and polls the device, which calls back
 * into smsReceived, deliveryReport, ussd and call. The counter m_connection ties each handed-out
 * callback to one connection, so a callback arriving after a reconnect does nothing.
 */
#include "ControlWorker.h"

#include "EngineFactory.h"
#include "PortResolver.h"
#include "smpp/SmppEngine.h"
#include "smpp/SmppParams.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace varkul::engine {

namespace {
constexpr int kPollMs = 40;
constexpr int kDeleteRetryMs = 1000;
constexpr int kDeleteTries = 10;
// One monotonic clock, started on first use, shared by the send pacing and the delete retry
// deadlines so their millisecond values compare.
QElapsedTimer& clock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}  // namespace

ControlWorker::ControlWorker(QObject* control) : m_control(control) {}

ControlWorker::~ControlWorker()
{
    disconnectDevice();
}

void ControlWorker::start()
{
    // The timer is only created here and only started by openEngine, so a worker that was never
    // started connects but is never polled by timer.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &ControlWorker::pollOnce);
}

bool ControlWorker::connectDevice(const QString& engineName, ConnectSettings settings, QString* reason)
{
    disconnectDevice();
    // SMS-centre parameters skip the mode, protocol and port checks below entirely.
    if (smpp::isSmppParameter(settings.parameter.trimmed()))
        return openEngine(createSmppEngine(settings.password), settings, reason);
    if (settings.mode == 2) {
        *reason = QStringLiteral("infrared connections are not available on this system (the modem library is built without them)");
        return false;
    }
    if (settings.mode < 1 || settings.mode > 4 || settings.protocol < 1 || settings.protocol > 3) {
        *reason = QStringLiteral("unknown connection mode %1 or protocol %2").arg(settings.mode).arg(settings.protocol);
        return false;
    }
    // The parameter's speed is kept only when a port resolves; e.g. "COM3, 115200" sets device to
    // the third serial device and speed to 115200.
    const ResolvedPort port = resolvePort(settings.parameter);
    if (port.device.isEmpty()) {
        *reason = QStringLiteral("no device for the port \"%1\"").arg(settings.parameter.trimmed());
        return false;
    }
    settings.device = port.device;
    settings.speed = port.speed;
    // A path that is not a terminal fails here with the reason already filled in, before any
    // engine is created.
    if (!isTerminalDevice(settings.device, reason))
        return false;
    return openEngine(createEngine(engineName, settings.protocol, reason, settings.device), settings, reason);
}

bool ControlWorker::openEngine(std::unique_ptr<ModemEngine> engine, const ConnectSettings& settings, QString* reason)
{
    // The counter moves even when the engine below fails to open, so closures from the previous
    // connection stay invalid.
    ++m_connection;
    m_engine = std::move(engine);
    if (!m_engine)
        return false;
    if (!m_engine->open(settings, reason)) {
        m_engine.reset();
        return false;
    }
    m_engine->setRejectIncomingCall(m_rejectCalls);
    m_engine->setAutoDeleteAllReport(m_autoDeleteReports);
    // Events the engine learns of on its own thread are polled at once (one
    // poll however many come meanwhile).
    QPointer<ControlWorker> self(this);
    // The shared flag coalesces wakes: the first sets it and queues one poll, later ones do
    // nothing until that poll clears it. It is cleared before polling, so an event arriving during
    // the poll queues another.
    m_engine->setWake([self, pending = m_wakePending] {
        if (!pending->exchange(true) && self)
            QMetaObject::invokeMethod(self.data(), [self, pending] {
                pending->store(false);
                if (self)
                    self->pollOnce();
            }, Qt::QueuedConnection);
    });
    // Pacing restarts with each connection: the first send after a connect does not wait.
    m_haveLastSend = false;
    if (m_pollTimer)
        m_pollTimer->start();
    return true;
}

void ControlWorker::disconnectDevice()
{
    ++m_connection;
    // Retries are dropped because their locations belong to the connection that is ending.
    m_deleteRetries.clear();  // raised again at the next connect
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_engine) {
        m_engine->close();
        m_engine.reset();
    }
}

void ControlWorker::syncOptions()
{
    if (m_engine) {
        m_engine->setRejectIncomingCall(m_rejectCalls);
        m_engine->setAutoDeleteAllReport(m_autoDeleteReports);
    }
}

void ControlWorker::waitInterval(int intervalSec)
{
    if (!m_haveLastSend || intervalSec <= 0)
        return;
    // E.g. a send ended at 10000 ms with intervalSec 3 gives 13000; each pass polls and sleeps at
    // most 40 ms and at least 1 ms, and the wait ends early if a poll closes the engine.
    const qint64 until = m_lastSendEndMs + qint64(intervalSec) * 1000;
    while (m_engine && clock().elapsed() < until) {
        pollOnce();
        QThread::msleep(std::min<qint64>(kPollMs, std::max<qint64>(1, until - clock().elapsed())));
    }
}

void ControlWorker::sendFinished()
{
    m_haveLastSend = true;
    m_lastSendEndMs = clock().elapsed();
}

void ControlWorker::checkLine()
{
    if (m_engine && !m_engine->isOpen()) {
        disconnectDevice();
        if (onLineLost)
            onLineLost();
        return;
    }
    // A poll may block for a while (libgammu reads for 50 ms): give the caller's
    // next request (the next message of a bulk send) time to arrive first.
    if (m_pollTimer && m_pollTimer->isActive())
        m_pollTimer->start();
}

void ControlWorker::pollOnce()
{
    if (!m_engine)
        return;
    syncOptions();
    if (!m_deleteRetries.isEmpty())
        retryDeletes();
    // retryDeletes may have been given an engine that is gone, so it is checked again; a failed
    // poll closes the line like checkLine does.
    if (m_engine && !m_engine->poll(*this)) {
        disconnectDevice();
        if (onLineLost)
            onLineLost();
    }
}

void ControlWorker::smsReceived(const StoredMessage& msg)
{
    // Without a receiver no taking function is built, so a kept message stays in the device and
    // nothing is answered.
    if (!onSms)
        return;
    std::function<void(bool)> taken;
    if (msg.answer) {
        taken = answerer(msg.answer);
    } else if (msg.kept) {
        QPointer<ControlWorker> self(this);
        const quint64 connection = m_connection;
        // The taking function may run on any thread, so the delete is queued to the worker; a
        // false answer does nothing and the message stays.
        taken = [self, msg, connection](bool took) {
            if (self && took)
                QMetaObject::invokeMethod(self.data(), [self, msg, connection] {
                    if (self)
                        self->deleteTaken(msg, connection);
                }, Qt::QueuedConnection);
        };
    }
    onSms(msg, taken);
}

std::function<void(bool)> ControlWorker::answerer(quint64 answer)
{
    QPointer<ControlWorker> self(this);
    const quint64 connection = m_connection;
    // The connection number is taken now, so an answer arriving after a reconnect is dropped in
    // the queued step.
    return [self, answer, connection](bool stored) {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, answer, connection, stored] {
                // After a reconnect the centre offers it again by itself.
                if (self && self->m_engine && connection == self->m_connection)
                    self->m_engine->answerDelivered(answer, stored);
            }, Qt::QueuedConnection);
    };
}

void ControlWorker::deleteTaken(const StoredMessage& msg, quint64 connection)
{
    // Only on the connection that read it: after a reconnect the location may hold another message.
    if (!m_engine || connection != m_connection)
        return;
    // A refused delete is queued for a first retry one second later, unless the device has closed,
    // which checkLine then reports.
    if (!m_engine->deleteReceived(msg) && m_engine->isOpen())
        m_deleteRetries.append({msg, 0, clock().elapsed() + kDeleteRetryMs});
    checkLine();
}

void ControlWorker::retryDeletes()
{
    // A taken message the device refused to delete is tried again, after 1, 2,
    // 4 ... seconds (at most a minute apart), so it does not fill the memory.
    // After kDeleteTries it waits for the next connect, which raises it again.
    const qint64 now = clock().elapsed();
    // The index advances only when an entry stays; a removed entry shifts the next one into place
    // i.
    for (qsizetype i = 0; i < m_deleteRetries.size() && m_engine;) {
        DeleteRetry& r = m_deleteRetries[i];
        if (r.dueMs > now) {
            ++i;
            continue;
        }
        if (m_engine->deleteReceived(r.msg) || ++r.tries >= kDeleteTries) {
            m_deleteRetries.remove(i);
            continue;
        }
        // Retry delays grow as 2, 4, 8, 16, 32 s, then 64 s is capped to 60 s; after the tenth
        // failed retry the entry is dropped.
        r.dueMs = now + std::min<qint64>(60000, qint64(kDeleteRetryMs) << r.tries);
        ++i;
    }
}

void ControlWorker::deliveryReport(const DeliveryReport& report)
{
    if (onReport)
        onReport(report, report.answer ? answerer(report.answer) : std::function<void(bool)>());
}

void ControlWorker::ussd(const QString& text)
{
    if (onUssd)
        onUssd(text);
}

void ControlWorker::call(const QString& number, int status)
{
    if (onCall)
        onCall(number, status);
}

}  // namespace varkul::engine
