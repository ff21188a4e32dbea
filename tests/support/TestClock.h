// A clock the test moves. Two uses:
//  - Virtual time for fakes: schedule() queues a step at now + ms; the steps
//    run in time order whenever the event loop runs (the engine's wait, a
//    QTest wait), and the clock jumps to each step's time. Nothing waits on
//    the wall clock, and the order is always the same.
//  - Timers of the code under test: watch() a QTimer; advance() moves the
//    clock and fires each watched timer whose interval has passed since it
//    was (re)started, as if that time had gone by.
#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <map>

namespace testsupport {

class TestClock {
public:
    TestClock() = default;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    ~TestClock();

    // Milliseconds since the clock was made.
    qint64 now() const { return now_; }

    // Runs fn once the clock reaches now() + ms (at the earliest on the next
    // turn of the event loop).
    void schedule(qint64 ms, std::function<void()> fn);
    // Steps not yet run.
    int pending() const { return int(steps_.size()); }

    // Timers of the code under test.
    void watch(QTimer& timer);
    // Moves the clock by ms: the steps due meanwhile run, and every watched
    // timer whose interval passed fires (a single-shot one stops first).
    void advance(qint64 ms);

private:
    void post();
    void step();

    struct Watched {
        QPointer<QTimer> timer;
        int timerId = -1;    // the run it was last seen in (a restart changes it)
        qint64 elapsed = 0;  // ms of that run moved so far
    };
    qint64 now_ = 0;
    quint64 order_ = 0;
    std::multimap<std::pair<qint64, quint64>, std::function<void()>> steps_;
    bool posted_ = false;
    QList<Watched> watched_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace testsupport
