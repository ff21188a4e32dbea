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
    connect(control, &TKylixSMS::sendDone, this,
            [this, index](const TKylixSMS::SendOutcome& outcome) { finished(index, outcome); });
    return index;
}

void SenderPool::begin(Store* store)
{
    store_ = store;
    results_.clear();
    inFlight_ = 0;
    slotSender_.clear();
    for (int i = 0; i < size(); ++i) {
        Sender& s = senders_[i];
        s.sent = s.failed = s.today = 0;
        s.busy = s.unansweredRun = 0;
        s.jobs.clear();
        s.window = std::max(1, s.control->SendWindow());
        s.firstSlot = int(slotSender_.size());
        slotSender_.insert(slotSender_.end(), s.window, i);
        s.state = State::Free;
        if (senders_.size() > 1 && !s.control->IsConnected())
            s.state = State::Out;
        if (store_ && !s.options.simKey.isEmpty())
            s.today = store_->simSentToday(s.options.simKey).value_or(0);
        if (s.state == State::Free && s.options.dailyLimit > 0 && s.today >= s.options.dailyLimit)
            s.state = State::Resting;
    }
    slotBusy_.assign(slotSender_.size(), false);
}

void SenderPool::updateState(Sender& s)
{
    if (s.state == State::Resting || s.state == State::Out)
        return;
    const bool atLimit = s.options.dailyLimit > 0 && s.today + s.busy >= s.options.dailyLimit;
    s.state = s.busy >= s.window || (atLimit && s.busy > 0) ? State::Busy : State::Free;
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

int SenderPool::start(int sender, const QString& number, const QString& text)
{
    Sender& s = senders_.at(sender);
    int slot = s.firstSlot;
    while (slot < s.firstSlot + s.window - 1 && slotBusy_[slot])
        ++slot;
    slotBusy_[slot] = true;
    ++s.busy;
    ++inFlight_;
    updateState(s);
    const quint64 job = s.control->startSendSMS(number, text);
    s.jobs[job] = slot;
    return slot;
}

void SenderPool::finished(int sender, const TKylixSMS::SendOutcome& outcome)
{
    Sender& s = senders_.at(sender);
    const auto job = s.jobs.find(outcome.job);
    if (job == s.jobs.end())
        return;  // interrupted already
    Result r;
    r.sender = sender;
    r.slot = job->second;
    s.jobs.erase(job);
    slotBusy_[r.slot] = false;
    --s.busy;
    --inFlight_;
    r.code = outcome.result;
    r.unanswered = outcome.unanswered;
    r.silent = outcome.silent;
    r.lineDown = !s.control->IsConnected();
    r.references = outcome.references;
    r.messageIds = outcome.messageIds;
    r.error = outcome.error;
    if (r.unanswered)
        ++s.unansweredRun;
    else if (outcome.result > 0)
        s.unansweredRun = 0;
    // A message the modem may have sent counts against the SIM too.
    if (outcome.result > 0 || r.unanswered) {
        ++s.today;
        if (store_ && !s.options.simKey.isEmpty())
            store_->addSimSent(s.options.simKey);
        if (s.options.dailyLimit > 0 && s.today >= s.options.dailyLimit && s.state != State::Out
            && s.state != State::Resting) {
            s.state = State::Resting;
            r.nowResting = true;
        }
    }
    updateState(s);
    if (outcome.result > 0)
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
        if (s.jobs.empty())
            continue;
        s.control->markQuitting();
        for (const auto& [job, slot] : s.jobs) {
            slotBusy_[slot] = false;
            --inFlight_;
            Result r;
            r.sender = i;
            r.slot = slot;
            r.interrupted = true;
            results_.push_back(r);
        }
        s.jobs.clear();
        s.busy = 0;
        updateState(s);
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
