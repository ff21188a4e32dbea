/*
 * Simulates an SMPP centre in process for tests: the Impl object lives on its own QThread, listens
 * on a free localhost port in plain TCP or TLS, splits each connection's bytes into PDUs and
 * answers binds, submits, enquire_links and unbinds. Receipts and incoming messages go out as
 * deliver_sm through a queue that an optional window limits, and their answers are matched by
 * sequence number. Setters change behaviour under the mutex from the test thread, calls that touch
 * sockets or queues run on the simulator thread through blocking queued invokeMethod, and readers
 * return copies of counters and lists under the mutex. Every libsmpp34 pack, unpack and TLV call
 * takes the shared libraryLock. The constructor returns only once the server listens, so port()
 * and parameter() are valid straight away.
 */
#include "SmppSim.h"

#include "smpp/SmppPdu.h"  // libraryLock(): libsmpp34 keeps its error text in globals

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

extern "C" {
#include <smpp34.h>
#include <smpp34_structs.h>
#include <smpp34_params.h>
}

namespace smppsim {

namespace {

// Packs into a 4096-byte stack buffer and returns an empty array if the library reports an error.
template <typename T>
QByteArray pack(quint32 commandId, T* pdu)
{
    uint8_t buf[4096];
    int len = 0;
    QMutexLocker lock(&varkul::engine::smpp::libraryLock());
    if (smpp34_pack(commandId, buf, int(sizeof(buf)), &len, pdu) != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(buf), len);
}

template <typename T>
bool unpack(quint32 commandId, T* out, const QByteArray& pdu)
{
    // Zeroing first leaves fields the PDU does not fill, including the TLV list pointer, at zero
    // or null.
    std::memset(out, 0, sizeof(*out));
    QMutexLocker lock(&varkul::engine::smpp::libraryLock());
    return smpp34_unpack(commandId, out, reinterpret_cast<const uint8_t*>(pdu.constData()), int(pdu.size())) == 0;
}

void freeTlv(tlv_t* t)
{
    QMutexLocker lock(&varkul::engine::smpp::libraryLock());
    destroy_tlv(t);
}

// Builds a PDU that has only the 16-byte header: length 16, command id, status and sequence, each
// big-endian; for example, sequence 5 puts the bytes 00 00 00 05 at offsets 12 to 15.
QByteArray headerOnly(quint32 commandId, quint32 status, quint32 sequence)
{
    QByteArray out(16, Qt::Uninitialized);
    const quint32 v[4] = {16, commandId, status, sequence};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = char((v[i] >> (24 - 8 * b)) & 0xFF);
    return out;
}

quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Reads a C-string field up to its first NUL, or the whole field if it has no terminator.
QString cstr(const uint8_t* field, size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(field), int(strnlen(reinterpret_cast<const char*>(field), size)));
}

// Works only on array fields, where sizeof gives the array length; it copies at most length-1
// bytes and zero-fills the rest, so the field stays NUL-terminated and longer values are cut
// short. For example, 100 bytes into a 65-byte field copy 64.
template <typename T>
void setField(T& field, const QByteArray& v)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, v.constData(), size_t(qMin<qsizetype>(v.size(), qsizetype(sizeof(field)) - 1)));
}

void addTlv(tlv_t** list, const tlv_t& t)
{
    QMutexLocker lock(&varkul::engine::smpp::libraryLock());
    // The copy's next link is cleared so that only this one TLV is added to the list.
    tlv_t copy = t;
    copy.next = nullptr;
    build_tlv(list, &copy);
}

// Overwrites the command_length in the first four bytes and leaves the body as it is.
QByteArray withLength(QByteArray pdu, quint32 length)
{
    for (int b = 0; b < 4; ++b)
        pdu[b] = char((length >> (24 - 8 * b)) & 0xFF);
    return pdu;
}

// An accepted submit's answer that does not hold together.
QByteArray malformedAnswer(Malformed kind, quint32 seq, const QByteArray& id)
{
    // UnterminatedId drops the id's NUL, HugeId sends a 60000-octet id, StrayOctets appends four
    // extra bytes after the id, HugeLength and ShortLength state a length that disagrees with the
    // bytes sent, and None is a well-formed answer.
    const QByteArray head = headerOnly(SUBMIT_SM_RESP, 0, seq);
    QByteArray body;
    switch (kind) {
    case Malformed::UnterminatedId: body = id; break;
    case Malformed::HugeId: body = QByteArray(60000, 'A') + '\0'; break;
    case Malformed::StrayOctets: body = id + QByteArray("\0\x00\x1e\x00", 4); break;
    case Malformed::HugeLength: return withLength(head + id + '\0', 0x7FFFFFFFu);
    case Malformed::ShortLength: return withLength(head + id + '\0', 8);
    case Malformed::None: body = id + '\0'; break;
    }
    // The length is the header plus the body; an 8-character id plus its NUL gives 16 + 9 = 25.
    return withLength(head + body, quint32(16 + body.size()));
}

}  // namespace

