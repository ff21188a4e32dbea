// An SMS centre simulator speaking SMPP 3.4 on a local TCP port, for the
// SMPP engine's tests and benchmark. libsmpp34 packs and unpacks its PDUs.
//
// It binds transceivers, transmitters and receivers (one account), answers
// submit_sm after a latency with a message id, and answers enquire_link and
// unbind. Faults on demand: refusing bind_transceiver, a window limit
// (ESME_RTHROTTLED beyond it), throttling the next N submits, an error status
// for a number, no answers at all, answers held and sent last first, dropping
// every connection, raw bytes, a rate cap and every Nth submit throttled,
// malformed answers. It sends delivery receipts (TLV or text form, the id
// written as answered or in another form, by itself for every submit it takes
// and then before the submit's answer if asked), received messages (with a
// user data header or sar_ TLVs) and enquire_link, keeps at most a window of
// deliver_sm unanswered and offers those of a dropped connection again on the
// next, and records what it received.
//
// Thread-safe: it serves on its own thread while the test thread configures
// and inspects it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace smppsim {

// A submit_sm as the simulator read it.
struct Submit {
    QString source;
    int sourceTon = 0;
    int sourceNpi = 0;
    QString destination;
    int destTon = 0;
    quint8 esmClass = 0;
    quint8 dataCoding = 0;
    quint8 registeredDelivery = 0;
    QString validity;
    QByteArray shortMessage;
    quint32 sequence = 0;
    qint64 at = 0;           // ms since the simulator started
    QString messageId;       // given in the answer, empty when refused
    quint32 status = 0;      // the answer's status
};

// A message the centre hands to the client as deliver_sm.
struct Incoming {
    QString from;
    QString to;
    QByteArray shortMessage;
    quint8 dataCoding = 0;
    quint8 esmClass = 0;
    int sarRef = -1;         // >= 0: sar_ TLVs with these values
    int sarTotal = 0;
    int sarSeq = 0;
};

// How a receipt writes the id the centre's answer gave (hexadecimal, upper case).
enum class IdForm { Same, Decimal, ZeroPadded, LowerCase };

// Receipts the centre sends by itself for every submit it takes.
struct AutoReceipts {
    bool on = false;
    QString stat = QStringLiteral("DELIVRD");
    bool tlvForm = false;      // receipted_message_id and message_state; else the text form alone
    IdForm idForm = IdForm::Same;
    int answerDelayMs = 0;     // > 0: the receipt goes at once, the submit's answer this much later
};

// Answers to submits that do not hold together.
enum class Malformed {
    None,
    UnterminatedId,  // message_id without its closing NUL
    HugeId,          // a message_id of 60,000 octets
    StrayOctets,     // three octets after the id: an optional parameter cut short
    HugeLength,      // command_length 0x7FFFFFFF
    ShortLength,     // command_length 8
};

class SmppSim {
public:
    // With tls the centre speaks SMPP over TLS with the certificate of certificateFile().
    explicit SmppSim(bool tls = false);
    ~SmppSim();
    static QString certificateFile();
    SmppSim(const SmppSim&) = delete;
    SmppSim& operator=(const SmppSim&) = delete;

    quint16 port() const;
    // "smpp://SYSTEM_ID@127.0.0.1:PORT" (smpps:// with TLS) plus options.
    QString parameter(const QString& options = QString()) const;

    void setAccount(const QString& systemId, const QString& password);
    void setLatencyMs(int ms);
    void setWindowLimit(int submits);                       // 0: none
    void throttleNext(int count, quint32 status = 0x58);
    void setStatusFor(const QString& destination, quint32 status);
    void setRefuseTransceiver(bool refuse, bool withGenericNack = false);
    void setBindStatus(quint32 status);                     // every bind refused with it (0: bound)
    void setAnswering(bool on);                             // off: submits and enquire_link get no answer
    void setHoldAnswers(int count);                         // hold answers until count wait, then send them last first
    void setRecording(bool on);                             // off: submits are counted, not kept (long benchmarks)
    void setRateCap(int perSecond);                         // beyond it ESME_RTHROTTLED (0: none)
    void throttleEvery(int n, quint32 status = 0x58);       // every nth submit throttled (0: none)
    void setMalformedAnswers(Malformed kind);               // the answers to the submits it takes
    void setAutoReceipts(const AutoReceipts& receipts);
    void setDeliverWindow(int n);                           // deliver_sm unanswered at most (0: no limit)
    static QString idInForm(const QString& messageId, IdForm form);

    void dropConnections();
    void sendEnquireLink();
    void sendUnbind();                  // to every bound connection
    void sendReceipt(const QString& messageId, const QString& number, const QString& stat, bool tlvForm);
    void sendMessage(const Incoming& message);
    void sendRaw(const QByteArray& bytes);
    // count receipts of ids prefix+0 .. prefix+count-1 (text form, DELIVRD), queued behind the window.
    void sendReceipts(const QString& idPrefix, int count, const QString& number);

    QList<Submit> submits() const;
    int submitCount() const;
    // From the first submit's arrival to the last submit answer's leaving, in
    // seconds (0 before both): the time the centre spent on a send.
    double sendingSeconds() const;
    QList<quint32> binds() const;       // command ids of the binds, in order
    QList<QByteArray> bindPasswords() const;
    int enquireLinks() const;           // enquire_link received
    int enquireLinkAnswers() const;     // enquire_link_resp received
    int deliverAnswers() const;         // deliver_sm_resp received
    QList<quint32> deliverStatuses() const;  // their statuses, in order
    QStringList answeredReceipts() const;    // ids of the receipts answered ESME_ROK, in order
    int deliversWaiting() const;        // deliver_sm not yet answered ESME_ROK (sent or waiting for the window)
    int unbinds() const;
    int unbindAnswers() const;          // unbind_resp received
    int connections() const;            // accepted so far
    int openConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Processes this thread's events until cond holds or ms pass.
bool waitUntil(const std::function<bool()>& cond, int ms);

}  // namespace smppsim
