/*
 * Keeps an SMPP link to a message centre over TCP or TLS. It binds as a transceiver and falls back
 * to separate transmitter and receiver sessions when the centre refuses that bind. submit cuts a
 * text into parts and queues them. pump sends parts within the window and a learned pace. Answers
 * arrive through onRead and handlePdu to onSubmitAnswer, and each message ends in finish with one
 * submitFinished. Throttle answers send a part again after a growing pause. A periodic tick
 * handles connect, answer and enquire_link timeouts, and lineLost drops both sessions and
 * reconnects with backoff. m_generation rises with every drop, so stale reads and deliver tokens
 * can be recognised.
 */
#include "SmppClient.h"

#include "SmsCoding.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace varkul::engine::smpp {

namespace {
// Stored in Session::role. roleName and bindCommand map it, and their default branches stand for
// Receiver.
enum Role { Transceiver, Transmitter, Receiver };

// Submits that went out while a read's answers were taken apart leave after this many answers.
constexpr int kAnswersPerFlush = 12;

const char* roleName(int role)
{
    switch (role) {
    case Transceiver: return "transceiver";
    case Transmitter: return "transmitter";
    default: return "receiver";
    }
}

quint32 bindCommand(int role)
{
    switch (role) {
    case Transceiver: return kBindTransceiver;
    case Transmitter: return kBindTransmitter;
    default: return kBindReceiver;
    }
}
}  // namespace

// One connection and its bind state. Bytes not yet framed wait in `in`, and the sequences match
// answers to this session's bind, unbind and enquire_link.
struct SmppClient::Session {
    int role = Transceiver;
    QTcpSocket* socket = nullptr;
    QByteArray in;
    bool bound = false;
    quint32 bindSequence = 0;
    quint32 unbindSequence = 0;
    quint32 enquireSequence = 0;
    qint64 enquireSentAt = -1;   // outstanding enquire_link, -1 none
    // Time of the bind or of the last enquire_link sent; tick spaces the keep-alives from it.
    qint64 lastEnquire = 0;
    // tick fails a session that is still unbound connectTimeoutMs after this.
    qint64 startedAt = 0;

    // Signals are cut before abort, so the abort does not reach lineLost for a session already
    // being dropped. deleteLater is used because this can run inside one of the socket's own
    // signals.
    ~Session()
    {
        if (socket) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            socket->deleteLater();
        }
    }
};

SmppClient::SmppClient(const SmppParams& params, const QString& password, QObject* parent)
    : QObject(parent), m_params(params), m_password(password)
{
    // Registered so these types can travel through queued signal connections.
    qRegisterMetaType<SmppSubmitResult>();
    qRegisterMetaType<SmppReceipt>();
    qRegisterMetaType<StoredMessage>();
    m_clock.start();
    // The window is at least 1, so pump can always send something.
    m_window = qMax(1, params.window);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &SmppClient::tick);
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &SmppClient::connectSessions);
    m_pumpTimer = new QTimer(this);
    m_pumpTimer->setSingleShot(true);
    // Precise timing keeps the spacing of a pace close to the milliseconds asked for.
    m_pumpTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pumpTimer, &QTimer::timeout, this, &SmppClient::pump);
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &SmppClient::finishClose);
}

SmppClient::~SmppClient()
{
    m_tx.reset();
    m_rx.reset();
    // Overwrites this object's copy of the password before it is freed.
    m_password.fill(QLatin1Char('\0'));
}

QString SmppClient::bindMode() const
{
    if (m_state != Bound)
        return QString();
    // m_split stays set after a centre refused bind_transceiver, for every later connection of
    // this client.
    return m_split ? QStringLiteral("transmitter+receiver") : QStringLiteral("transceiver");
}

void SmppClient::log(const QString& line)
{
    emit logLine(line);
}

void SmppClient::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(int(s));
}

quint32 SmppClient::nextSequence()
{
    // Wraps from 0x7FFFFFFF back to 1, never 0: 0x7FFFFFFF gives 1.
    m_sequence = m_sequence >= 0x7FFFFFFFu ? 1 : m_sequence + 1;
    return m_sequence;
}

void SmppClient::open()
{
    // Calling it while connecting or bound does nothing.
    if (m_state == Connecting || m_state == Bound)
        return;
    m_backoffMs = 0;
    // tick ends queued messages by how long the client has been without a bound link, counted from
    // here.
    m_unboundSince = now();
    // The tick never runs faster than every 5 ms.
    m_tick->start(qMax(5, m_timing.tickMs));
    connectSessions();
}

void SmppClient::connectSessions()
{
    // Dropping raises m_generation first, so anything still holding the old sessions sees they are
    // gone.
    dropSessions();
    setState(Connecting);
    m_centreSystemId.clear();
    if (m_split) {
        m_tx.reset(startSession(Transmitter));
        m_rx.reset(startSession(Receiver));
    } else {
        m_tx.reset(startSession(Transceiver));
    }
}