// Lives on the simulator thread; the fields above the mutex are touched only from that thread, and
// those below it are shared with the test thread.
struct SmppSim::Impl : QObject {
    // in holds bytes that do not yet make up a whole PDU, and unanswered counts accepted submits
    // whose answers have not yet been written, which the window limit is checked against.
    struct Conn {
        QTcpSocket* socket = nullptr;
        QByteArray in;
        quint32 bindType = 0;   // the bind command id once bound
        int unanswered = 0;
    };
    // due is in milliseconds on clock; QPointer turns into null if the socket is deleted, and
    // sendAnswer then skips it.
    struct Pending {
        qint64 due;
        QPointer<QTcpSocket> socket;
        QByteArray pdu;
    };

    // A deliver_sm waiting for the window or for its answer.
    struct Out {
        // The deliver_sm's own sequence number, which its deliver_sm_resp is matched against.
        quint32 sequence = 0;
        QByteArray pdu;
        QString receiptId;  // a receipt's id as the centre gave it, empty for a message
    };
    std::deque<Out> outQueue;
    // Kept ordered by sequence, so requeueOutstanding can put them back in the order they were
    // sent.
    std::map<quint32, Out> outstanding;  // sent, not answered, by sequence

    QThread thread;
    bool tls = false;
    QTcpServer* server = nullptr;
    QTimer* answerTimer = nullptr;
    QElapsedTimer clock;
    QHash<QTcpSocket*, Conn> conns;
    std::deque<Pending> pending;
    // Answers collected by setHoldAnswers until enough are held to send them in reverse order.
    std::vector<Pending> held;
    // One counter for every PDU the centre originates: deliver_sm, enquire_link and unbind.
    quint32 sequence = 0;
    quint64 nextId = 0x1A2B3C00;  // hexadecimal with letters: another base cannot be mistaken for it
    // Token bucket for the rate cap: tokens held and the clock time of the last refill.
    double tokens = 0;
    qint64 lastRefill = 0;
    // Counts the submits reached while answering, and throttleEvery acts on its multiples.
    int submitOrdinal = 0;

    mutable QMutex mutex;  // guards everything below
    quint16 port = 0;
    QString systemId = QStringLiteral("varkul");
    QString password = QStringLiteral("secret");
    int latencyMs = 0;
    int windowLimit = 0;
    int throttleCount = 0;
    quint32 throttleStatus = 0x58;
    QHash<QString, quint32> statusFor;
    bool refuseTransceiver = false;
    quint32 bindStatus = 0;
    bool refuseWithNack = false;
    bool answering = true;
    int holdCount = 0;
    // When off, the submits list stops growing, while submitTotal still counts every submit.
    bool recording = true;
    int rateCap = 0;
    int throttleEveryN = 0;
    quint32 throttleEveryStatus = 0x58;
    Malformed malformed = Malformed::None;
    AutoReceipts autoReceipts;
    // Zero or less means deliver_sm are sent without limit.
    int deliverWindow = 0;
    QList<quint32> deliverStatuses;
    QStringList answeredReceipts;
    int submitTotal = 0;
    // When the first submit came and the last submit answer left (ns on clock).
    std::atomic<qint64> firstSubmitNs{-1}, lastAnswerNs{-1};
    QList<Submit> submits;
    QList<quint32> binds;
    QList<QByteArray> bindPasswords;
    // accepted counts every connection ever taken, while conns holds only the open ones.
    int enquireLinks = 0, enquireAnswers = 0, deliverAnswers = 0, unbinds = 0, unbindAnswers = 0, accepted = 0;

