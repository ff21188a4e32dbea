#include "SenderPool.h"

#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace varkul::sending {

SenderPool::SenderPool(QObject* parent) : QObject(parent) {}

SenderPool::~SenderPool() = default;

int SenderPool::add(TKylixSMS* control, const SenderOptions& options)
{
    const int index = size();
    Sender s;
    s.control = control;
    s.options = options;
    senders_.push_back(s);
    connect(control, &TKylixSMS::sendFinished, this, [this, index](int result) { finished(index, result); });
    return index;
}

void SenderPool::begin(Store* store)
{
    store_ = store;
    results_.clear();
    inFlight_ = 0;
    for (Sender& s : senders_) {
        s.sent = s.failed = s.today = 0;
        s.state = State::Free;
        if (senders_.size() > 1 && !s.control->IsConnected())
            s.state = State::Out;
        if (store_ && !s.options.simKey.isEmpty())
            s.today = store_->simSentToday(s.options.simKey).value_or(0);
        if (s.state == State::Free && s.options.dailyLimit > 0 && s.today >= s.options.dailyLimit)
            s.state = State::Resting;
    }
}

int SenderPool::freeSender(int avoid) const
{
    int other = -1;
    for (int i = 0; i < size(); ++i) {
        if (senders_[i].state != State::Free)
            continue;
        if (i != avoid)
            return i;
        other = i;
    }
    return other;
}

int SenderPool::working() const
{
    int n = 0;
    for (const Sender& s : senders_)
        n += s.state == State::Free || s.state == State::Busy;
    return n;
}

bool SenderPool::anyLeft() const
{
    for (const Sender& s : senders_)
        if (s.state != State::Out)
            return true;
    return false;
}

void SenderPool::start(int sender, const QString& number, const QString& text)
{
    Sender& s = senders_.at(sender);
    s.state = State::Busy;
    ++inFlight_;
    s.control->startSendSMS(number, text);
}

void SenderPool::finished(int sender, int result)
{
    Sender& s = senders_.at(sender);
    if (s.state != State::Busy)
        return;  // interrupted already
    --inFlight_;
    Result r;
    r.sender = sender;
    r.code = result;
    r.unanswered = s.control->SendUnanswered();
    r.silent = s.control->SendSilent();
    r.lineDown = !s.control->IsConnected();
    s.state = State::Free;
    // A message the modem may have sent counts against the SIM too.
    if (result > 0 || r.unanswered) {
        ++s.today;
        if (store_ && !s.options.simKey.isEmpty())
            store_->addSimSent(s.options.simKey);
        if (s.options.dailyLimit > 0 && s.today >= s.options.dailyLimit)
            s.state = State::Resting;
    }
    if (result > 0)
        ++s.sent;
    else
        ++s.failed;
    results_.push_back(r);
    if (loop_)
        loop_->quit();
}

void SenderPool::waitForResult()
{
    if (!results_.empty() || inFlight_ == 0)
        return;
    woken_ = false;
    if (!QCoreApplication::closingDown()) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    if (!results_.empty() || woken_)
        return;
    // The application quits: no answer will be waited for any more.
    for (int i = 0; i < size(); ++i) {
        Sender& s = senders_[i];
        if (s.state != State::Busy)
            continue;
        s.control->markQuitting();
        s.state = State::Free;
        --inFlight_;
        Result r;
        r.sender = i;
        r.interrupted = true;
        results_.push_back(r);
    }
}

void SenderPool::wake()
{
    woken_ = true;
    if (loop_)
        loop_->quit();
}

SenderPool::Result SenderPool::takeResult()
{
    const Result r = results_.front();
    results_.pop_front();
    return r;
}

void SenderPool::takeOut(int sender)
{
    senders_.at(sender).state = State::Out;
}

}  // namespace varkul::sending