SmppClient::Session* SmppClient::startSession(int role)
{
    // The new session is owned by m_tx or m_rx once returned. The lambdas below capture it and
    // stay safe only because its destructor disconnects them.
    auto* s = new Session;
    s->role = role;
    s->startedAt = now();
    log(QStringLiteral("connecting to %1:%2%3 as %4 (system id %5)")
            .arg(m_params.host)
            .arg(m_params.port)
            .arg(m_params.tls ? QStringLiteral(" over TLS") : QString())
            .arg(QLatin1String(roleName(role)), m_params.systemId));
    if (m_params.tls) {
        auto* ssl = new QSslSocket(this);
        s->socket = ssl;
        // The bind goes only after the TLS handshake, never in clear text.
        connect(ssl, &QSslSocket::encrypted, this, [this, s] { sendBind(s); });
        // The errors are only logged. Nothing here ignores them, so the socket drops the
        // connection, and that reaches lineLost through errorOccurred.
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            QStringList texts;
            for (const QSslError& e : errors)
                texts << e.errorString();
            log(QStringLiteral("TLS: %1").arg(texts.join(QStringLiteral("; "))));
        });
        if (!m_params.caFile.isEmpty()) {
            // The gateway's own certificate (or authority) is trusted beside the
            // system's; every other check of the certificate stays.
            const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_params.caFile);
            // An unreadable file is logged, but the connection still goes ahead with the system's
            // authorities.
            if (certificates.isEmpty())
                log(QStringLiteral("TLS: no certificate could be read from %1").arg(m_params.caFile));
            QSslConfiguration config = ssl->sslConfiguration();
            config.addCaCertificates(certificates);
            ssl->setSslConfiguration(config);
        }
        ssl->connectToHostEncrypted(m_params.host, m_params.port);
    } else {
        s->socket = new QTcpSocket(this);
        connect(s->socket, &QTcpSocket::connected, this, [this, s] { sendBind(s); });
        s->socket->connectToHost(m_params.host, m_params.port);
    }
    // Turns off Nagle's delay, so small PDUs such as single submits leave at once.
    s->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(s->socket, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
    // lineLost drops this session, and its destructor cuts these signals, so a second signal from
    // the same socket no longer arrives.
    connect(s->socket, &QTcpSocket::disconnected, this, [this, s] {
        lineLost(QStringLiteral("the centre closed the %1 connection").arg(QLatin1String(roleName(s->role))));
    });
    connect(s->socket, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError) {
        lineLost(QStringLiteral("%1 connection: %2").arg(QLatin1String(roleName(s->role)), s->socket->errorString()));
    });
    return s;
}

void SmppClient::sendBind(Session* s)
{
    // Recorded so handlePdu accepts only the answer to this bind.
    s->bindSequence = nextSequence();
    write(s, packBind(bindCommand(s->role), s->bindSequence, m_params, m_password));
}

void SmppClient::write(Session* s, const QByteArray& pdu)
{
    if (s && s->socket && !pdu.isEmpty())
        s->socket->write(pdu);
}

void SmppClient::onRead(Session* s)
{
    // Bytes gather in `in`, and takePdu walks them with pos. The used bytes are removed once at
    // the end, not after every PDU.
    s->in.append(s->socket->readAll());
    qsizetype pos = 0;
    QByteArray pdu;
    QString error;
    int answers = 0;
    for (;;) {
        const Framing f = takePdu(s->in, &pos, &pdu, &error);
        // A partial PDU stays in `in` for the next readyRead.
        if (f == Framing::NeedMore)
            break;
        // A stream whose framing breaks cannot be resynchronised. lineLost destroys s, so the
        // function returns without touching s->in.
        if (f == Framing::Broken) {
            lineLost(QStringLiteral("refused %1").arg(error));
            tellFinished();
            return;
        }
        // Submit answers free places first: the next submits go out before
        // the ends of the answered ones are told. Anything else waits until
        // those are told, so it is seen in the order it came.
        const bool answer = readHeader(pdu.constData()).commandId == kSubmitSmResp;
        // Results held from earlier answers are told before any other PDU is handled, which keeps
        // events in the order they arrived.
        if (!answer)
            tellFinished();
        // While set, finish queues results in m_finished instead of emitting them.
        m_holdFinished = answer;
        // Compared after handlePdu: a change means the sessions were dropped and s no longer
        // exists.
        const quint64 generation = m_generation;
        handlePdu(s, pdu);
        // The first answer's submit, and then every few answers what went out
        // meanwhile, leave at once: the centre starts on them while the rest
        // of the read is taken apart.
        if (answer && (++answers == 1 || answers % kAnswersPerFlush == 0) && m_tx && m_tx->socket)
            m_tx->socket->flush();
        if (generation != m_generation) {
            tellFinished();
            return;  // the session is gone
        }
    }
    // Only the consumed bytes go, so a trailing partial PDU stays.
    s->in.remove(0, pos);
    tellFinished();
}

