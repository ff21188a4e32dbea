// TKylixSMS: the modem control. One instance lives on the user-interface
// thread (the main window holds it as KylixSMS).
//
// Operations block their caller until the device answers, but run a local
// event loop while they wait, so timers, window events and this control's
// own events keep being handled. An operation called from inside such a wait
// (from a timer or an event handler) is queued behind the running one. The
// device work runs on one worker thread that owns the engine; events are
// delivered on the thread that owns the control.
//
// Results: integer operations return > 0 on success and 0 (or less) on
// failure; text operations return an empty text when the device gives none;
// GetReceptionLevel is negative when no usable device answers. Once the
// application quits (QCoreApplication::exit), a waiting operation ends at once
// with its failure result, and so does every later one.
//
// Received messages: a message the device keeps in its memory is deleted
// there only after OnNewSMSReceived had a receiver and its handlers have
// returned. While nothing is connected to OnNewSMSReceived, received
// messages stay unread in the device.
#pragma once

#include "ModemEngine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace varkul::engine {
class ControlWorker;
}

class TKylixSMS : public QObject {
    Q_OBJECT
    Q_PROPERTY(int ConnectionMode READ ConnectionMode WRITE setConnectionMode)
    Q_PROPERTY(int ConnectionProtocol READ ConnectionProtocol WRITE setConnectionProtocol)
    Q_PROPERTY(QString ConnectionParameter READ ConnectionParameter WRITE setConnectionParameter)
    Q_PROPERTY(QString PINCode READ PINCode WRITE setPINCode)
    Q_PROPERTY(int NeedLog READ NeedLog WRITE setNeedLog)
    Q_PROPERTY(int SMSValidity READ SMSValidity WRITE setSMSValidity)
    Q_PROPERTY(int IsConcatenatedSMS READ IsConcatenatedSMS WRITE setIsConcatenatedSMS)
    Q_PROPERTY(int IsFlashSMS READ IsFlashSMS WRITE setIsFlashSMS)
    Q_PROPERTY(int RejectIncomingCall READ RejectIncomingCall WRITE setRejectIncomingCall)
    Q_PROPERTY(int AutoDeleteAllReport READ AutoDeleteAllReport WRITE setAutoDeleteAllReport)
    Q_PROPERTY(int RequestDeliveryReport READ RequestDeliveryReport WRITE setRequestDeliveryReport)
    Q_PROPERTY(int SendInterval READ SendInterval WRITE setSendInterval)
    Q_PROPERTY(int SendTimeout READ SendTimeout WRITE setSendTimeout)
    Q_PROPERTY(int SendRetryTimes READ SendRetryTimes WRITE setSendRetryTimes)
    Q_PROPERTY(int LastReadSMSFolder READ LastReadSMSFolder)
    Q_PROPERTY(int LastReadSMSLocation READ LastReadSMSLocation)
    Q_PROPERTY(int LastReadSMSStatus READ LastReadSMSStatus)
    Q_PROPERTY(int LastReadSMSCoding READ LastReadSMSCoding)
    Q_PROPERTY(QString LastReadSMSTime READ LastReadSMSTime)
    Q_PROPERTY(QString LastReadSMSNumber READ LastReadSMSNumber)
    Q_PROPERTY(QString LastReadSMSConcatenatedInfo READ LastReadSMSConcatenatedInfo)
    Q_PROPERTY(QString LastReadSMSText READ LastReadSMSText)
    Q_PROPERTY(QString EngineName READ EngineName WRITE setEngineName)
    Q_PROPERTY(QString LastError READ LastError)

public:
    explicit TKylixSMS(QObject* parent = nullptr);
    ~TKylixSMS() override;

