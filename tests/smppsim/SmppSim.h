// An SMS centre simulator speaking SMPP 3.4 on a local TCP port, for the
// SMPP engine's tests and benchmark. libsmpp34 packs and unpacks its PDUs.
//
// It binds transceivers, transmitters and receivers (one account), answers
// submit_sm after a latency with a message id, and answers enquire_link and
// unbind. Faults on demand: refusing bind_transceiver, a window limit
// (ESME_RTHROTTLED beyond it), throttling the next N submits, an error status
// for a number, no answers at all, answers held and sent last first, dropping
// every connection, raw bytes. It sends delivery receipts (TLV or text form),
// received messages (with a user data header or sar_ TLVs) and enquire_link,
// and records what it received.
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
    void setAnswering(bool on);                             // off: submits and enquire_link get no answer
    void setHoldAnswers(int count);                         // hold answers until count wait, then send them last first
    void setRecording(bool on);                             // off: submits are counted, not kept (long benchmarks)

    void dropConnections();
    void sendEnquireLink();
    void sendUnbind();                  // to every bound connection
    void sendReceipt(const QString& messageId, const QString& number, const QString& stat, bool tlvForm);
    void sendMessage(const Incoming& message);
    void sendRaw(const QByteArray& bytes);

    QList<Submit> submits() const;
    int submitCount() const;
    QList<quint32> binds() const;       // command ids of the binds, in order
    QList<QByteArray> bindPasswords() const;
    int enquireLinks() const;           // enquire_link received
    int enquireLinkAnswers() const;     // enquire_link_resp received
    int deliverAnswers() const;         // deliver_sm_resp received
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