void SmppClient::tellFinished()
{
    m_holdFinished = false;
    if (m_finished.empty())
        return;
    // The submits pump wrote go out before listeners run.
    if (m_tx && m_tx->socket)
        m_tx->socket->flush();
    std::vector<SmppSubmitResult> done;
    // Swapped out, so anything a listener causes lands in a fresh vector and not in the one being
    // walked.
    done.swap(m_finished);
    for (const SmppSubmitResult& r : done)
        emit submitFinished(r);
}

void SmppClient::handlePdu(Session* s, const QByteArray& pdu)
{
    const PduHeader h = readHeader(pdu.constData());
    switch (h.commandId) {
    case kBindTransceiverResp:
    case kBindTransmitterResp:
    case kBindReceiverResp:
        // A bind answer whose sequence does not match is only logged.
        if (h.sequence != s->bindSequence) {
            log(QStringLiteral("ignored a bind answer with sequence %1").arg(h.sequence));
            return;
        }
        onBindAnswer(s, h.commandId, h.status, pdu);
        return;
    case kGenericNack:
        // A generic_nack to an unbound session's bind counts as a bind answer, so onBindAnswer's
        // fallback to split sessions can apply.
        if (!s->bound && h.sequence == s->bindSequence) {
            onBindAnswer(s, h.commandId, h.status, pdu);
            return;
        }
        if (m_inFlight.contains(h.sequence)) {
            // A nack with status 0 is taken as kStatusInvalidCommandId, so it counts as a refusal,
            // never as taken.
            onSubmitAnswer(h.sequence, h.status ? h.status : kStatusInvalidCommandId, pdu);
        } else {
            log(QStringLiteral("generic_nack %1 for sequence %2").arg(statusText(h.status)).arg(h.sequence));
        }
        return;
    case kSubmitSmResp:
        onSubmitAnswer(h.sequence, h.status, pdu);
        return;
    case kEnquireLink:
        // The centre's keep-alive is answered with its own sequence.
        write(s, packHeaderOnly(kEnquireLinkResp, kStatusOk, h.sequence));
        return;
    case kEnquireLinkResp:
        if (h.sequence == s->enquireSequence) {
            s->enquireSentAt = -1;
            // A centre that answers again after it let a submit go unanswered
            // gets what waits (checked with each enquire_link).
            if (m_silentSince >= 0 && s == m_tx.get()) {
                m_silentSince = -1;
                pump();
            }
        }
        return;
    case kDeliverSm:
        onDeliver(s, h.sequence, pdu);
        return;
    case kUnbind:
        write(s, packHeaderOnly(kUnbindResp, kStatusOk, h.sequence));
        // Flushed because finishClose or lineLost drops the session next, and its destructor
        // aborts the socket.
        s->socket->flush();
        if (m_state == Closing) {
            finishClose();
        } else {
            lineLost(QStringLiteral("the centre unbound the %1 session").arg(QLatin1String(roleName(s->role))));
        }
        return;
    case kUnbindResp:
        if (m_state == Closing) {
            // Each session is marked unbound by its own answer, and the close finishes once no
            // session is bound.
            s->bound = false;
            if ((!m_tx || !m_tx->bound) && (!m_rx || !m_rx->bound)) {
                finishClose();
                return;
            }
        }
        return;
    default:
        // Command ids with the top bit set are answers: unknown ones are only logged, and unknown
        // requests get a generic_nack.
        if (h.commandId & 0x80000000u) {
            log(QStringLiteral("ignored an answer 0x%1").arg(h.commandId, 8, 16, QLatin1Char('0')));
        } else {
            log(QStringLiteral("answered an unknown command 0x%1 with generic_nack").arg(h.commandId, 8, 16, QLatin1Char('0')));
            write(s, packHeaderOnly(kGenericNack, kStatusInvalidCommandId, h.sequence));
        }
        return;
    }
}

