// The senders of a send (Sender.h): modems or SMS centres, each with its own
// worker thread and connection, and what the operator set for each (the
// shortest interval between two of its messages, the daily limit of its SIM).
// The pool holds them for as long as it lives; release() lets them go.
//
// The send engine deals recipients to whichever sender is free and not
// resting; a sender has as many slots as messages it may have under way (its
// window), and the send engine keeps one attempt per slot. Results are
// handed back in the order they arrive. No widgets: the window and
// varkul-cli fill the pool alike, from the builder (SenderBuilder.h).
//
// The daily count per SIM lives in the messages database (Store::simSentToday),
// so it survives restarts: a sender whose SIM reached its limit today rests
// for the rest of the send.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QList>
#include <QStringList>

#include <deque>
#include <unordered_map>
#include <vector>

#include "Sender.h"

#include <memory>

class QEventLoop;

namespace varkul {
class Store;
}

namespace varkul::sending {

class SenderPool : public QObject {
    Q_OBJECT
public:
    enum class State {
        Free,     // may take a message
        Busy,     // every slot has a message under way
        Resting,  // its SIM reached the daily limit
        Out,      // its modem stopped answering or went away
    };

    // One message's end, with the sender and slot it ran in.
    struct Result : Sender::Outcome {
        int sender = -1;
        int slot = -1;             // the slot the message was started in (start())
        bool nowResting = false;   // with this message the sender's SIM reached its daily limit
    };

    explicit SenderPool(QObject* parent = nullptr);
    ~SenderPool() override;

    // The pool holds the sender from now on. Returns its index.
    int add(std::shared_ptr<Sender> sender);
    // Lets every sender go (none may have a message under way).
    void release();
    int size() const { return int(senders_.size()); }
    Sender& sender(int i) const { return *senders_.at(i).sender; }
    const QString& label(int i) const { return senders_.at(i).sender->label(); }
    State state(int i) const { return senders_.at(i).state; }
    // This send's messages per sender: sent, failed attempts.
    qint64 sent(int i) const { return senders_.at(i).sent; }
    qint64 failed(int i) const { return senders_.at(i).failed; }
    // Messages in a row the sender never answered (none sent since).
    int unansweredRun(int i) const { return senders_.at(i).unansweredRun; }
    // Messages in a row the sender said nothing at all to.
    int silentRun(int i) const { return senders_.at(i).silentRun; }
    // Today's count of the sender's SIM (as of the last begin() and this send's messages).
    qint64 sentToday(int i) const { return senders_.at(i).today; }

    // Before a send: counts cleared; a sender that is not connected is out; a
    // sender whose SIM reached its limit today (counts from store, which also
    // keeps this send's counts; none: nothing is counted) rests.
    void begin(Store* store);

    // A free sender, preferring one other than `avoid`; -1 when none is free.
    int freeSender(int avoid = -1) const;
    int inFlight() const { return inFlight_; }
    // Slots of all senders (as of begin()): the send engine keeps an attempt per slot.
    int slotCount() const { return int(slotSender_.size()); }
    int window(int i) const { return senders_.at(i).window; }
    int working() const;  // senders neither resting nor out
    bool anyLeft() const; // senders not out

    // Starts one message on a free sender; returns the slot it runs in.
    int start(int sender, const QString& number, const QString& text);
    // Waits (running events) until a result is there or wake() is called. When
    // the application quits under it, every message under way ends with an
    // interrupted result.
    void waitForResult();
    void wake();
    bool hasResult() const { return !results_.empty(); }
    Result takeResult();

    void takeOut(int sender);

private:
    struct Entry {
        std::shared_ptr<Sender> sender;
        State state = State::Free;
        qint64 sent = 0, failed = 0, today = 0;
        int window = 1;     // slots
        int firstSlot = 0;
        int busy = 0;       // messages under way
        int unansweredRun = 0;
        int silentRun = 0;
        std::unordered_map<quint64, int> jobs;  // the sender's job -> slot
    };
    void finished(int sender, const Sender::Outcome& outcome);
    // Free or Busy by the messages under way and the SIM's count (a sender
    // that would pass its daily limit with one more takes no further one).
    void updateState(Entry& s);

    std::vector<Entry> senders_;
    std::vector<int> slotSender_;     // slot -> sender
    std::vector<bool> slotBusy_;
    std::deque<Result> results_;
    Store* store_ = nullptr;
    int inFlight_ = 0;
    QEventLoop* loop_ = nullptr;
    bool woken_ = false;
};

}  // namespace varkul::sending