    void start()
    {
        clock.start();
        if (tls) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            // The certificate and key come from the TLS directory, and peer verification is off,
            // so clients need not present a certificate.
            c.setLocalCertificate(QSslCertificate::fromPath(SmppSim::certificateFile()).value(0));
            QFile keyFile(QStringLiteral(SMPPSIM_TLS_DIR "/centre.key"));
            keyFile.open(QIODevice::ReadOnly);
            c.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
            c.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(c);
            server = ssl;
        } else {
            server = new QTcpServer(this);
        }
        // Port 0 lets the system pick a free port, which is then read back for parameter().
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        // A single-shot timer that sendDue re-arms for the earliest pending answer.
        answerTimer = new QTimer(this);
        answerTimer->setSingleShot(true);
        answerTimer->setTimerType(Qt::PreciseTimer);
        connect(answerTimer, &QTimer::timeout, this, &Impl::sendDue);
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Drains every queued connection, since one signal can stand for several.
            while (QTcpSocket* s = server->nextPendingConnection()) {
                // Turns off Nagle's algorithm so small PDUs are written at once rather than
                // batched.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                Conn c;
                c.socket = s;
                conns.insert(s, c);
                {
                    QMutexLocker l(&mutex);
                    ++accepted;
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    // This is checked before the entry is removed; outstanding deliveries are
                    // requeued only when no other receiving connection is left to take them.
                    const bool wasReceiver = receiver() == s;
                    conns.remove(s);
                    // deleteLater because this runs inside the socket's own signal.
                    s->deleteLater();
                    // What the client never answered is offered again on its next connection.
                    if (wasReceiver && !receiver())
                        requeueOutstanding();
                });
            }
        });
    }

    void stop()
    {
        for (auto it = conns.begin(); it != conns.end(); ++it) {
            // The signals are disconnected first, so aborting does not run the disconnected
            // handler, which would remove entries from conns during this loop.
            disconnect(it->socket, nullptr, this, nullptr);
            it->socket->abort();
            delete it->socket;
        }
        conns.clear();
        delete server;
        server = nullptr;
    }

    void write(QTcpSocket* s, const QByteArray& pdu)
    {
        // Writes to a closed or missing socket are dropped silently.
        if (s && s->state() == QAbstractSocket::ConnectedState)
            s->write(pdu);
    }

    // A submit's answer: after the latency, or held to go out last first.
    void answerLater(QTcpSocket* s, const QByteArray& pdu, int latency, int hold)
    {
        if (hold > 0) {
            held.push_back(Pending{0, s, pdu});
            if (int(held.size()) >= hold) {
                for (auto it = held.rbegin(); it != held.rend(); ++it)
                    sendAnswer(it->socket, it->pdu);
                held.clear();
            }
            return;
        }
        if (latency <= 0) {
            sendAnswer(s, pdu);
            return;
        }
        pending.push_back(Pending{clock.elapsed() + latency, s, pdu});
        if (!answerTimer->isActive())
            answerTimer->start(latency);
    }

    // Undoes the increment onSubmit made to unanswered, and stamps the time of the last answer for
    // sendingSeconds.
    void sendAnswer(QTcpSocket* s, const QByteArray& pdu)
    {
        if (!s)
            return;
        auto it = conns.find(s);
        if (it != conns.end())
            --it->unanswered;
        write(s, pdu);
        lastAnswerNs = clock.nsecsElapsed();
    }

    // Sends every answer that has fallen due, then re-arms the timer for the next one, with at
    // least 1 ms.
    void sendDue()
    {
        const qint64 now = clock.elapsed();
        while (!pending.empty() && pending.front().due <= now) {
            sendAnswer(pending.front().socket, pending.front().pdu);
            pending.pop_front();
        }
        if (!pending.empty())
            answerTimer->start(int(qMax<qint64>(1, pending.front().due - now)));
    }

    // Frames PDUs by their command_length; a length under a header or over 65536 aborts the
    // connection, and a partial PDU waits for more bytes.
    void onRead(QTcpSocket* s)
    {
        auto it = conns.find(s);
        if (it == conns.end())
            return;
        it->in.append(s->readAll());
        qsizetype pos = 0;
        while (it->in.size() - pos >= 16) {
            const quint32 len = be32(it->in.constData() + pos);
            if (len < 16 || len > 65536) {
                s->abort();
                return;
            }
            if (it->in.size() - pos < qsizetype(len))
                break;
            const QByteArray pdu = it->in.mid(pos, len);
            pos += len;
            handle(*it, pdu);
            // handle may disconnect the socket, which removes its entry, so the entry is looked up
            // again before the loop goes on.
            it = conns.find(s);
            if (it == conns.end())
                return;
        }
        // Only consumed bytes are removed; a trailing partial PDU stays for the next read.
        it->in.remove(0, pos);
    }

    void handle(Conn& c, const QByteArray& pdu)
    {
        // The command id is at offset 4, the status at 8 and the sequence at 12.
        const quint32 id = be32(pdu.constData() + 4);
        const quint32 seq = be32(pdu.constData() + 12);
        switch (id) {
        case BIND_TRANSCEIVER:
        case BIND_TRANSMITTER:
        case BIND_RECEIVER: return onBind(c, id, seq, pdu);
        case SUBMIT_SM: return onSubmit(c, seq, pdu);
        case ENQUIRE_LINK: {
            bool answer;
            {
                QMutexLocker l(&mutex);
                ++enquireLinks;
                answer = answering;
            }
            // Turning answering off also silences enquire_link answers, not only submit answers.
            if (answer)
                write(c.socket, headerOnly(ENQUIRE_LINK_RESP, 0, seq));
            return;
        }
        case ENQUIRE_LINK_RESP: {
            QMutexLocker l(&mutex);
            ++enquireAnswers;
            return;
        }
        case UNBIND_RESP: {
            {
                QMutexLocker l(&mutex);
                ++unbindAnswers;
            }
            // The reply to an unbind the centre sent through sendUnbind, so the centre closes the
            // link.
            c.socket->disconnectFromHost();
            return;
        }
        case DELIVER_SM_RESP: {
            // Only an ROK answer to a receipt counts as taken; any other status puts the
            // deliver_sm back at the end of the queue. An answer with an unknown sequence is still
            // counted.
            const quint32 status = be32(pdu.constData() + 8);
            auto out = outstanding.find(seq);
            {
                QMutexLocker l(&mutex);
                ++deliverAnswers;
                deliverStatuses << status;
                if (out != outstanding.end() && status == ESME_ROK && !out->second.receiptId.isEmpty())
                    answeredReceipts << out->second.receiptId;
            }
            if (out != outstanding.end()) {
                // Not taken: offered again later, behind the rest.
                if (status != ESME_ROK)
                    outQueue.push_back(out->second);
                outstanding.erase(out);
            }
            // An answer frees a window slot, so more waiting deliveries may go out.
            pumpOut();
            return;
        }
        case UNBIND: {
            {
                QMutexLocker l(&mutex);
                ++unbinds;
            }
            write(c.socket, headerOnly(UNBIND_RESP, 0, seq));
            // flush pushes the unbind_resp out at once, before the close begins.
            c.socket->flush();
            c.socket->disconnectFromHost();
            return;
        }
        default:
            // Requests, which have the high bit clear, get a generic_nack; unexpected responses
            // are ignored.
            if (!(id & 0x80000000u))
                write(c.socket, headerOnly(GENERIC_NACK, ESME_RINVCMDID, seq));
            return;
        }
    }

    void onBind(Conn& c, quint32 id, quint32 seq, const QByteArray& pdu)
    {
        // The three bind requests share one body layout, so each is read into the transceiver
        // structure.
        bind_transceiver_t b;
        const bool ok = unpack(id, &b, pdu);
        QMutexLocker l(&mutex);
        // The id and password are recorded even when the bind fails.
        binds << id;
        bindPasswords << QByteArray(reinterpret_cast<const char*>(b.password), int(strnlen(reinterpret_cast<const char*>(b.password), sizeof(b.password))));
        // A refused transceiver bind leaves bindType at 0, so submits on that connection are later
        // refused with ESME_RINVBNDSTS.
        if (id == BIND_TRANSCEIVER && refuseTransceiver) {
            l.unlock();
            write(c.socket, refuseWithNack ? headerOnly(GENERIC_NACK, ESME_RINVCMDID, seq)
                                           : headerOnly(BIND_TRANSCEIVER_RESP, ESME_RINVCMDID, seq));
            return;
        }
        // Checks run in order: unpacking, then system id, then password; if all pass, the
        // configured bind status is used, so a nonzero setBindStatus refuses even correct
        // credentials.
        quint32 status = bindStatus;
        if (!ok)
            status = ESME_RSYSERR;
        else if (cstr(b.system_id, sizeof(b.system_id)) != systemId)
            status = ESME_RINVSYSID;
        else if (cstr(b.password, sizeof(b.password)) != password)
            status = ESME_RINVPASWD;
        const QString sid = systemId;
        l.unlock();
        bind_transceiver_resp_t r;
        std::memset(&r, 0, sizeof(r));
        // A response's command id is the request's with the high bit set.
        r.command_id = id | 0x80000000u;
        r.command_status = status;
        r.sequence_number = seq;
        setField(r.system_id, QByteArrayLiteral("SIMSMSC"));
        write(c.socket, pack(r.command_id, &r));
        // Only a successful bind sets the bind type, and it lets queued deliveries flow if this
        // connection receives.
        if (status == ESME_ROK) {
            c.bindType = id;
            pumpOut();
        }
    }

    void onSubmit(Conn& c, quint32 seq, const QByteArray& pdu)
    {
        submit_sm_t s;
        // An unreadable submit is answered with a generic_nack and is neither counted nor
        // recorded.
        if (!unpack(SUBMIT_SM, &s, pdu)) {
            write(c.socket, headerOnly(GENERIC_NACK, ESME_RINVCMDLEN, seq));
            return;
        }
        // The submit's TLVs are not used, so they are freed at once.
        freeTlv(s.tlv);
        Submit rec;
        rec.source = cstr(s.source_addr, sizeof(s.source_addr));
        rec.sourceTon = s.source_addr_ton;
        rec.sourceNpi = s.source_addr_npi;
        rec.destination = cstr(s.destination_addr, sizeof(s.destination_addr));
        rec.destTon = s.dest_addr_ton;
        rec.esmClass = s.esm_class;
        rec.dataCoding = s.data_coding;
        rec.registeredDelivery = s.registered_delivery;
        rec.validity = cstr(s.validity_period, sizeof(s.validity_period));
        rec.shortMessage = QByteArray(reinterpret_cast<const char*>(s.short_message), s.sm_length);
        rec.sequence = seq;
        rec.at = clock.elapsed();
        if (firstSubmitNs < 0)
            firstSubmitNs = clock.nsecsElapsed();

        QMutexLocker l(&mutex);
        ++submitTotal;
        // With answering off, the submit is recorded but gets no answer and is not counted as
        // unanswered.
        if (!answering) {
            if (recording)
                submits << rec;
            return;
        }
        quint32 status = ESME_ROK;
        bool immediate = false;  // throttling answers go out at once
        const qint64 now = clock.elapsed();
        if (rateCap > 0) {
            // A bucket of a tenth of a second's worth, refilled at the cap.
            tokens = qMin(qMax(1.0, rateCap / 10.0), tokens + double(now - lastRefill) * rateCap / 1000.0);
            lastRefill = now;
        }
        ++submitOrdinal;
        // The first rule that matches sets the status: unbound connection, throttleNext count,
        // window, every Nth submit, rate cap, and finally a per-destination status.
        if (c.bindType != BIND_TRANSCEIVER && c.bindType != BIND_TRANSMITTER) {
            status = ESME_RINVBNDSTS;
        } else if (throttleCount > 0) {
            --throttleCount;
            status = throttleStatus;
            immediate = true;
        } else if (windowLimit > 0 && c.unanswered >= windowLimit) {
            status = ESME_RTHROTTLED;
            immediate = true;
        } else if (throttleEveryN > 0 && submitOrdinal % throttleEveryN == 0) {
            status = throttleEveryStatus;
            immediate = true;
        } else if (rateCap > 0 && tokens < 1.0) {
            status = ESME_RTHROTTLED;
            immediate = true;
        } else if (statusFor.contains(rec.destination)) {
            status = statusFor.value(rec.destination);
        }
        // Only accepted submits use up a token and get a message id, which is nextId in upper-case
        // hexadecimal.
        if (rateCap > 0 && status == ESME_ROK)
            tokens -= 1.0;
        rec.status = status;
        if (status == ESME_ROK)
            rec.messageId = QString::number(nextId++, 16).toUpper();
        if (recording)
            submits << rec;
        // The settings are copied so that the rest runs without holding the mutex.
        const int latency = latencyMs, hold = holdCount;
        const Malformed broken = malformed;
        const AutoReceipts receipts = autoReceipts;
        l.unlock();

        QByteArray answer;
        if (status == ESME_ROK && broken != Malformed::None) {
            answer = malformedAnswer(broken, seq, rec.messageId.toLatin1());
        } else if (status == ESME_ROK) {
            submit_sm_resp_t r;
            std::memset(&r, 0, sizeof(r));
            r.command_id = SUBMIT_SM_RESP;
            r.command_status = status;
            r.sequence_number = seq;
            setField(r.message_id, rec.messageId.toLatin1());
            answer = pack(SUBMIT_SM_RESP, &r);
        } else {
            // Refusals carry no message id, only a header.
            answer = headerOnly(SUBMIT_SM_RESP, status, seq);
        }
        // Throttling answers bypass latency, holding and the window count.
        if (immediate) {
            write(c.socket, answer);
            return;
        }
        ++c.unanswered;
        if (status == ESME_ROK && receipts.on) {
            const QByteArray receipt =
                receiptPdu(SmppSim::idInForm(rec.messageId, receipts.idForm), rec.destination, receipts.stat, receipts.tlvForm);
            // A positive answer delay sends the receipt now and the answer after the delay, so the
            // receipt arrives first.
            if (receipts.answerDelayMs > 0) {
                // The receipt overtakes the answer.
                queueDeliver(receipt, rec.messageId);
                answerLater(c.socket, answer, receipts.answerDelayMs, 0);
                return;
            }
            answerLater(c.socket, answer, latency, hold);
            // Queued 1 ms after the answer's latency, so the receipt follows its answer.
            QTimer::singleShot(latency + 1, this, [this, receipt, id = rec.messageId] { queueDeliver(receipt, id); });
            return;
        }
        answerLater(c.socket, answer, latency, hold);
    }

    // A delivery receipt for messageId as the centre writes it.
    QByteArray receiptPdu(const QString& messageId, const QString& number, const QString& stat, bool tlvForm)
    {
        tlv_t* tlvs = nullptr;
        QByteArray text;
        if (tlvForm) {
            tlv_t t;
            std::memset(&t, 0, sizeof(t));
            t.tag = TLVID_receipted_message_id;
            const QByteArray id = messageId.toLatin1();
            t.length = uint16_t(id.size() + 1);
            std::memcpy(t.value.octet, id.constData(), size_t(id.size()));
            addTlv(&tlvs, t);
            static const QHash<QString, int> states = {{"ENROUTE", 1}, {"DELIVRD", 2}, {"EXPIRED", 3}, {"DELETED", 4},
                                                       {"UNDELIV", 5}, {"ACCEPTD", 6}, {"UNKNOWN", 7}, {"REJECTD", 8}};
            std::memset(&t, 0, sizeof(t));
            t.tag = TLVID_message_state;
            t.length = 1;
            t.value.val08 = uint8_t(states.value(stat, 7));
            addTlv(&tlvs, t);
        } else {
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmm"));
            text = QStringLiteral("id:%1 sub:001 dlvrd:%2 submit date:%3 done date:2612171530 stat:%4 err:000 text:")
                       .arg(messageId, stat == QLatin1String("DELIVRD") ? QStringLiteral("001") : QStringLiteral("000"), stamp, stat)
                       .toLatin1();
        }
        // The receipt is sent from the handset number with an empty destination; in the TLV form
        // its text is empty.
        return deliverPdu(SMPP34_DELIVERY_RECEIPT, 0, number, QString(), text, tlvs);
    }

    void queueDeliver(const QByteArray& pdu, const QString& receiptId)
    {
        // The sequence is read back from the packed PDU at offset 12 so that its answer can be
        // matched.
        outQueue.push_back(Out{be32(pdu.constData() + 12), pdu, receiptId});
        pumpOut();
    }

    // Sends what waits while the window has room.
    void pumpOut()
    {
        // With no receiving connection bound, deliveries stay queued until one binds. A window of
        // 2 with five queued sends two, and each answer lets one more go.
        QTcpSocket* to = receiver();
        if (!to)
            return;
        int window;
        {
            QMutexLocker l(&mutex);
            window = deliverWindow;
        }
        while (!outQueue.empty() && (window <= 0 || int(outstanding.size()) < window)) {
            Out o = std::move(outQueue.front());
            outQueue.pop_front();
            write(to, o.pdu);
            outstanding[o.sequence] = std::move(o);
        }
    }

    void requeueOutstanding()
    {
        // Walking backwards with push_front puts them at the head in ascending sequence order,
        // ahead of those never sent.
        for (auto it = outstanding.rbegin(); it != outstanding.rend(); ++it)
            outQueue.push_front(it->second);
        outstanding.clear();
    }

    // The connection that takes deliver_sm: a transceiver or a receiver.
    QTcpSocket* receiver() const
    {
        for (auto it = conns.begin(); it != conns.end(); ++it)
            if (it->bindType == BIND_TRANSCEIVER || it->bindType == BIND_RECEIVER)
                return it->socket;
        return nullptr;
    }

    QByteArray deliverPdu(quint8 esmClass, quint8 dataCoding, const QString& from, const QString& to, const QByteArray& sm,
                          tlv_t* tlvs)
    {
        deliver_sm_t d;
        std::memset(&d, 0, sizeof(d));
        d.command_id = DELIVER_SM;
        // Each deliver_sm takes the next centre sequence number.
        d.sequence_number = ++sequence;
        setField(d.source_addr, from.toLatin1());
        setField(d.destination_addr, to.toLatin1());
        d.esm_class = esmClass;
        d.data_coding = dataCoding;
        // The text is cut to 254 octets.
        d.sm_length = uint8_t(qMin<qsizetype>(sm.size(), 254));
        std::memcpy(d.short_message, sm.constData(), d.sm_length);
        d.tlv = tlvs;
        const QByteArray pdu = pack(DELIVER_SM, &d);
        // The TLV list is freed here, after packing, so callers must not free it themselves.
        freeTlv(tlvs);
        return pdu;
    }

    void deliver(quint8 esmClass, quint8 dataCoding, const QString& from, const QString& to, const QByteArray& sm,
                 tlv_t* tlvs, const QString& receiptId = QString())
    {
        queueDeliver(deliverPdu(esmClass, dataCoding, from, to, sm, tlvs), receiptId);
    }
};

