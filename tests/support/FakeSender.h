// A sender without a device, for the tests of the pool and the engine: it
// answers on a TestClock after its latency, as the test scripted it (sent,
// refused, silent, unanswered, or the line going away with or without the
// message), with a window of messages under way like an SMS centre's.
#pragma once

#include "Sender.h"
#include "TestClock.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <map>

namespace testsupport {

class FakeSender : public varkul::sending::Sender {
    Q_OBJECT
public:
    enum class Answer {
        Sent,         // it went out
        Refused,      // the device said no
        Silent,       // it said nothing at all: nothing went out
        Unanswered,   // it took the message and never answered: it may have gone out
        LineGone,     // the line went away before it took the message
        DiesHolding,  // it took the whole message, then the line went away
    };

    // window: messages under way at once (1 a modem, more a centre);
    // latency: virtual ms from a start to its answer.
    FakeSender(TestClock& clock, varkul::sending::SenderProfile profile, int window = 1, int latencyMs = 10);

    // The answers to the next messages in order; after them, `then`.
    void script(const QList<Answer>& answers, Answer then = Answer::Sent);
    void setLatency(int ms) { latency_ = ms; }
    // Before the send: not connected (the pool leaves it out).
    void setConnected(bool on) { connected_ = on; }

    struct Message {
        QString number, text;
        qint64 startedAt = 0, answeredAt = -1;
        Answer answer = Answer::Sent;
        varkul::sending::MessageSettings settings;
    };
    // Every message started, in order.
    const QList<Message>& messages() const { return messages_; }
    // The numbers of the messages that went out.
    QStringList sentNumbers() const;
    int underWay() const { return int(open_.size()); }

    int window() const override { return window_; }
    int stuckAfter() const override { return window_ == 1 ? 1 : window_ + 1; }
    bool isConnected() const override { return connected_; }
    int partsOf(const QString&) const override { return 1; }
    void configure(const varkul::sending::MessageSettings& settings) override { settings_ = settings; }
    quint64 start(const QString& number, const QString& text) override;
    void abandon() override;
    bool quitting() const override { return quitting_; }

protected:
    bool isCentre() const override { return window_ > 1; }

private:
    void answer(quint64 job);
    void end(quint64 job, Answer a, bool lineDown);

    TestClock& clock_;
    int window_;
    int latency_;
    bool connected_ = true;
    bool quitting_ = false;
    std::deque<Answer> script_;
    Answer then_ = Answer::Sent;
    quint64 jobs_ = 0;
    QList<Message> messages_;
    std::map<quint64, int> open_;  // job -> index in messages_
    varkul::sending::MessageSettings settings_;
};

}  // namespace testsupport
