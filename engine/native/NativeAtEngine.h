// The engine of our own for AT-command modems (COM port, USB serial and
// Bluetooth serial devices): PDU mode, sending as fast as the modem answers.
#pragma once

#include "AtChannel.h"
#include "SerialPort.h"

#include "ModemEngine.h"

#include <QSet>
#include <QString>

#include <memory>

namespace varkul::engine::native {

class NativeAtEngine : public ModemEngine {
public:
    NativeAtEngine();
    ~NativeAtEngine() override;

    QString name() const override { return QStringLiteral("native"); }
    bool open(const ConnectSettings& settings, QString* reason) override;
    void close() override;
    bool isOpen() const override;

    QString manufacturer() override;
    QString model() override;
    QString firmware() override;
    QString imei() override;
    QString imsi() override;
    QString hardware() override;
    QString deviceTime() override;
    QString smsc() override;
    QString networkInfo() override;
    int batteryLevel() override;
    int receptionLevel() override;

    bool setDeviceTime(const QString& text) override;
    bool setSmsc(const QString& number) override;

    int sendSms(const QString& number, const QString& text, const SendSettings& settings) override;
    QList<int> lastSendReferences() const override { return sentReferences_; }

    QList<StoredMessage> readStored(bool& ok) override;
    bool deleteReceived(const StoredMessage& msg) override;
    QString folderName(int folder) override;

    bool dial(const QString& numberOrCode) override;
    bool endCall() override;
    void endUssd() override;
    void setRejectIncomingCall(bool on) override { rejectCalls_ = on; }
    void setAutoDeleteAllReport(bool on) override { deleteReports_ = on; }

    bool poll(EngineEvents& sink) override;

private:
    AtReply run(const QByteArray& command, int timeoutMs = 5000);
    QString identity(const QByteArray& command, const char* prefix);
    bool selectMemory(const QByteArray& memory);
    void fetchStored(const QByteArray& memory, int index, bool report, EngineEvents& sink);
    // Raises a received message or report; location 0 for one the modem did not store.
    // status: 1 unread, 2 read (one left in the modem by an earlier run).
    void raise(const QByteArray& pduHex, const QByteArray& memory, int location, EngineEvents& sink, int status = 1);
    void handle(const Urc& urc, EngineEvents& sink);
    struct Listed {
        int index = 0;
        int stat = 0;  // 0 unread, 1 read, 2 unsent, 3 sent
        QByteArray pdu;
    };
    QList<QByteArray> readableMemories();
    // AT+CMGL=which in that memory; *ok (when given) false when the modem refused it.
    QList<Listed> list(const QByteArray& memory, int which, bool* ok = nullptr);
    void raiseWaiting(EngineEvents& sink);

    SerialPort port_;
    std::unique_ptr<AtChannel> channel_;
    QByteArray memory_;           // the memory AT+CPMS last selected for reading
    int reference_ = 0;           // concatenation reference of the last long message
    QList<int> sentReferences_;   // the modem's message reference of each part the last send got out
    int silentCommands_ = 0;      // commands in a row that got no answer
    bool rejectCalls_ = false;
    bool deleteReports_ = false;
    bool callerIdOn_ = false;
    bool ussdPacked_ = false;     // the modem wants USSD texts as packed septets
    bool gsmCharset_ = false;     // the modem took AT+CSCS="GSM"
    bool waitingPending_ = false;  // received messages left in the modem are raised once someone takes messages
    QSet<QByteArray> raised_;       // "MEM:index" of received messages raised and not yet deleted
    QSet<QByteArray> undecodable_;  // "MEM:index" of stored messages that could not be decoded, reported once
};

}  // namespace varkul::engine::native
