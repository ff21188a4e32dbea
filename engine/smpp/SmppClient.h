// The SMPP client: one account at an SMS centre or gateway, many submits in
// flight. It lives on one thread (the control's worker thread, or any thread
// with an event loop) and is called only there; from elsewhere call it through
// QMetaObject::invokeMethod.
//
// open() connects and binds as transceiver; a centre that refuses that
// (ESME_RINVCMDID or generic_nack) gets a transmitter and a receiver session
// instead. While open the client keeps the line: enquire_link on a timer, the
// centre's enquire_link and deliver_sm answered, and a new connection with a
// growing pause when the line drops, until close() unbinds.
//
// submit() queues one text for one number; the client sends its parts as
// submit_sm, at most `window` in flight and at most `tps` a second, and ends
// every submit with exactly one submitFinished():
//   Accepted    the centre took every part (message ids in part order);
//   Failed      the centre refused a part with an error status (status);
//   Unanswered  a part went out and no answer came within the timeout, or the
//               line dropped first: the centre may have it. Never sent again
//               here; whether to try again is the send engine's decision;
//   NotSent     nothing went out (no connection within the timeout, or closed).
// Throttling answers (ESME_RTHROTTLED, ESME_RMSGQFUL) are no end: the part is
// sent again after a short pause, at a pace the centre takes. Once an answer
// went overdue nothing more goes out until the centre answers again (a
// submit, an enquire_link, a new bind); what waits meanwhile ends NotSent
// after its timeout. The answers in one read free their places first: the
// next submits go out, then their ends are told.
//
// Delivery receipts and received messages come as receiptReceived() and
// messageReceived(); the centre's deliver_sm is answered only by answer(),
// once the application has stored it. The password is only put in bind PDUs; no log line,
// error or diagnostic holds it.
#pragma once

#include "ModemEngine.h"
#include "SmppParams.h"
#include "SmppPdu.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;

namespace varkul::engine::smpp {

struct SmppTiming {
    int connectTimeoutMs = 15000;   // from connecting until bound
    int responseTimeoutMs = 0;      // a submit's answer; 0: the send settings' timeoutSec
    int enquireLinkMs = 30000;      // enquire_link this often while bound
    int enquireTimeoutMs = 10000;   // its answer, else the line counts as dropped
    int reconnectMinMs = 1000;      // first pause before connecting again, doubled up to reconnectMaxMs
    int reconnectMaxMs = 60000;
    int throttlePauseMs = 20;       // a throttled part waits this long, doubled while every answer is a throttle (up to 32x)
    int unbindWaitMs = 2000;        // close(): the wait for unbind_resp
    int tickMs = 100;               // how often timeouts are checked
};

struct SmppSubmitResult {
    enum Outcome { Accepted, Failed, Unanswered, NotSent };
    quint64 tag = 0;
    QString number;
    Outcome outcome = NotSent;
    quint32 status = 0;       // Failed: the centre's command_status
    QStringList messageIds;   // Accepted: one per part, in part order
    QString reason;           // for the log, empty when Accepted
};

class SmppClient : public QObject {
    Q_OBJECT
public:
    enum State { Closed, Connecting, Bound, Closing };

    SmppClient(const SmppParams& params, const QString& password, QObject* parent = nullptr);
    ~SmppClient() override;

    void setTiming(const SmppTiming& timing) { m_timing = timing; }
    const SmppParams& params() const { return m_params; }
    State state() const { return m_state; }
    QString bindMode() const;          // "transceiver", "transmitter+receiver", empty when not bound
    QString centreSystemId() const { return m_centreSystemId; }
    int inFlight() const { return int(m_inFlight.size()); }
    int queued() const { return int(m_queue.size()); }
    // The concatenation reference of the last long text (0..255); a new client
    // goes on from the one set here (kept between runs by the engine).
    int reference() const { return m_reference; }
    void setReference(int reference) { m_reference = reference & 0xFF; }

public slots:
    void open();
    void close();
    // Ends with one submitFinished() carrying tag; for a text of too many parts
    // or a closed client that happens before submit() returns.
    void submit(quint64 tag, const QString& number, const QString& text, const varkul::engine::SendSettings& settings);
    // Answers a deliver_sm raised with answer: stored true once the
    // application has it on disk, false when it could not store it (the centre
    // offers it again later). On a connection that has gone it does nothing.
    void answer(quint64 answer, bool stored);

signals:
    void stateChanged(int state);
    void bound(const QString& mode);
    // Only for a refusal that trying again will not mend (password, system id).
    void bindFailed(const QString& reason);
    void closed();
    void submitFinished(const varkul::engine::smpp::SmppSubmitResult& result);
    // A deliver_sm waits for answer() with this token.
    void receiptReceived(const varkul::engine::smpp::SmppReceipt& receipt, quint64 answer);
    void messageReceived(const varkul::engine::StoredMessage& message, quint64 answer);
    void logLine(const QString& line);

private:
    struct Session;
    struct Message {
        quint64 tag = 0;
        QString number;
        QList<SubmitPart> parts;
        QStringList ids;
        int answered = 0;
        int sent = 0;          // parts that went out at least once
        qint64 throttledSince = -1;  // the first throttle since its last taken part
        qint64 timeoutMs = 0;
        qint64 queuedAt = 0;
    };
    struct Retry {
        quint64 key = 0;
        int part = 0;
        qint64 due = 0;
    };
    struct InFlight {
        quint64 key = 0;
        int part = 0;
        qint64 deadline = 0;
        qint64 sentAt = 0;
    };

