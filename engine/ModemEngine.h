// The seam between TKylixSMS and the engines that talk to a device.
//
// An engine is created by the factory (EngineFactory.h) and lives on the
// control's worker thread: it is created, called and destroyed only there.
// Every call blocks until the device answers or the call's own timeout runs
// out; nothing may block forever (a dead line ends each call with a failure).
//
// What the control layer does itself, so engines need not: the blocking of
// the caller with a local event loop, queueing of calls, SendInterval (pause
// between consecutive SendSMS operations), the ReadSMS cursor over
// readStored(), the coding information (SmsCoding.h), the COMn lookup
// (PortResolver.h: open() receives the resolved device path).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace varkul::engine {

struct ConnectSettings {
    int mode = 1;         // 1 COM port, 2 infrared, 3 Bluetooth, 4 USB
    int protocol = 1;     // 1 AT, 2 FBus, 3 MBus
    QString parameter;    // "PORT, SPEED" as the operator typed it
    QString device;       // PORT resolved: a device path or a Bluetooth address
    int speed = 0;        // SPEED, 0 when not given
    QString pin;          // entered when the SIM asks for it
    bool log = false;     // NeedLog: engines may write a debug log (see VARKUL_MODEM_LOG)
    QString password;     // an SMS centre's password (smpp:// parameters); never logged
    // Where an SMS centre's engine keeps its last concatenation reference, so
    // the next run goes on from it (empty: each run starts anew).
    QString referenceFile;
};

struct SendSettings {
    bool concatenated = true;   // long texts as one concatenated message, else as separate messages
    bool flash = false;         // class 0
    bool deliveryReport = false;
    int validity = 6;           // 1 hour, 6 hours, 1 day, 3 days, 1 week, maximum
    int timeoutSec = 30;        // per part: wait this long for the modem's answer
    int retries = 0;            // further attempts per part after the first
};

// sendSms(): a part went to the modem and no final answer came, neither within
// the timeout nor within a second timeout's wait. The modem may have sent it;
// nothing more was tried, and the modem may still be busy with it.
inline constexpr int kSendUnanswered = -2;
// sendSms(): the modem said nothing at all to the last attempt (it took no
// message): nothing went out, and the modem looks stuck.
inline constexpr int kSendNoAnswer = -3;

// Coding values used in events and ReadSMS.
enum SmsCodingValue { CodingGsm = 1, CodingUcs2 = 2, Coding8bit = 3 };

// A stored or received message (one part of a concatenated message).
struct StoredMessage {
    int folder = 0;
    int location = 0;
    int status = 0;       // 1 unread, 2 read, 3 unsent, 4 sent
    int coding = CodingGsm;
    QString time;         // "yyyy-MM-dd HH:mm:ss" (the message centre's stamp), empty when unknown
    QString number;
    QString concatInfo;   // "reference,part,total" for a part of a long message, empty otherwise
    QString text;
    QString memory;       // the device memory that keeps it ("SM", "ME", ...) where the engine needs it
    bool kept = false;    // it stays in the device until deleteReceived() (a received message read from memory)
    bool readable = true; // false: the device holds something here that could not be decoded (no number, no text)
    quint64 answer = 0;   // an SMS centre's deliver_sm waiting for its answer (answerDelivered()), 0 none
};

struct DeliveryReport {
    int folder = 0;
    int location = 0;
    QString number;
    QString time;         // "yyyy-MM-dd HH:mm:ss" when the message was delivered (discharge time)
    int reference = 0;    // the message reference the modem gave the sent message
    // 1 delivered, 2 still trying, 3 failed, 4 failed: the validity period ran out;
    // an SMS centre's final states beside them: 5 accepted (ACCEPTD), 6 unknown (UNKNOWN)
    int status = 0;
    QString messageId;    // an SMS centre's receipt: the id its answer to the submit gave the part
    quint64 answer = 0;   // an SMS centre's deliver_sm waiting for its answer (answerDelivered()), 0 none
};

// How one send ended (beginSend()).
struct SendOutcome {
    int result = 0;           // as sendSms() returns it
    QList<int> references;    // as lastSendReferences() gives them
    QStringList messageIds;   // an SMS centre's id of each part, in part order
    QString reason;           // why it failed, for the log (empty when sent)
};

