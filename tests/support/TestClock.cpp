/*
 * Keeps virtual time: scheduled steps sit in a multimap keyed by due time and then by insertion
 * order. They run one per event-loop turn through post() and step(), or all at once when advance()
 * passes their time, which also fires watched QTimers by hand.
 */
#include "TestClock.h"

#include <QMetaObject>

namespace testsupport {

TestClock::~TestClock()
{
    *alive_ = false;
}

void TestClock::schedule(qint64 ms, std::function<void()> fn)
{
    // The counter breaks ties: two schedule(5) calls at time 100 get keys (105,0) and (105,1) and
    // run in that order.
    steps_.emplace(std::make_pair(now_ + std::max<qint64>(0, ms), order_++), std::move(fn));
    post();
}

void TestClock::post()
{
    if (posted_ || steps_.empty())
        return;
    posted_ = true;
    QTimer::singleShot(0, [this, alive = alive_] {
        if (*alive)
            step();
    });
}

// One step at a time: what it starts (results, further steps) takes its turn
// in the event loop like everything else.
void TestClock::step()
{
    posted_ = false;
    if (steps_.empty())
        return;
    auto first = steps_.begin();
    now_ = std::max(now_, first->first.first);
    // Taken out and erased before the call, so fn may schedule further steps while it runs.
    std::function<void()> fn = std::move(first->second);
    steps_.erase(first);
    fn();
    post();
}

void TestClock::watch(QTimer& timer)
{
    watched_.append(Watched{&timer, timer.isActive() ? timer.timerId() : -1, 0});
}

void TestClock::advance(qint64 ms)
{
    const qint64 until = now_ + ms;
    // The steps due by then, in order.
    while (!steps_.empty() && steps_.begin()->first.first <= until) {
        auto first = steps_.begin();
        now_ = std::max(now_, first->first.first);
        std::function<void()> fn = std::move(first->second);
        steps_.erase(first);
        fn();
    }
    now_ = until;
    for (Watched& w : watched_) {
        if (!w.timer || !w.timer->isActive()) {
            w.timerId = -1;
            continue;
        }
        if (w.timer->timerId() != w.timerId) {
            w.timerId = w.timer->timerId();
            w.elapsed = 0;
        }
        // Counts only this advance: with interval 100, advance(60) twice gives 60, then 120, which
        // fires once and starts again from 0.
        w.elapsed += ms;
        if (w.elapsed < w.timer->interval())
            continue;
        w.elapsed = 0;
        if (w.timer->isSingleShot())
            w.timer->stop();
        QMetaObject::invokeMethod(w.timer, "timeout", Qt::DirectConnection);
    }
}

}  // namespace testsupport