    // --- connection -------------------------------------------------------
    int ConnectionMode() const { return m_mode; }          // 1 COM port, 2 infrared, 3 Bluetooth, 4 USB
    void setConnectionMode(int v) { m_mode = v; }
    int ConnectionProtocol() const { return m_protocol; }  // 1 AT, 2 FBus, 3 MBus
    void setConnectionProtocol(int v) { m_protocol = v; }
    QString ConnectionParameter() const { return m_parameter; }  // "PORT, SPEED"; PORT a path, COMn or BT address
    void setConnectionParameter(const QString& v) { m_parameter = v; }
    QString PINCode() const { return m_pin; }
    void setPINCode(const QString& v) { m_pin = v; }
    int NeedLog() const { return m_needLog; }
    void setNeedLog(int v) { m_needLog = v; }
    // The password of an SMS centre (a parameter "smpp://ID@HOST:PORT"), kept
    // in memory only; when none is set, VARKUL_SMPP_PASSWORD is used.
    void setSmppPassword(const QString& v) { m_smppPassword = v; }
    // The file an SMS centre's concatenation reference is kept in between runs (set before Connect).
    void setReferenceFile(const QString& v) { m_referenceFile = v; }

    // --- sending options --------------------------------------------------
    int SMSValidity() const { return m_validity; }  // 1 hour, 6 hours, 1 day, 3 days, 1 week, 6 maximum
    void setSMSValidity(int v) { m_validity = v; }
    int IsConcatenatedSMS() const { return m_concat; }
    void setIsConcatenatedSMS(int v) { m_concat = v ? 1 : 0; }
    int IsFlashSMS() const { return m_flash; }
    void setIsFlashSMS(int v) { m_flash = v ? 1 : 0; }
    int RequestDeliveryReport() const { return m_report; }
    void setRequestDeliveryReport(int v) { m_report = v ? 1 : 0; }
    int SendInterval() const { return m_interval; }  // seconds between consecutive SendSMS
    void setSendInterval(int v) { m_interval = v; }
    int SendTimeout() const { return m_timeout; }    // seconds to wait for the modem's answer per part
    void setSendTimeout(int v) { m_timeout = v; }
    int SendRetryTimes() const { return m_retries; } // further attempts per part
    void setSendRetryTimes(int v) { m_retries = v; }

    // --- device options (take effect at once when connected, else at Connect) --
    int RejectIncomingCall() const { return m_rejectCalls; }
    void setRejectIncomingCall(int v);
    int AutoDeleteAllReport() const { return m_autoDeleteReports; }
    void setAutoDeleteAllReport(int v);

    // --- last message read by ReadSMS ------------------------------------
    int LastReadSMSFolder() const { return m_lastFolder; }
    int LastReadSMSLocation() const { return m_lastLocation; }
    int LastReadSMSStatus() const { return m_lastStatus; }  // 1 unread, 2 read, 3 unsent, 4 sent
    int LastReadSMSCoding() const { return m_lastCoding; }  // 1 GSM, 2 UCS2, 3 8-bit
    QString LastReadSMSTime() const { return m_lastTime; }
    QString LastReadSMSNumber() const { return m_lastNumber; }
    QString LastReadSMSConcatenatedInfo() const { return m_lastConcat; }  // "reference,part,total" or empty
    QString LastReadSMSText() const { return m_lastText; }

    // --- engine choice, diagnostics and the connection's state -----------
    // Engine choice: "" automatic (VARKUL_ENGINE, else by protocol), "gammu", "native".
    QString EngineName() const { return m_engineName; }
    void setEngineName(const QString& v) { m_engineName = v; }
    // Why the last failed operation failed, for diagnostics ("" after a success).
    QString LastError() const { return m_lastError; }
    // The application is quitting: every operation fails at once (and one under
    // way ended without the device's answer).
    bool quitting() const { return m_quitting; }
    // The application quit while a send begun by startSendSMS was under way:
    // it ends without the device's answer, and every later operation fails at once.
    void markQuitting() { m_quitting = true; }
    bool IsConnected() const { return m_connected; }

