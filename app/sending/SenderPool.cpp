/*
 * Deals messages to a set of senders and collects how each ended. add registers a sender under its
 * index and routes its done signal to finished. begin must run before each send: it resets the
 * counts, lays out the slots and reads each SIM's count of the day from the Store. start takes a
 * slot and starts a message. finished turns the outcome into a queued Result and updates the runs,
 * the day count and the state. The caller alternates waitForResult and takeResult, wake breaks a
 * wait, and release drops every sender.
 */
#include "SenderPool.h"

#include "Store.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace varkul::sending {

SenderPool::SenderPool(QObject* parent) : QObject(parent) {}

SenderPool::~SenderPool() = default;

int SenderPool::add(std::shared_ptr<Sender> sender)
{
    const int index = size();
    Entry s;
    s.sender = std::move(sender);
    // The captured index stays meaningful only until release clears the list; finished ignores
    // indices past the size.
    connect(s.sender.get(), &Sender::done, this,
            [this, index](const Sender::Outcome& outcome) { finished(index, outcome); });
    senders_.push_back(std::move(s));
    return index;
}

void SenderPool::release()
{
    for (Entry& s : senders_)
        disconnect(s.sender.get(), nullptr, this, nullptr);
    senders_.clear();
    slotSender_.clear();
    slotBusy_.clear();
    results_.clear();
    inFlight_ = 0;
}

void SenderPool::begin(Store* store)
{
    store_ = store;
    results_.clear();
    inFlight_ = 0;
    slotSender_.clear();
    for (int i = 0; i < size(); ++i) {
        Entry& s = senders_[i];
        s.sent = s.failed = s.today = 0;
        s.busy = s.unansweredRun = s.silentRun = 0;
        s.jobs.clear();
        // Each sender owns window consecutive slots; windows 1 and 4 give slotSender_ {0,1,1,1,1},
        // with firstSlot 0 and 1.
        s.window = std::max(1, s.sender->window());
        s.firstSlot = int(slotSender_.size());
        slotSender_.insert(slotSender_.end(), s.window, i);
        // A sender that is not connected starts Out; one whose SIM already met its limit (limit
        // 100, 100 today) starts Resting.
        s.state = s.sender->isConnected() ? State::Free : State::Out;
        const SenderProfile& p = s.sender->profile();
        if (store_ && !p.simKey.isEmpty())
            s.today = store_->simSentToday(p.simKey).value_or(0);
        if (s.state == State::Free && p.dailyLimit > 0 && s.today >= p.dailyLimit)
            s.state = State::Resting;
    }
    slotBusy_.assign(slotSender_.size(), false);
}

void SenderPool::updateState(Entry& s)
{
    // Resting and Out are left as they are; only Free and Busy move here.
    if (s.state == State::Resting || s.state == State::Out)
        return;
    const int limit = s.sender->profile().dailyLimit;
    const bool atLimit = limit > 0 && s.today + s.busy >= limit;
    // With limit 10, today 8 and busy 2, the sender turns Busy, so messages under way never push
    // it past the limit.
    s.state = s.busy >= s.window || (atLimit && s.busy > 0) ? State::Busy : State::Free;
}

int SenderPool::freeSender(int avoid) const
{
    // A free sender other than avoid wins; avoid is returned only as the sole free one, and -1
    // when none is free.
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
    for (const Entry& s : senders_)
        n += s.state == State::Free || s.state == State::Busy;
    return n;
}

bool SenderPool::anyLeft() const
{
    for (const Entry& s : senders_)
        if (s.state != State::Out)
            return true;
    return false;
}

int SenderPool::start(int sender, const QString& number, const QString& text)
{
    Entry& s = senders_.at(sender);
    int slot = s.firstSlot;
    // Takes the first slot of the sender that is not busy; the last slot is taken without a check.
    while (slot < s.firstSlot + s.window - 1 && slotBusy_[slot])
        ++slot;
    slotBusy_[slot] = true;
    ++s.busy;
    ++inFlight_;
    // The state is set before start, since done never comes from inside start().
    updateState(s);
    const quint64 job = s.sender->start(number, text);
    s.jobs[job] = slot;
    return slot;
}

void SenderPool::finished(int sender, const Sender::Outcome& outcome)
{
    if (sender >= size())
        return;  // released
    Entry& s = senders_.at(sender);
    const auto job = s.jobs.find(outcome.job);
    // An outcome whose job is not recorded, for example one already ended as interrupted, is
    // dropped.
    if (job == s.jobs.end())
        return;  // interrupted already
    Result r;
    static_cast<Sender::Outcome&>(r) = outcome;
    r.sender = sender;
    r.slot = job->second;
    s.jobs.erase(job);
    slotBusy_[r.slot] = false;
    --s.busy;
    --inFlight_;
    r.lineDown = outcome.lineDown || !s.sender->isConnected();
    // An unanswered message lengthens the run and one that went out ends it; a plain failure
    // leaves it unchanged.
    if (r.unanswered)
        ++s.unansweredRun;
    else if (outcome.result > 0)
        s.unansweredRun = 0;
    s.silentRun = r.silent ? s.silentRun + 1 : 0;
    // A message the sender may have sent counts against the SIM too.
    const SenderProfile& p = s.sender->profile();
    // A message that may have gone out counts toward the day; reaching the limit here sets Resting
    // and flags nowResting once.
    if (outcome.result > 0 || r.unanswered) {
        ++s.today;
        if (store_ && !p.simKey.isEmpty())
            store_->addSimSent(p.simKey);
        if (p.dailyLimit > 0 && s.today >= p.dailyLimit && s.state != State::Out && s.state != State::Resting) {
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
    // Returns at once when a result is already waiting or nothing is under way.
    if (!results_.empty() || inFlight_ == 0)
        return;
    woken_ = false;
    if (!QCoreApplication::closingDown()) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    // With no result and no wake, the loop did not run or was ended another way: every job still
    // under way becomes an interrupted Result.
    if (!results_.empty() || woken_)
        return;
    // The application quits: no answer will be waited for any more.
    for (int i = 0; i < size(); ++i) {
        Entry& s = senders_[i];
        if (s.jobs.empty())
            continue;
        s.sender->abandon();
        // The jobs are cleared, so a late done for them finds nothing and is dropped.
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
    // Needs a queued result; the caller checks after waitForResult.
    const Result r = results_.front();
    results_.pop_front();
    return r;
}

void SenderPool::takeOut(int sender)
{
    // Out lasts until the next begin.
    senders_.at(sender).state = State::Out;
}

}  // namespace varkul::sending
