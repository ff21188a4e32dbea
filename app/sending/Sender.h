// A sender: what the send engine deals messages to. A modem, or an SMS
// centre's connection, or in the tests a fake; the engine never knows which.
// It asks the sender what differs: how many messages it may have under way
// (its window), how many unanswered messages in a row mean it is stuck, and
// the words for why a message failed. What the operator set for it (label,
// SIM key, interval, daily limit) is fixed when the builder makes it
// (SenderBuilder.h).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TKylixSMS;

namespace varkul::sending {

// What the operator set for a sender.
struct SenderProfile {
    QString label;        // how the operator knows it: the port, or a centre's account
    QString simKey;       // whose day count it adds to: the IMSI, a centre's account, else the port
    int intervalSec = 0;  // shortest time between two of its messages; 0 none
    int dailyLimit = 0;   // messages per SIM and day; 0 none
};

// The send settings every message is given (the settings boxes of the send).
struct MessageSettings {
    bool requestReport = false;
    int intervalSec = 0;   // the longer of this and the sender's own interval applies
    int retryTimes = 0;    // further attempts of a part within one message
    int timeoutSec = 28;
    int validity = 6;      // 1 .. 6
};

class Sender : public QObject {
    Q_OBJECT
public:
    // How one message ended.
    struct Outcome {
        quint64 job = 0;           // as start() returned it
        int result = 0;            // > 0 it went out
        QList<int> references;     // the reference of each part that went out
        QStringList messageIds;    // an SMS centre's id of each part
        QString error;             // the device's reason when it failed (English, for logs)
        bool unanswered = false;   // it took the whole message and never answered: it may have gone out
        bool silent = false;       // it said nothing at all: nothing went out
        bool lineDown = false;     // it is no longer connected
        bool interrupted = false;  // the application quit under it
    };

    explicit Sender(SenderProfile profile, QObject* parent = nullptr);
    ~Sender() override;

    const SenderProfile& profile() const { return profile_; }
    const QString& label() const { return profile_.label; }
    const QString& simKey() const { return profile_.simKey; }

    // Messages it may have under way at once (a modem 1, a centre twice its
    // window: one at the centre, one waiting in the client).
    virtual int window() const = 0;
    // Unanswered messages in a row after which it counts as stuck (a modem: the
    // first; a centre: more than its window, as a dropped line leaves a window
    // unanswered and comes back).
    virtual int stuckAfter() const = 0;
    virtual bool isConnected() const = 0;
    // Why a message failed, in Persian, as the recipients' details show it.
    virtual QString failureReason(const Outcome& outcome) const;
    // The parts the text takes.
    virtual int partsOf(const QString& text) const = 0;
    // Before each message: the send's settings.
    virtual void configure(const MessageSettings& settings) = 0;
    // Starts one message; done(outcome) follows (never from inside start()).
    virtual quint64 start(const QString& number, const QString& text) = 0;
    // The application quits: every message under way ends without an answer.
    virtual void abandon() = 0;
    virtual bool quitting() const = 0;

signals:
    void done(const varkul::sending::Sender::Outcome& outcome);

protected:
    // The words of what only a centre says differently.
    virtual bool isCentre() const { return false; }

private:
    SenderProfile profile_;
};

// A sender on a modem control (a modem, or an SMS centre over SMPP). It
// watches the control: when the control goes away, its messages under way
// end as a line that went down. The lease (when given) is held as long as
// the sender lives: the modem list refuses to remove or reconnect a modem
// whose lease is held.
class ControlSender : public Sender {
    Q_OBJECT
public:
    ControlSender(TKylixSMS* control, bool centre, SenderProfile profile, std::shared_ptr<void> lease = {},
                  QObject* parent = nullptr);
    ~ControlSender() override;

    TKylixSMS* control() const;

    int window() const override;
    int stuckAfter() const override;
    bool isConnected() const override;
    int partsOf(const QString& text) const override;
    void configure(const MessageSettings& settings) override;
    quint64 start(const QString& number, const QString& text) override;
    void abandon() override;
    bool quitting() const override;

protected:
    bool isCentre() const override { return centre_; }

private:
    void controlGone();

    QPointer<TKylixSMS> control_;
    bool centre_ = false;
    std::shared_ptr<void> lease_;
    QSet<quint64> jobs_;  // under way
    quint64 lostJobs_ = 0;  // job numbers for starts on a control that is gone
};

}  // namespace varkul::sending