    qint64 now() const { return m_clock.elapsed(); }
    void log(const QString& line);
    void setState(State s);
    void connectSessions();
    Session* startSession(int role);
    void sendBind(Session* s);
    void onRead(Session* s);
    void handlePdu(Session* s, const QByteArray& pdu);
    void onBindAnswer(Session* s, quint32 commandId, quint32 status, const QByteArray& pdu);
    void onSubmitAnswer(quint32 sequence, quint32 status, const QByteArray& pdu);
    void onDeliver(Session* s, quint32 sequence, const QByteArray& pdu);
    void write(Session* s, const QByteArray& pdu);
    void lineLost(const QString& reason);
    void dropSessions();
    void scheduleReconnect();
    void pump();
    void schedulePump(qint64 delayMs);
    double spacingMs() const;  // between submits as tps= asks; 0 none
    int atCentre() const;      // parts the centre may hold now: the window, or the pace a throttling centre keeps
    void countAnswer(bool throttled, qint64 t);  // a submit's answer, for the pace
    void tick();
    void finish(quint64 key, SmppSubmitResult::Outcome outcome, quint32 status, const QString& reason);
    void tellFinished();  // the ends held while a read was taken apart
    void finishClose();
    quint32 nextSequence();

    SmppParams m_params;
    QString m_password;
    SmppTiming m_timing;
    State m_state = Closed;
    bool m_split = false;          // the centre wants transmitter + receiver
    std::unique_ptr<Session> m_tx; // transceiver, or transmitter
    std::unique_ptr<Session> m_rx; // receiver when split
    quint64 m_generation = 0;      // counts dropSessions(): a handler sees whether its session is gone
    QString m_centreSystemId;
    QElapsedTimer m_clock;
    QTimer* m_tick = nullptr;
    QTimer* m_reconnect = nullptr;
    QTimer* m_pumpTimer = nullptr;
    QTimer* m_closeTimer = nullptr;
    qint64 m_backoffMs = 0;
    qint64 m_unboundSince = 0;
    qint64 m_pausedUntil = 0;
    qint64 m_silentSince = -1;     // an answer went overdue: nothing more goes out until one comes
    int m_throttleStreak = 0;      // throttles in a row, each of a part sent after the one before
    qint64 m_lastThrottleAt = -1;
    int m_window = 1;              // params.window: parts under way at once
    // The pace against a centre that throttles: what it took each period (of
    // at least 50 ms and two round trips) decides. More than a fifth
    // throttled starts a pace at the rate submits went; a pace raised that
    // brought no more taken comes down to a little over what was taken; any
    // other period raises it by a quarter, and a pace the window would hold
    // back anyway ends.
    double m_rate = 0;             // submits a second (0: no pace)
    bool m_rateRaised = false;     // the last period raised the pace
    double m_lastTaken = 0;        // taken a second in the last period
    qint64 m_periodStart = -1;
    int m_periodTaken = 0, m_periodThrottled = 0;
    double m_rttMs = 0;            // a taken part's round trip, smoothed
    qint64 m_lastTakenAt = -1;     // when the centre last took a part
    double m_nextSendAt = 0;       // the next submit's earliest time under tps=
    quint32 m_sequence = 0;
    int m_reference = 0;
    quint64 m_nextKey = 1;
    std::unordered_map<quint64, Message> m_messages;
    std::deque<std::pair<quint64, int>> m_queue;   // (message, part) waiting to go out
    QHash<quint32, InFlight> m_inFlight;            // by sequence number
    std::deque<Retry> m_retry;                     // throttled parts, by when they go again
    bool m_holdFinished = false;                   // while a read's submit answers are taken apart
    std::vector<SmppSubmitResult> m_finished;      // their ends, told after the next submits went out
};

}  // namespace varkul::engine::smpp