void SmppClient::onBindAnswer(Session* s, quint32 commandId, quint32 status, const QByteArray& pdu)
{
    if (status == kStatusOk && commandId != kGenericNack) {
        QString systemId, error;
        if (!unpackBindResp(pdu, &systemId, &error)) {
            lineLost(error);
            return;
        }
        s->bound = true;
        s->lastEnquire = now();
        if (m_centreSystemId.isEmpty())
            m_centreSystemId = systemId;
        // With split sessions, the client is bound only once both the transmitter and the receiver
        // are.
        if (!m_tx || !m_tx->bound || (m_rx && !m_rx->bound))
            return;
        // A new connection starts over: backoff, window, pace, throttle counts and silence all
        // reset.
        m_backoffMs = 0;
        m_window = qMax(1, m_params.window);
        m_rate = 0;
        m_rateRaised = false;
        m_lastTakenAt = -1;
        m_periodStart = -1;
        m_periodTaken = m_periodThrottled = 0;
        m_throttleStreak = 0;
        m_lastThrottleAt = -1;
        m_pausedUntil = 0;
        m_silentSince = -1;
        setState(Bound);
        log(QStringLiteral("bound as %1 to %2:%3 (centre %4)")
                .arg(bindMode(), m_params.host)
                .arg(m_params.port)
                .arg(m_centreSystemId));
        emit bound(bindMode());
        // Sends what was queued while connecting.
        pump();
        return;
    }
    // A transceiver bind refused as an unknown command sets m_split and reconnects with two
    // sessions.
    if (s->role == Transceiver && (commandId == kGenericNack || status == kStatusInvalidCommandId)) {
        log(QStringLiteral("the centre refuses bind_transceiver (%1); binding as transmitter and receiver")
                .arg(statusText(status)));
        m_split = true;
        connectSessions();
        return;
    }
    const QString reason = QStringLiteral("the centre refused bind_%1: %2")
                               .arg(QLatin1String(roleName(s->role)), statusText(status));
    // A wrong password or system id is final. There is no reconnect, the tick stops, and every
    // queued message ends NotSent before bindFailed.
    if (status == kStatusInvalidPassword || status == kStatusInvalidSystemId) {
        log(reason);
        dropSessions();
        m_tick->stop();
        setState(Closed);
        for (auto it = m_messages.begin(); it != m_messages.end();) {
            // The iterator moves on before finish erases the entry.
            const quint64 key = (it++)->first;
            finish(key, SmppSubmitResult::NotSent, 0, reason);
        }
        emit bindFailed(reason);
        return;
    }
    lineLost(reason);
}

void SmppClient::onDeliver(Session* s, quint32 sequence, const QByteArray& pdu)
{
    Delivered d;
    QString error;
    bool fieldsHold = false;
    // When fieldsHold is false the PDU itself is broken and the line is dropped. Otherwise it is
    // well-formed but unusable, and is refused with a permanent error.
    if (!unpackDeliver(pdu, &d, &error, &fieldsHold)) {
        if (!fieldsHold) {
            lineLost(QStringLiteral("refused a deliver_sm: %1").arg(error));
            return;
        }
        // Sound but unusable: refused for good, so the centre does not offer it again.
        log(QStringLiteral("refused a deliver_sm: %1").arg(error));
        write(s, packDeliverResp(sequence, kStatusPermanentAppError));
        return;
    }
    // Answered once the application has stored it (answer()): a centre that
    // got its deliver_sm_resp never offers it again.
    const quint64 token = (quint64(m_generation & 0x7FFFFFFFu) << 33) | (quint64(s == m_rx.get()) << 32) | sequence;
    if (d.isReceipt) {
        log(QStringLiteral("receipt for %1: %2").arg(d.receipt.messageId, d.receipt.state));
        emit receiptReceived(d.receipt, token);
    } else {
        emit messageReceived(d.message, token);
    }
}

void SmppClient::answer(quint64 token, bool stored)
{
    // A token from an earlier connection is ignored.
    if (((token >> 33) & 0x7FFFFFFFu) != (m_generation & 0x7FFFFFFFu))
        return;  // that connection is gone: the centre offers it again on the next
    // Bit 32 clear means the transmitter or transceiver session.
    Session* s = (token >> 32) & 1 ? m_rx.get() : m_tx.get();
    if (s && s->bound)
        write(s, packDeliverResp(quint32(token & 0xFFFFFFFFu), stored ? kStatusOk : kStatusTemporaryAppError));
}

void SmppClient::submit(quint64 tag, const QString& number, const QString& text, const SendSettings& settings)
{
    Message m;
    m.tag = tag;
    m.number = number;
    m.queuedAt = now();
    // A response timeout in m_timing wins; otherwise the send settings give it, at least 1 s, so
    // timeoutSec 0 gives 1000 ms.
    m.timeoutMs = m_timing.responseTimeoutMs > 0 ? m_timing.responseTimeoutMs : qint64(qMax(1, settings.timeoutSec)) * 1000;
    // The concatenation reference cycles through 8 bits: after 255 it becomes 0.
    m_reference = (m_reference + 1) & 0xFF;
    m.parts = submitParts(text, settings, m_reference);
    // An empty list means the text needs more than kMaxSmsParts parts.
    if (m.parts.isEmpty()) {
        SmppSubmitResult r;
        r.tag = tag;
        r.number = number;
        r.outcome = SmppSubmitResult::Failed;
        r.reason = QStringLiteral("the text needs more than %1 parts").arg(kMaxSmsParts);
        emit submitFinished(r);
        return;
    }
    // A closed client ends the message at once. While connecting, it is queued, and tick ends it
    // if no bind comes in time.
    if (m_state == Closed || m_state == Closing) {
        SmppSubmitResult r;
        r.tag = tag;
        r.number = number;
        r.outcome = SmppSubmitResult::NotSent;
        r.reason = QStringLiteral("the SMPP connection is closed");
        emit submitFinished(r);
        return;
    }
    m.ids.resize(m.parts.size());
    const quint64 key = m_nextKey++;
    // The queue holds one (key, part index) pair per part, in order.
    for (int i = 0; i < m.parts.size(); ++i)
        m_queue.emplace_back(key, i);
    m_messages.emplace(key, std::move(m));
    pump();
}

