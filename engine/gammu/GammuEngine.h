// The libgammu engine: FBus and MBus, and AT when chosen. One GSM_StateMachine,
// used only on the control's worker thread (libgammu is not thread-safe).
#pragma once

#include <functional>

#include "../ModemEngine.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSet>
#include <gammu.h>

namespace varkul::engine {

class GammuEngine : public ModemEngine {
public:
    GammuEngine();
    ~GammuEngine() override;

    QString name() const override { return QStringLiteral("gammu"); }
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
    QList<int> lastSendReferences() const override { return m_sentReferences; }
    QList<StoredMessage> readStored(bool& ok) override;
    bool deleteReceived(const StoredMessage& msg) override;
    QString folderName(int folder) override;
    bool dial(const QString& numberOrCode) override;
    bool endCall() override;
    void endUssd() override;
    void setRejectIncomingCall(bool on) override;
    void setAutoDeleteAllReport(bool on) override;
    bool poll(EngineEvents& sink) override;

    // Called from libgammu's callbacks (inside GSM_ReadDevice); public for them only.
    struct Pending;
    Pending* pending() { return m_pending; }

private:
    bool check(int error, const char* what);
    bool deviceGone(int error) const;

    static constexpr int kSendTimedOut = -1;
    // > 0 sent (the reference), 0 refused or the line went away, kSendTimedOut no answer in time.
    int sendOnePart(GSM_SMSMessage& sms, int timeoutSec);
    int awaitSendAnswer(qint64 ms);
    bool fetchAndRaise(int folder, int location, EngineEvents& sink);
    void sweepInbox(EngineEvents& sink);
    void raiseKept(StoredMessage msg, EngineEvents& sink);
    // Walks every stored message of the device, batch by batch; a location
    // that cannot be decoded goes to unreadable and the walk goes on.
    // False when the walk ended on an error other than its end.
    bool forEachStored(const char* what, const std::function<void(GSM_SMSMessage&)>& each,
                       const std::function<void(int folder, int location)>& unreadable = {});
    bool resync();  // closes and opens the connection again
    bool ready();   // resyncs when needed; true when the device can be used

    GSM_StateMachine* m_sm = nullptr;
    bool m_broken = false;      // the line went away: every call fails until close()
    bool m_sweepInbox = false;  // raise unread stored messages at the next poll
    bool m_resync = false;      // an answer went missing: reconnect before the next command
    bool m_reconnecting = false;  // a reconnect failed on a device still there: try again (m_sm is null)
    QElapsedTimer m_lastReconnect;
    QElapsedTimer m_presenceChecked;
    bool devicePresent();
    ConnectSettings m_settings;
    GSM_SMSC m_smsc{};
    bool m_haveSmsc = false;
    Pending* m_pending = nullptr;
    QSet<QPair<int, int>> m_raised;  // folder and location of messages raised and not yet deleted
    bool m_rejectCalls = false;
    bool m_autoDeleteReports = false;
    unsigned char m_concatReference = 0;
    QList<int> m_sentReferences;   // the modem's message reference of each part the last send got out
    QString m_debugFile;
};

}  // namespace varkul::engine