    // --- operations -------------------------------------------------------
    Q_INVOKABLE int Connect();
    Q_INVOKABLE int Disconnect();
    Q_INVOKABLE QString GetManufacturer();
    Q_INVOKABLE QString GetModel();
    Q_INVOKABLE QString GetFirmware();
    Q_INVOKABLE QString GetIMEI();
    Q_INVOKABLE QString GetIMSI();         // the SIM's subscriber identity (IMSI)
    // The same without waiting: done(imsi) runs on this control's thread later
    // (an empty text when it is not connected or the device does not tell).
    void readIMSI(std::function<void(const QString&)> done);
    Q_INVOKABLE QString GetHardware();
    Q_INVOKABLE QString GetDeviceTime();   // "yyyy-MM-dd HH:mm:ss"
    Q_INVOKABLE QString GetSMSC();
    Q_INVOKABLE QString GetNetworkInfo();
    Q_INVOKABLE int GetBatteryLevel();     // 0..100, 0 when the device gives none
    Q_INVOKABLE int GetReceptionLevel();   // 0..100, negative when no usable device
    Q_INVOKABLE int SetDeviceTime(const QString& text);  // as GetDeviceTime gives it
    Q_INVOKABLE int SetSMSC(const QString& number);
    Q_INVOKABLE int SendSMS(const QString& number, const QString& text);
    // How one send begun by startSendSMS ended.
    struct SendOutcome {
        quint64 job = 0;          // as startSendSMS returned it
        int result = 0;           // > 0 sent (the message reference), 0 not sent
        bool unanswered = false;  // as SendUnanswered()
        bool silent = false;      // as SendSilent()
        QList<int> references;    // as LastSendReferences()
        QStringList messageIds;   // an SMS centre's id of each part, in part order
        QString error;            // as LastError()
    };
    // SendSMS without waiting: the same job is queued on the worker and
    // sendDone(outcome) then sendFinished(result) follow on this control's
    // thread, with SendUnanswered(), SendSilent(), LastSendReferences() and
    // LastError() set for it (also when it could not start: not connected, or
    // the application quits). Returns the job's number. Several controls send
    // side by side this way; on a modem, sends started on one control run one
    // after another, while an SMS centre keeps up to SendWindow() under way at
    // the centre and queues the rest in its client (its pace is its tps=
    // option: SendInterval does not apply).
    quint64 startSendSMS(const QString& number, const QString& text);
    // How many sends may be under way on this connection at once: 1 for a
    // modem, the window of an SMS centre (known once connected).
    int SendWindow() const { return m_sendWindow; }
    // The last SendSMS failed because the modem never answered a message it had
    // been given (within twice SendTimeout): it may have sent it. It was not
    // tried again, and the modem may still be busy.
    bool SendUnanswered() const { return m_sendUnanswered; }
    // The last SendSMS failed because the modem said nothing at all (it took
    // no message): nothing went out, and the modem looks stuck.
    bool SendSilent() const { return m_sendSilent; }
    // The modem's message reference of each part the last SendSMS got out, in
    // part order (delivery reports name their message by it); empty when
    // nothing went out.
    QList<int> LastSendReferences() const { return m_sendReferences; }
    // The SMS centre's id of the delivery report being raised (OnNewDeliveryReport
    // handlers read it); empty for a modem's report.
    QString LastReportMessageId() const { return m_reportMessageId; }
    // Called from a handler of OnNewDeliveryReport that stores the report
    // later (in a batch): an SMS centre's receipt is answered when the
    // returned function is called (from any thread), with true once it is
    // stored, false when it could not be (the centre offers it again). Without
    // it a report is answered when the handlers have returned.
    std::function<void(bool)> deferReportAnswer();
    Q_INVOKABLE QString GetSMSCodingInfo(const QString& text) const;  // "count,limit,coding"; no device needed
    Q_INVOKABLE int ReadSMS(int first);    // 1 first, 0 next; > 0 one message read into LastReadSMS*, 0 none left, < 0 the device refused the listing
    Q_INVOKABLE QString GetFolderName(int folder);
    Q_INVOKABLE int Dial(const QString& numberOrCode);
    Q_INVOKABLE int EndCall();
    Q_INVOKABLE int EndUSSD();