void SmppClient::schedulePump(qint64 delayMs)
{
    // The timer is restarted only when idle or set later than needed, so the earliest wanted time
    // wins. It is never set below 1 ms.
    if (!m_pumpTimer->isActive() || m_pumpTimer->remainingTime() > delayMs)
        m_pumpTimer->start(int(qMax<qint64>(1, delayMs)));
}

double SmppClient::spacingMs() const
{
    // 0 means no pace: tps 50 gives 20 ms between submits.
    return m_params.tps > 0 ? 1000.0 / double(m_params.tps) : 0.0;
}

int SmppClient::atCentre() const
{
    // The pace as parts under way at the centre: a part goes as soon as an
    // answer frees its place, so a centre that holds few at a time is never
    // left waiting for the next.
    if (m_rate <= 0 || m_rttMs <= 0)
        return m_window;
    // A rate of 100 a second and a round trip of 80 ms give 8 places, bounded by 1 and the window.
    return qBound(1, qRound(m_rate * m_rttMs / 1000.0), m_window);
}

void SmppClient::pump()
{
    if (m_state != Bound || !m_tx || !m_tx->bound)
        return;
    const qint64 t = now();
    if (m_silentSince >= 0)
        return;  // nothing more goes to a centre that stopped answering, until it answers
    if (t < m_pausedUntil) {
        schedulePump(m_pausedUntil - t);
        return;
    }
    const double spacing = spacingMs();
    for (;;) {
        // A throttled part goes again once its pause is over, before the
        // queue. Under a pace it holds its place while it waits, so the
        // instant answer to a throttle does not let the next one go at once.
        std::pair<quint64, int> next;
        const int places = atCentre();
        // No part goes while as many are unanswered as the places allow.
        if (m_inFlight.size() >= places)
            break;
        // Retries waiting for their pause count with the parts in flight, so under a pace a
        // throttled part keeps its place.
        const qsizetype held = m_inFlight.size() + qsizetype(m_retry.size());
        const bool retry = !m_retry.empty() && m_retry.front().due <= t;
        if (retry)
            next = {m_retry.front().key, m_retry.front().part};
        else if (!m_queue.empty() && (m_rate <= 0 ? m_inFlight.size() < m_window : held < places))
            next = m_queue.front();
        else
            break;
        // Nothing has been popped yet, so the chosen part stays at the front until the timer
        // fires.
        if (spacing > 0 && double(t) < m_nextSendAt) {
            schedulePump(qint64(std::ceil(m_nextSendAt - double(t))));
            break;
        }
        if (retry)
            m_retry.pop_front();
        else
            m_queue.pop_front();
        const auto [key, part] = next;
        auto it = m_messages.find(key);
        // A part whose message has already ended is skipped.
        if (it == m_messages.end())
            continue;
        Message& m = it->second;
        const quint32 seq = nextSequence();
        const QByteArray pdu = packSubmit(seq, m_params, m.number, m.parts[part]);
        if (pdu.isEmpty()) {
            // A message with parts already out ends Unanswered, because the centre may have some
            // of them; otherwise it ends NotSent.
            finish(key, m.sent ? SmppSubmitResult::Unanswered : SmppSubmitResult::NotSent, 0,
                   QStringLiteral("a part could not be packed as submit_sm"));
            continue;
        }
        write(m_tx.get(), pdu);
        // The send time is kept for the round-trip estimate, and the deadline for tick.
        m_inFlight.insert(seq, InFlight{key, part, t + m.timeoutMs, t});
        // sent counts the parts up to the highest one sent; finish and tick use it to tell partly
        // sent messages.
        m.sent = qMax(m.sent, part + 1);
        // Even spacing: a late timer lets at most one more go at once, never a burst.
        if (spacing > 0)
            m_nextSendAt = qMax(m_nextSendAt, double(t) - spacing) + spacing;
    }
    if (!m_retry.empty())
        schedulePump(qMax<qint64>(1, m_retry.front().due - t));
}

