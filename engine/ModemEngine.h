// The seam between TKylixSMS and the engines that talk to a device.
// An engine lives on the control's worker thread and is called only from it:
// every call blocks until the device answers or the call's timeout runs out.
#pragma once

#include <QList>
#include <QString>

namespace varkul::engine {

struct ConnectSettings {
    int mode = 1;         // 1 COM port, 2 infrared, 3 Bluetooth, 4 USB
    int protocol = 1;     // 1 AT, 2 FBus, 3 MBus
    QString parameter;    // "PORT, SPEED"
    QString pin;
};

struct SendSettings {
    bool concatenated = true;
    bool flash = false;
    bool deliveryReport = false;
    int validity = 6;     // 1 hour, 6 hours, 1 day, 3 days, 1 week, maximum
    int timeoutSec = 30;
    int retries = 0;      // further attempts after the first
    int intervalSec = 0;  // pause between consecutive messages
};

struct StoredMessage {
    int folder = 0;
    int location = 0;
    int status = 0;       // 1 unread, 2 read, 3 unsent, 4 sent
    QString time, number, concatInfo, text;
};

// Receives what the device announces; called on the worker thread.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    virtual void smsReceived(const StoredMessage& msg, const QString& coding) = 0;
    virtual void deliveryReport(int folder, int location, const QString& number, const QString& time,
                                int reference, int status) = 0;
    virtual void ussd(const QString& text) = 0;
    virtual void call(const QString& number, int status) = 0;
};

class ModemEngine {
public:
    virtual ~ModemEngine() = default;

    virtual bool open(const ConnectSettings& settings, QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual QString manufacturer() = 0;
    virtual QString model() = 0;
    virtual QString firmware() = 0;
    virtual QString imei() = 0;
    virtual QString hardware() = 0;
    virtual QString deviceTime() = 0;
    virtual QString smsc() = 0;
    virtual QString networkInfo() = 0;
    virtual int batteryLevel() = 0;    // 0..100, negative when unknown
    virtual int receptionLevel() = 0;  // 0..100, negative when no usable device

    virtual bool setDeviceTime(const QString& text) = 0;
    virtual bool setSmsc(const QString& number) = 0;

    // Sends one message (all its parts); > 0 when the device accepted every part.
    virtual int sendSms(const QString& number, const QString& text, const SendSettings& settings) = 0;

    virtual QList<StoredMessage> readStored() = 0;
    virtual QString folderName(int folder) = 0;

    virtual bool dial(const QString& numberOrCode) = 0;
    virtual bool endCall() = 0;
    virtual void endUssd() = 0;
    virtual void setRejectIncomingCall(bool on) = 0;
    virtual void setAutoDeleteAllReport(bool on) = 0;

    // Called by the worker while connected and idle: read what the device
    // announced and pass it on to the sink.
    virtual void poll(EngineEvents& sink) = 0;
};

}  // namespace varkul::engine
