// The worker side of TKylixSMS: owns the engine on its own thread, runs the
// requests one after another and polls the device while connected and idle.
#pragma once

#include "ModemEngine.h"

#include <QList>
#include <QObject>
#include <atomic>
#include <QPointer>
#include <functional>
#include <memory>

class QTimer;

namespace varkul::engine {

class ControlWorker : public QObject, public EngineEvents {
    Q_OBJECT
public:
    explicit ControlWorker(QObject* control);
    ~ControlWorker() override;

    // Called on the worker thread by the control's requests.
    bool connectDevice(const QString& engineName, ConnectSettings settings, QString* reason);
    void disconnectDevice();
    // Raises what the device has sent by now (the poll timer does this every few tens of ms).
    void pollOnce();
    ModemEngine* engine() const { return m_engine.get(); }
    // Waits until intervalSec have passed since the last send ended, handling device events meanwhile.
    void waitInterval(int intervalSec);
    void sendFinished();
    // After every request: a device that went away is closed and reported.
    void checkLine();
    // Device options: set from any thread, passed to the engine before each poll and request.
    void setRejectIncomingCall(bool on) { m_rejectCalls = on; }
    void setAutoDeleteAllReport(bool on) { m_autoDeleteReports = on; }
    void syncOptions();

    // Delivery of events to the control's thread; set by the control.
    // onSms receives, for a message kept in the device (or a centre's waiting
    // for its answer), a function to call (on any thread) with true once the
    // application has taken the message over: the worker then deletes it from
    // the device (answers the centre); with false it stays there (the centre
    // is told to offer it again). Otherwise that function is empty.
    std::function<void(const StoredMessage&, std::function<void(bool)>)> onSms;
    std::function<bool()> takesMessagesNow;  // whether a receiver takes messages
    // The same for a report: the function is empty unless the report waits for an answer.
    std::function<void(const DeliveryReport&, std::function<void(bool)>)> onReport;
    std::function<void(const QString&)> onUssd;
    std::function<void(const QString&, int)> onCall;
    std::function<void()> onLineLost;

    void smsReceived(const StoredMessage& msg) override;
    void deliveryReport(const DeliveryReport& report) override;
    void ussd(const QString& text) override;
    void call(const QString& number, int status) override;
    bool takesMessages() const override { return takesMessagesNow && takesMessagesNow(); }

    void start();  // on the worker thread: creates the poll timer

private:
    bool openEngine(std::unique_ptr<ModemEngine> engine, const ConnectSettings& settings, QString* reason);
    void deleteTaken(const StoredMessage& msg, quint64 connection);
    // A function answering a centre's deliver_sm from any thread, on this connection only.
    std::function<void(bool)> answerer(quint64 answer);
    void retryDeletes();

    QPointer<QObject> m_control;
    std::unique_ptr<ModemEngine> m_engine;
    QTimer* m_pollTimer = nullptr;
    std::atomic<bool> m_rejectCalls{false}, m_autoDeleteReports{false};
    std::shared_ptr<std::atomic<bool>> m_wakePending = std::make_shared<std::atomic<bool>>(false);
    bool m_haveLastSend = false;
    qint64 m_lastSendEndMs = 0;
    quint64 m_connection = 0;  // counts connects and disconnects: a location is valid within one
    struct DeleteRetry {
        StoredMessage msg;
        int tries = 0;
        qint64 dueMs = 0;
    };
    QList<DeleteRetry> m_deleteRetries;  // taken messages the device refused to delete (this connection)
};

}  // namespace varkul::engine