void SmppClient::countAnswer(bool throttled, qint64 t)
{
    if (m_periodStart < 0)
        m_periodStart = t;
    ++(throttled ? m_periodThrottled : m_periodTaken);
    const qint64 span = t - m_periodStart;
    const int answers = m_periodTaken + m_periodThrottled;
    // A period lasts at least max(50 ms, two round trips) and 10 answers before the pace is
    // judged.
    if (span < qMax<qint64>(50, qint64(2 * m_rttMs)) || answers < 10)
        return;
    const double taken = m_periodTaken * 1000.0 / double(span);
    const double went = answers * 1000.0 / double(span);
    // More than a fifth refused: 3 throttles in 10 answers gives 15 > 10.
    const bool refused = m_periodThrottled * 5 > answers;
    if (m_rate <= 0) {
        if (refused) {
            // The centre turns away more than a fifth: a pace, from the rate submits went at.
            m_rate = qMax(1.0, went);
            m_rateRaised = true;
        }
    } else if (m_rateRaised && m_periodThrottled > 0 && taken < m_lastTaken * 1.1) {
        // More pace brought no more taken: the centre's own rate, a little over it.
        m_rate = qMax(1.0, taken * 1.15);
        m_rateRaised = false;
    } else {
        // Otherwise the pace rises by a quarter. Once it exceeds what the window passes, the pace
        // is dropped: window 10, round trip 100 ms and rate 120 give 12 > 10, so the rate becomes
        // 0.
        m_rate *= 1.25;
        m_rateRaised = true;
        // A pace above what the window lets through holds nothing back.
        if (m_rttMs > 0 && m_rate * m_rttMs / 1000.0 > double(m_window)) {
            m_rate = 0;
            m_rateRaised = false;
        }
    }
    m_lastTaken = taken;
    m_periodStart = t;
    m_periodTaken = m_periodThrottled = 0;
}

void SmppClient::onSubmitAnswer(quint32 sequence, quint32 status, const QByteArray& pdu)
{
    const auto found = m_inFlight.find(sequence);
    if (found == m_inFlight.end()) {
        log(QStringLiteral("ignored a late or unknown submit answer, sequence %1").arg(sequence));
        return;
    }
    const InFlight f = found.value();
    m_inFlight.erase(found);
    // Any answer to a submit ends the silence that tick set.
    m_silentSince = -1;  // it answers again
    auto it = m_messages.find(f.key);
    // The message may already have ended through another part; then the answer only frees its
    // place.
    if (it == m_messages.end())
        return;
    Message& m = it->second;
    const qint64 t = now();

    if (isThrottling(status)) {
        // Not taken: the part goes again after a short pause. A part the
        // centre kept refusing for its whole timeout fails with the status.
        if (m.throttledSince < 0)
            m.throttledSince = t;
        // throttledSince is per message and cleared on its next accepted part, so only continuous
        // refusal past the timeout fails it.
        if (t - m.throttledSince > m.timeoutMs) {
            finish(f.key, SmppSubmitResult::Failed, status,
                   QStringLiteral("the centre kept answering %1").arg(statusText(status)));
            pump();
            return;
        }
        // Parts already under way when a throttle came tell nothing new.
        const bool again = f.sentAt > m_lastThrottleAt;
        if (again) {
            m_lastThrottleAt = t;
            ++m_throttleStreak;
        }
        countAnswer(true, t);
        // Only while the centre takes nothing (every answer for two round
        // trips a throttle) does the pause grow and everything wait.
        const bool takingNothing = m_lastTakenAt < 0 || t - m_lastTakenAt > qMax<qint64>(50, qint64(2 * m_rttMs));
        // The pause doubles for each throttle in the streak after the first, at most 32 times.
        // throttlePauseMs 100 with a streak of 4 gives 800 ms.
        const qint64 pause =
            qint64(m_timing.throttlePauseMs) << (takingNothing ? qMin(qMax(0, m_throttleStreak - 1), 5) : 0);
        // From the second throttle while nothing is taken, every send waits; otherwise only this
        // part does.
        if (takingNothing && m_throttleStreak >= 2)
            m_pausedUntil = t + pause;
        m_retry.push_back(Retry{f.key, f.part, t + pause});
        // A stable sort keeps retries with the same due time in the order they came.
        std::stable_sort(m_retry.begin(), m_retry.end(), [](const Retry& a, const Retry& b) { return a.due < b.due; });
        // Logged for the first throttle and every 50th one in a streak.
        if (again && (m_throttleStreak == 1 || m_throttleStreak % 50 == 0))
            log(QStringLiteral("the centre answered %1%2")
                    .arg(statusText(status), m_rate > 0 ? QStringLiteral("; pace %1 a second").arg(qRound(m_rate)) : QString()));
        pump();
        return;
    }
    if (status != kStatusOk) {
        log(QStringLiteral("the centre refused a message to %1: %2").arg(m.number, statusText(status)));
        finish(f.key, SmppSubmitResult::Failed, status,
               QStringLiteral("the centre refused the message: %1").arg(statusText(status)));
        pump();
        return;
    }
    QString id, error;
    if (!unpackSubmitResp(pdu, &id, &error)) {
        // Its answer came but cannot be read: the centre may have taken it.
        // It ends unanswered with the rest under way on this connection.
        const QString reason = QStringLiteral("refused %1").arg(error);
        // The message ends first, and lineLost then ends the other parts in flight on this
        // connection.
        finish(f.key, SmppSubmitResult::Unanswered, 0,
               QStringLiteral("the line dropped before the centre answered (%1)").arg(reason));
        lineLost(reason);
        return;
    }
    m_throttleStreak = 0;
    m_lastTakenAt = t;
    m.throttledSince = -1;
    const double rtt = double(t - f.sentAt);
    // The round trip is smoothed as seven eighths of the old value plus one eighth of the new: 80
    // ms and a new 160 ms give 90 ms.
    m_rttMs = m_rttMs > 0 ? 0.875 * m_rttMs + 0.125 * rtt : qMax(1.0, rtt);
    countAnswer(false, t);
    m.ids[f.part] = id;
    // A message is Accepted only when every part was taken; ids then hold each part's message id.
    if (++m.answered == m.parts.size())
        finish(f.key, SmppSubmitResult::Accepted, 0, QString());
    pump();
}