    // Called from a handler of OnNewSMSReceived that could not take the message
    // over (it could not be recorded): the modem keeps its copy, and it is raised
    // again at the next connect.
    void keepReceivedInModem() { m_keepReceived = true; }

signals:
    void OnNewSMSReceived(int Folder, int Location, const QString& Number, const QString& Text,
                          const QString& Time, const QString& ConcatenatedInfo, int Coding, int Status);
    // Status: 1 delivered, 2 the network is still trying, 3 not delivered,
    // 4 not delivered because the validity period ran out.
    void OnNewDeliveryReport(int Folder, int Location, const QString& Number, const QString& Time,
                             int Reference, int Status);
    void OnNewUSSD(const QString& Text);
    void OnNewCall(const QString& Number, int Status);
    // The device went away while connected (unplugged, powered off, line closed);
    // IsConnected() is false and LastError() says why.
    void ConnectionLost();
    // A send begun by startSendSMS ended: > 0 sent (the message reference), 0 not sent.
    void sendFinished(int result);
    // The same end, with everything known of it (emitted just before sendFinished).
    void sendDone(const TKylixSMS::SendOutcome& outcome);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    QString RawFirmware();
    template <typename R>
    R call(R failure, std::function<R(varkul::engine::ControlWorker&)> job);
    template <typename R>
    R waitFor(R failure, std::function<void(std::function<void(R)>)> start);
    // Queues job on the worker; done(result) runs on this control's thread.
    template <typename R>
    void post(std::function<R(varkul::engine::ControlWorker&)> job, std::function<void(R)> done);
    // The send job of SendSMS and startSendSMS; done gets the outcome after the flags are set.
    void queueSend(const QString& number, const QString& text, std::function<void(const SendOutcome&)> done);
    SendOutcome sendResult(const varkul::engine::SendOutcome& raw);
    void fail(const QString& reason) { m_lastError = reason; }

    int m_mode = 1, m_protocol = 1;
    QString m_parameter = QStringLiteral("COM1, 9600");
    QString m_pin;
    QString m_smppPassword;
    QString m_referenceFile;
    int m_needLog = 0;
    int m_validity = 6, m_concat = 1, m_flash = 0, m_report = 0;
    int m_interval = 0, m_timeout = 28, m_retries = 0;
    int m_rejectCalls = 0, m_autoDeleteReports = 0;
    int m_lastFolder = 0, m_lastLocation = 0, m_lastStatus = 0, m_lastCoding = 0;
    QString m_lastTime, m_lastNumber, m_lastConcat, m_lastText;
    QString m_engineName, m_lastError;
    bool m_connected = false;
    bool m_quitting = false;  // the application quits: every operation fails at once
    bool m_sendUnanswered = false, m_sendSilent = false;
    QList<int> m_sendReferences;
    QString m_reportMessageId;
    int m_sendWindow = 1;
    bool m_ownPace = false;  // the engine paces its sends (an SMS centre): SendInterval does not apply
    std::function<void(bool)> m_reportAnswer;  // the report being raised waits for this answer
    quint64 m_sendJob = 0;
    bool m_keepReceived = false;  // set by keepReceivedInModem() during OnNewSMSReceived
    std::shared_ptr<std::atomic<bool>> m_takesMessages = std::make_shared<std::atomic<bool>>(false);
    QList<varkul::engine::StoredMessage> m_stored;  // ReadSMS cursor
    int m_readPos = 0;

    varkul::engine::ControlWorker* m_worker = nullptr;  // lives on m_thread
    class QThread* m_thread = nullptr;
};