// Receives what the device announces; called on the worker thread.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    virtual void smsReceived(const StoredMessage& msg) = 0;
    virtual void deliveryReport(const DeliveryReport& report) = 0;
    virtual void ussd(const QString& text) = 0;
    virtual void call(const QString& number, int status) = 0;  // status 1 incoming ringing, 2 ended
    // Whether anyone takes received messages now. While nobody does, engines
    // leave messages announced by location unread in the device and raise
    // them once someone does.
    virtual bool takesMessages() const { return true; }
};

class ModemEngine {
public:
    virtual ~ModemEngine() = default;

    virtual QString name() const = 0;  // "gammu", "native"

    // Connects; on failure returns false and a reason an operator can act on.
    virtual bool open(const ConnectSettings& settings, QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual QString manufacturer() = 0;
    virtual QString model() = 0;
    virtual QString firmware() = 0;
    virtual QString imei() = 0;
    virtual QString imsi() = 0;       // the SIM's subscriber identity, empty when the device gives none
    virtual QString hardware() = 0;
    virtual QString deviceTime() = 0;  // "yyyy-MM-dd HH:mm:ss", empty when the device gives none
    virtual QString smsc() = 0;
    virtual QString networkInfo() = 0;
    virtual int batteryLevel() = 0;    // 0..100, negative when unknown
    virtual int receptionLevel() = 0;  // 0..100, negative when no usable device

    virtual bool setDeviceTime(const QString& text) = 0;  // text as deviceTime() gives it
    virtual bool setSmsc(const QString& number) = 0;

    // Sends one text to one number: with settings.concatenated as one
    // concatenated message, otherwise as consecutive plain messages (never
    // truncated). Returns > 0 when the device accepted every part (the
    // message reference of the last part, at least 1), <= 0 otherwise.
    virtual int sendSms(const QString& number, const QString& text, const SendSettings& settings) = 0;
    // The message reference the device gave each part the last sendSms() got
    // out, in part order (parts that did not go out are missing).
    virtual QList<int> lastSendReferences() const { return {}; }

    // How many sends may be under way at once: 1 for a modem, an SMS
    // centre's window for SMPP. With more than one, the control starts sends
    // with beginSend() and does not wait between them.
    virtual int sendWindow() const { return 1; }
    // Starts one send without blocking; done is called exactly once, from any
    // thread, when it ended. The default runs sendSms() and calls done at once.
    virtual void beginSend(const QString& number, const QString& text, const SendSettings& settings,
                           std::function<void(const SendOutcome&)> done)
    {
        SendOutcome o;
        o.result = sendSms(number, text, settings);
        o.references = lastSendReferences();
        done(o);
    }

    // Every stored message of every folder, in folder and location order;
    // a location whose content cannot be decoded is listed with readable false.
    // ok is false when the device refused the listing (nothing could be read).
    virtual QList<StoredMessage> readStored(bool& ok) = 0;
    // Deletes a received message that smsReceived() raised with kept set, once
    // the application has taken it over. False when the device refused.
    virtual bool deleteReceived(const StoredMessage& msg) = 0;
    virtual QString folderName(int folder) = 0;

    virtual bool dial(const QString& numberOrCode) = 0;  // a code starting with * or # goes out as USSD
    virtual bool endCall() = 0;
    virtual void endUssd() = 0;
    virtual void setRejectIncomingCall(bool on) = 0;
    virtual void setAutoDeleteAllReport(bool on) = 0;

    // What an SMS centre delivers (a report or message raised with answer set)
    // is answered only when the application says so: stored true once it is on
    // disk, false when it could not be stored (the centre offers it again later).
    virtual void answerDelivered(quint64 answer, bool stored) { (void)answer; (void)stored; }
    // An engine that learns of events on a thread of its own calls wake (from
    // any thread) so that poll() runs at once rather than at the next tick.
    virtual void setWake(std::function<void()> wake) { (void)wake; }
    // Whether SendInterval paces this engine's sends (a modem's); an SMS
    // centre's pace is its own (tps=).
    virtual bool pacedByInterval() const { return true; }

    // Called by the worker while connected and idle, every few tens of
    // milliseconds: read what the device announced and pass it to the sink.
    // Received messages are raised and stay in the device: the control
    // deletes them with deleteReceived() after the application took them.
    // A message that cannot be decoded is never raised and never deleted.
    // Returns false when the device has gone away (the control then closes it).
    virtual bool poll(EngineEvents& sink) = 0;
};

}  // namespace varkul::engine