void SmppClient::finish(quint64 key, SmppSubmitResult::Outcome outcome, quint32 status, const QString& reason)
{
    auto it = m_messages.find(key);
    if (it == m_messages.end())
        return;
    SmppSubmitResult r;
    r.tag = it->second.tag;
    r.number = it->second.number;
    r.outcome = outcome;
    r.status = status;
    r.reason = reason;
    if (outcome == SmppSubmitResult::Accepted)
        r.messageIds = it->second.ids;
    // When a message ends before all its parts were answered, its queued, retrying and in-flight
    // parts are removed so none go out or count against the window.
    const bool partsLeft = it->second.answered < it->second.parts.size();
    m_messages.erase(it);
    if (partsLeft && outcome != SmppSubmitResult::Accepted) {
        for (auto q = m_queue.begin(); q != m_queue.end();)
            q = q->first == key ? m_queue.erase(q) : std::next(q);
        std::erase_if(m_retry, [key](const Retry& r) { return r.key == key; });
        for (auto f = m_inFlight.begin(); f != m_inFlight.end();)
            f = f.value().key == key ? m_inFlight.erase(f) : std::next(f);
    }
    // Held while onRead is taking a read apart; tellFinished emits it later.
    if (m_holdFinished)
        m_finished.push_back(std::move(r));
    else
        emit submitFinished(r);
}

void SmppClient::dropSessions()
{
    // The new generation invalidates deliver tokens and tells onRead its session is gone.
    ++m_generation;
    m_tx.reset();
    m_rx.reset();
}

void SmppClient::lineLost(const QString& reason)
{
    // Any loss during a close just completes the close.
    if (m_state == Closing) {
        finishClose();
        return;
    }
    if (m_state != Connecting && m_state != Bound)
        return;
    log(QStringLiteral("line lost: %1").arg(reason));
    dropSessions();
    // Restarted only when a bound link is lost, so failed reconnects keep counting from the first
    // loss.
    if (m_state == Bound)
        m_unboundSince = now();
    setState(Connecting);
    // What went out and got no answer may have reached the centre: it is not sent again here.
    std::vector<quint64> keys;
    for (const InFlight& f : std::as_const(m_inFlight))
        keys.push_back(f.key);
    for (quint64 key : keys)
        finish(key, SmppSubmitResult::Unanswered, 0,
               QStringLiteral("the line dropped before the centre answered (%1)").arg(reason));
    m_inFlight.clear();
    scheduleReconnect();
}

void SmppClient::scheduleReconnect()
{
    // Starts at reconnectMinMs and doubles up to reconnectMaxMs. With 1000 and 30000 that gives
    // 1000, 2000, 4000 and so on up to 30000; open and a full bind reset it.
    m_backoffMs = m_backoffMs == 0 ? m_timing.reconnectMinMs : qMin<qint64>(m_backoffMs * 2, m_timing.reconnectMaxMs);
    log(QStringLiteral("connecting again in %1 ms").arg(m_backoffMs));
    m_reconnect->start(int(m_backoffMs));
}