SmppSim::SmppSim(bool tls) : d(std::make_unique<Impl>())
{
    d->tls = tls;
    // Impl is moved to the thread before start, so the server, timer and sockets it creates belong
    // to that thread.
    d->moveToThread(&d->thread);
    d->thread.start();
    QMetaObject::invokeMethod(d.get(), [this] { d->start(); }, Qt::BlockingQueuedConnection);
}

SmppSim::~SmppSim()
{
    // The sockets and server are torn down on their own thread before the thread is stopped; Impl
    // itself is destroyed afterwards, with the thread no longer running.
    QMetaObject::invokeMethod(d.get(), [this] { d->stop(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

QString SmppSim::certificateFile()
{
    return QStringLiteral(SMPPSIM_TLS_DIR "/centre.crt");
}

quint16 SmppSim::port() const
{
    QMutexLocker l(&d->mutex);
    return d->port;
}

QString SmppSim::parameter(const QString& options) const
{
    QMutexLocker l(&d->mutex);
    return QStringLiteral("%1://%2@127.0.0.1:%3%4").arg(d->tls ? "smpps" : "smpp", d->systemId).arg(d->port).arg(options);
}

void SmppSim::setAccount(const QString& systemId, const QString& password)
{
    QMutexLocker l(&d->mutex);
    d->systemId = systemId;
    d->password = password;
}
void SmppSim::setLatencyMs(int ms) { QMutexLocker l(&d->mutex); d->latencyMs = ms; }
void SmppSim::setWindowLimit(int submits) { QMutexLocker l(&d->mutex); d->windowLimit = submits; }
void SmppSim::throttleNext(int count, quint32 status)
{
    QMutexLocker l(&d->mutex);
    d->throttleCount = count;
    d->throttleStatus = status;
}
void SmppSim::setStatusFor(const QString& destination, quint32 status) { QMutexLocker l(&d->mutex); d->statusFor.insert(destination, status); }
void SmppSim::setRefuseTransceiver(bool refuse, bool withGenericNack)
{
    QMutexLocker l(&d->mutex);
    d->refuseTransceiver = refuse;
    d->refuseWithNack = withGenericNack;
}
void SmppSim::setBindStatus(quint32 status) { QMutexLocker l(&d->mutex); d->bindStatus = status; }
void SmppSim::setAnswering(bool on) { QMutexLocker l(&d->mutex); d->answering = on; }
void SmppSim::setHoldAnswers(int count) { QMutexLocker l(&d->mutex); d->holdCount = count; }
void SmppSim::setRecording(bool on) { QMutexLocker l(&d->mutex); d->recording = on; }
void SmppSim::setRateCap(int perSecond)
{
    QMutexLocker l(&d->mutex);
    d->rateCap = perSecond;
    // Fills the bucket and restarts the refill clock; a cap of 5 per second gives a bucket of 1
    // token.
    d->tokens = qMax(1.0, perSecond / 10.0);
    d->lastRefill = d->clock.elapsed();
}
void SmppSim::throttleEvery(int n, quint32 status)
{
    QMutexLocker l(&d->mutex);
    d->throttleEveryN = n;
    d->throttleEveryStatus = status;
}
void SmppSim::setMalformedAnswers(Malformed kind) { QMutexLocker l(&d->mutex); d->malformed = kind; }
void SmppSim::setAutoReceipts(const AutoReceipts& receipts) { QMutexLocker l(&d->mutex); d->autoReceipts = receipts; }
void SmppSim::setDeliverWindow(int n) { QMutexLocker l(&d->mutex); d->deliverWindow = n; }

void SmppSim::dropConnections()
{
    // Aborting runs each socket's disconnected handler, which requeues unanswered deliveries;
    // answers still waiting or held are discarded.
    QMetaObject::invokeMethod(d.get(), [this] {
        const auto sockets = d->conns.keys();
        for (QTcpSocket* s : sockets)
            s->abort();
        d->pending.clear();
        d->held.clear();
    }, Qt::BlockingQueuedConnection);
}

void SmppSim::sendEnquireLink()
{
    QMetaObject::invokeMethod(d.get(), [this] {
        // Only bound connections receive it.
        for (auto it = d->conns.begin(); it != d->conns.end(); ++it)
            if (it->bindType)
                d->write(it->socket, headerOnly(ENQUIRE_LINK, 0, ++d->sequence));
    }, Qt::BlockingQueuedConnection);
}

void SmppSim::sendUnbind()
{
    QMetaObject::invokeMethod(d.get(), [this] {
        for (auto it = d->conns.begin(); it != d->conns.end(); ++it)
            if (it->bindType)
                d->write(it->socket, headerOnly(UNBIND, 0, ++d->sequence));
    }, Qt::BlockingQueuedConnection);
}

void SmppSim::sendReceipt(const QString& messageId, const QString& number, const QString& stat, bool tlvForm)
{
    QMetaObject::invokeMethod(d.get(), [=, this] {
        d->queueDeliver(d->receiptPdu(messageId, number, stat, tlvForm), messageId);
    }, Qt::BlockingQueuedConnection);
}

void SmppSim::sendReceipts(const QString& idPrefix, int count, const QString& number)
{
    QMetaObject::invokeMethod(d.get(), [=, this] {
        // Receipts are queued with ids prefix0, prefix1 and so on, all text-form DELIVRD, and
        // pumped once at the end so the window applies to the whole batch.
        for (int i = 0; i < count; ++i) {
            const QString id = idPrefix + QString::number(i);
            d->outQueue.push_back(Impl::Out{0, d->receiptPdu(id, number, QStringLiteral("DELIVRD"), false), id});
            d->outQueue.back().sequence = be32(d->outQueue.back().pdu.constData() + 12);
        }
        d->pumpOut();
    }, Qt::BlockingQueuedConnection);
}

// For a message id "FF", Decimal gives "255", ZeroPadded gives "000000FF" and LowerCase gives
// "ff"; an id that is not hexadecimal gives "0" in Decimal.
QString SmppSim::idInForm(const QString& messageId, IdForm form)
{
    switch (form) {
    case IdForm::Decimal: return QString::number(messageId.toULongLong(nullptr, 16));
    case IdForm::ZeroPadded: return QStringLiteral("000000") + messageId;
    case IdForm::LowerCase: return messageId.toLower();
    case IdForm::Same: break;
    }
    return messageId;
}

void SmppSim::sendMessage(const Incoming& m)
{
    QMetaObject::invokeMethod(d.get(), [=, this] {
        tlv_t* tlvs = nullptr;
        // SAR TLVs are added only when sarRef is zero or more: a 16-bit reference and 8-bit total
        // and sequence.
        if (m.sarRef >= 0) {
            tlv_t t;
            std::memset(&t, 0, sizeof(t));
            t.tag = TLVID_sar_msg_ref_num;
            t.length = 2;
            t.value.val16 = uint16_t(m.sarRef);
            addTlv(&tlvs, t);
            std::memset(&t, 0, sizeof(t));
            t.tag = TLVID_sar_total_segments;
            t.length = 1;
            t.value.val08 = uint8_t(m.sarTotal);
            addTlv(&tlvs, t);
            std::memset(&t, 0, sizeof(t));
            t.tag = TLVID_sar_segment_seqnum;
            t.length = 1;
            t.value.val08 = uint8_t(m.sarSeq);
            addTlv(&tlvs, t);
        }
        d->deliver(m.esmClass, m.dataCoding, m.from, m.to, m.shortMessage, tlvs);
    }, Qt::BlockingQueuedConnection);
}

void SmppSim::sendRaw(const QByteArray& bytes)
{
    // Bytes go to the receiving connection as they are; with none, nothing is written.
    QMetaObject::invokeMethod(d.get(), [=, this] { d->write(d->receiver(), bytes); }, Qt::BlockingQueuedConnection);
}

QList<Submit> SmppSim::submits() const { QMutexLocker l(&d->mutex); return d->submits; }
int SmppSim::submitCount() const { QMutexLocker l(&d->mutex); return d->submitTotal; }
double SmppSim::sendingSeconds() const
{
    // Reads the atomics without the mutex and gives 0 until an answer follows the first submit;
    // first 1e9 ns and last 3.5e9 ns give 2.5 seconds.
    const qint64 first = d->firstSubmitNs, last = d->lastAnswerNs;
    return first >= 0 && last > first ? (last - first) / 1e9 : 0;
}
QList<quint32> SmppSim::binds() const { QMutexLocker l(&d->mutex); return d->binds; }
QList<QByteArray> SmppSim::bindPasswords() const { QMutexLocker l(&d->mutex); return d->bindPasswords; }
int SmppSim::enquireLinks() const { QMutexLocker l(&d->mutex); return d->enquireLinks; }
int SmppSim::enquireLinkAnswers() const { QMutexLocker l(&d->mutex); return d->enquireAnswers; }
int SmppSim::deliverAnswers() const { QMutexLocker l(&d->mutex); return d->deliverAnswers; }
QList<quint32> SmppSim::deliverStatuses() const { QMutexLocker l(&d->mutex); return d->deliverStatuses; }
QStringList SmppSim::answeredReceipts() const { QMutexLocker l(&d->mutex); return d->answeredReceipts; }
int SmppSim::deliversWaiting() const
{
    int n = 0;
    // Run on the simulator thread because the delivery queues are not under the mutex.
    QMetaObject::invokeMethod(d.get(), [&] { n = int(d->outQueue.size() + d->outstanding.size()); }, Qt::BlockingQueuedConnection);
    return n;
}
int SmppSim::unbinds() const { QMutexLocker l(&d->mutex); return d->unbinds; }
int SmppSim::unbindAnswers() const { QMutexLocker l(&d->mutex); return d->unbindAnswers; }
// Counts every connection ever accepted; openConnections gives those still open.
int SmppSim::connections() const { QMutexLocker l(&d->mutex); return d->accepted; }
int SmppSim::openConnections() const
{
    int n = 0;
    QMetaObject::invokeMethod(d.get(), [&] { n = int(d->conns.size()); }, Qt::BlockingQueuedConnection);
    return n;
}

// The condition is checked first, so one that already holds returns at once; between checks the
// caller's events are processed for up to 5 ms and the thread sleeps 1 ms, so the control's queued
// signals and the spies keep working. Returns false once more than ms milliseconds have passed.
bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace smppsim