void SmppClient::tick()
{
    const qint64 t = now();
    if (m_state == Connecting) {
        for (Session* s : {m_tx.get(), m_rx.get()})
            if (s && !s->bound && t - s->startedAt > m_timing.connectTimeoutMs) {
                lineLost(QStringLiteral("no bind within %1 ms").arg(m_timing.connectTimeoutMs));
                break;
            }
        // Nothing went out: after the timeout without a connection a message ends unsent.
        if (!m_messages.empty()) {
            std::vector<quint64> expired;
            // Timeouts count from m_unboundSince. A message with parts already out ends
            // Unanswered, others end NotSent.
            for (const auto& [key, m] : m_messages)
                if (t - m_unboundSince >= m.timeoutMs)
                    expired.push_back(key);
            for (quint64 key : expired) {
                const bool partly = m_messages[key].sent > 0;
                finish(key, partly ? SmppSubmitResult::Unanswered : SmppSubmitResult::NotSent, 0,
                       QStringLiteral("no connection to the centre"));
            }
        }
        return;
    }
    if (m_state != Bound)
        return;
    // Submits whose answer is overdue end unanswered.
    std::vector<quint64> overdue;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
        if (it.value().deadline <= t)
            overdue.push_back(it.value().key);
    for (quint64 key : overdue)
        finish(key, SmppSubmitResult::Unanswered, 0, QStringLiteral("no answer from the centre in time"));
    // Removes the overdue entries that finish left in place.
    for (auto f = m_inFlight.begin(); f != m_inFlight.end();)
        f = f.value().deadline <= t ? m_inFlight.erase(f) : std::next(f);
    if (!overdue.empty() && m_silentSince < 0) {
        // A centre that let an answer go overdue gets nothing more until it
        // answers again (a submit, an enquire_link or a new bind): what waits
        // here ends unsent after its timeout, so it can go another way,
        // rather than unanswered at a stuck centre.
        m_silentSince = t;
        log(QStringLiteral("no answer from the centre in time; nothing more goes out until it answers"));
    }
    if (m_silentSince >= 0) {
        std::vector<quint64> waiting;
        for (const auto& q : m_queue)
            waiting.push_back(q.first);
        for (const Retry& r : m_retry)
            waiting.push_back(r.key);
        for (quint64 key : waiting) {
            const auto it = m_messages.find(key);
            // A waiting message ends after its timeout, counted from the later of its queueing and
            // the start of the silence.
            if (it != m_messages.end() && t - qMax(m_silentSince, it->second.queuedAt) >= it->second.timeoutMs)
                finish(key, it->second.sent ? SmppSubmitResult::Unanswered : SmppSubmitResult::NotSent, 0,
                       QStringLiteral("the centre stopped answering"));
        }
    }
    if (!overdue.empty())
        pump();
    for (Session* s : {m_tx.get(), m_rx.get()}) {
        if (!s || !s->bound)
            continue;
        // An unanswered keep-alive drops the link; the sessions are gone, so tick returns.
        if (s->enquireSentAt >= 0 && t - s->enquireSentAt > m_timing.enquireTimeoutMs) {
            lineLost(QStringLiteral("no answer to enquire_link within %1 ms").arg(m_timing.enquireTimeoutMs));
            return;
        }
        // A keep-alive goes every enquireLinkMs, only when none is outstanding.
        if (s->enquireSentAt < 0 && t - s->lastEnquire >= m_timing.enquireLinkMs) {
            s->enquireSequence = nextSequence();
            s->enquireSentAt = t;
            s->lastEnquire = t;
            write(s, packHeaderOnly(kEnquireLink, kStatusOk, s->enquireSequence));
        }
    }
}

void SmppClient::close()
{
    // A pending reconnect is stopped even when the client is already closed.
    m_reconnect->stop();
    if (m_state == Closed || m_state == Closing)
        return;
    const bool anyBound = (m_tx && m_tx->bound) || (m_rx && m_rx->bound);
    // With nothing bound there is no unbind to wait for.
    if (!anyBound) {
        setState(Closing);
        finishClose();
        return;
    }
    setState(Closing);
    for (Session* s : {m_tx.get(), m_rx.get()})
        if (s && s->bound) {
            s->unbindSequence = nextSequence();
            write(s, packHeaderOnly(kUnbind, kStatusOk, s->unbindSequence));
        }
    // Bounds the wait for unbind_resp; finishClose runs on whichever comes first.
    m_closeTimer->start(m_timing.unbindWaitMs);
}

void SmppClient::finishClose()
{
    if (m_state != Closing)
        return;
    m_closeTimer->stop();
    m_tick->stop();
    m_pumpTimer->stop();
    // The Session destructor aborts, which drops unwritten bytes, so a flush tries to send them
    // first.
    for (Session* s : {m_tx.get(), m_rx.get()})
        if (s && s->socket)
            s->socket->flush();
    dropSessions();
    // finish erases each entry, so the loop always takes the first one until none are left.
    while (!m_messages.empty()) {
        const auto& [key, m] = *m_messages.begin();
        finish(key, m.sent ? SmppSubmitResult::Unanswered : SmppSubmitResult::NotSent, 0,
               QStringLiteral("the SMPP connection was closed"));
    }
    m_queue.clear();
    m_retry.clear();
    m_inFlight.clear();
    setState(Closed);
    log(QStringLiteral("closed"));
    emit closed();
}

}  // namespace varkul::engine::smpp
