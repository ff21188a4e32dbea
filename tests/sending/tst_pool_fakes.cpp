// How the send engine deals to its pool, on fake senders and a clock the test
// moves (no device, no waiting on the wall clock): retries on another sender,
// cancelling with messages under way, senders that stop answering or go
// away, the daily limit per SIM (before and during a send, across restarts),
// a centre keeping its window full, a sender's own interval. The wire itself
// is tested against the simulators (tst_senderpool.cpp).
#include "FakeSender.h"
#include "SendFixture.h"

#include "SenderPool.h"

#include <QFile>

#include <map>

using namespace sendtest;
using testsupport::FakeSender;
using testsupport::TestClock;
using Answer = testsupport::FakeSender::Answer;
using varkul::sending::SendEngine;
using varkul::sending::SenderPool;
using varkul::sending::SenderProfile;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;

namespace {

const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

class PoolTest : public ::testing::Test, public RecordedHooks {
protected:
    // A fake modem (window 1) or centre (window > 1) labelled label, counted under key.
    std::shared_ptr<FakeSender> fake(const QString& label, int dailyLimit = 0, int window = 1,
                                     const QString& key = QString())
    {
        auto s = std::make_shared<FakeSender>(clock, SenderProfile{label, key.isEmpty() ? label : key, 0, dailyLimit},
                                              window);
        senders[label] = s;
        return s;
    }
    // A pool of these senders.
    std::unique_ptr<SenderPool> pool(const QList<std::shared_ptr<FakeSender>>& list)
    {
        auto p = std::make_unique<SenderPool>();
        for (const auto& s : list)
            p->add(s);
        return p;
    }


    SendRequest group(const QString& name)
    {
        SendRequest r = request(SendMode::Group, QStringLiteral("hi **"));
        r.groupName = name;
        return r;
    }

    // Every number the fakes got out, with how often.
    std::map<QString, int> sentByNumber() const
    {
        std::map<QString, int> got;
        for (const auto& [label, s] : senders)
            for (const QString& n : s->sentNumbers())
                ++got[n];
        return got;
    }

    TestClock clock;
    ProgramFolder pf;
    std::map<QString, std::shared_ptr<FakeSender>> senders;
};

// A failed first attempt goes to another sender; the sender that refused
// stays in the pool. A single number goes through the same dealing.
TEST_F(PoolTest, ARetryGoesToAnotherSender)
{
    auto a = fake("A"), b = fake("B");
    a->script({}, Answer::Refused);
    auto p = pool({a, b});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    SendRequest r = request(SendMode::Range, QStringLiteral("t"));
    r.rangeStart = 9120000001;
    r.rangeEnd = 9120000006;
    EXPECT_EQ(engine.run(r), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(engine.sentCount(), 6);
    EXPECT_EQ(engine.failedCount(), 0);
    EXPECT_GE(engine.failureCount(), 1);
    EXPECT_EQ(b->sentNumbers().size(), 6);
    for (const FakeSender::Message& m : a->messages())
        EXPECT_TRUE(b->sentNumbers().contains(m.number)) << m.number.toStdString();
    EXPECT_TRUE(lost.isEmpty());

    SendRequest one = request(SendMode::Number, QStringLiteral("t"));
    one.number = QStringLiteral("09120000099");
    done.clear();
    EXPECT_EQ(engine.run(one), SendResult::Completed);
    EXPECT_EQ(done, QStringList{"09120000099+"});
}

// Cancelling stops the dealing, waits for the messages under way and lists
// the rest: every member either got the message or is listed, never both.
TEST_F(PoolTest, CancelWaitsForTheMessagesUnderWayAndListsTheRest)
{
    const QList<Person> members = people(30);
    pf.addGroup("g", members);
    auto p = pool({fake("A"), fake("B"), fake("C")});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    onSent = [&](const QString&, qint64) {
        if (engine.sentCount() == 5)
            engine.cancel();
    };
    EXPECT_EQ(engine.run(group("g")), SendResult::Cancelled);
    const auto got = sentByNumber();
    const QStringList listed = pf.unsentNumbers();
    EXPECT_GE(got.size(), 5u);
    EXPECT_LE(got.size(), 5u + 3u);  // at most those under way besides
    EXPECT_EQ(engine.sentCount(), qint64(got.size()));
    EXPECT_EQ(int(got.size()) + listed.size(), members.size());
    for (const QString& num : listed)
        EXPECT_EQ(got.count(num), 0u) << num.toStdString();
    EXPECT_TRUE(pf.logRows().value(0).contains("|انصراف|"));
}

// A sender that fails in a way that puts it out of the send leaves the pool and
// the others finish. The member of one that may have sent it (it never
// answered, or its line went away after it took the whole message) is listed
// apart in "unknown.txt" and never sent again; that of one that took nothing
// (silent, or the line gone first) goes to another sender.
TEST_F(PoolTest, ASenderThatStopsAnsweringOrGoesAwayLeavesAndTheOthersFinish)
{
    const struct Case {
        const char* name;
        Answer answer;
        int unknown;
    } cases[] = {
        {"never answered", Answer::Unanswered, 1},
        {"said nothing", Answer::Silent, 0},
        {"line gone before the message", Answer::LineGone, 0},
        {"line gone holding the message", Answer::DiesHolding, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        senders.clear();
        lost.clear();
        done.clear();
        const QString name = QStringLiteral("g%1").arg(n);
        const QList<Person> members = people(9, QStringLiteral("091%1").arg(n++));
        pf.addGroup(name, members);
        auto a = fake("A"), b = fake("B"), c3 = fake("C");
        c3->script({Answer::Sent, c.answer});
        auto p = pool({a, b, c3});
        SendEngine engine(*pf.store, *p, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group(name)), SendResult::Completed) << messages.join(" | ").toStdString();
        EXPECT_EQ(lost, QStringList{"C"});
        EXPECT_EQ(p->state(2), SenderPool::State::Out);
        EXPECT_EQ(engine.unknownCount(), c.unknown);
        EXPECT_EQ(engine.sentCount(), 9 - c.unknown);
        EXPECT_EQ(done.filter("?").size(), c.unknown);
        EXPECT_EQ(QFile::exists(pf.file("unknown.txt")), c.unknown > 0);
        const auto got = sentByNumber();
        EXPECT_EQ(int(got.size()), 9 - c.unknown);
        for (const auto& [num, count] : got)
            EXPECT_EQ(count, 1) << num.toStdString();
        if (c.unknown) {
            const QString held = c3->messages().at(1).number;
            EXPECT_EQ(got.count(held), 0u) << "sent again elsewhere";
            EXPECT_TRUE(pf.text("unknown.txt").contains(held));
        }
        EXPECT_TRUE(pf.unsentRows().isEmpty());
        QFile::remove(pf.file("unknown.txt"));
    }
}

// When every sender is gone the send stops as a failure and the members not
// reached are listed. The last sender that says nothing gets the retry any
// failed attempt gets (one modem is a pool of one), and leaves when it is
// silent again.
TEST_F(PoolTest, WhenEverySenderIsGoneTheSendStopsAndListsTheRest)
{
    pf.addGroup("g", people(12));
    auto a = fake("A"), b = fake("B");
    a->script({Answer::Sent, Answer::LineGone});
    b->script({Answer::Sent}, Answer::Silent);
    auto p = pool({a, b});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Stopped);
    EXPECT_EQ(lost.size(), 2);
    EXPECT_EQ(engine.sentCount(), 2);
    EXPECT_EQ(b->messages().size(), 3);  // its first, then silent twice in a row
    EXPECT_TRUE(messages.contains(msg::kSendFailed)) << messages.join(" | ").toStdString();
    EXPECT_EQ(pf.unsentRows().size(), 10);
    ASSERT_EQ(pf.logRows().size(), 1);
    EXPECT_TRUE(pf.logRows()[0].contains("|عدم ارسال|"));
    const auto got = sentByNumber();
    for (const QString& num : pf.unsentNumbers())
        EXPECT_EQ(got.count(num), 0u) << num.toStdString();
}

// The daily limit per SIM: each sender rests at it (the display is told);
// when all rest the send stops with its message and lists whom it did not
// reach. The count lives in the messages database: after a restart the same
// limit sends nothing (both rest from the start), and room for more reaches
// exactly those listed.
TEST_F(PoolTest, TheDailyLimitStopsTheSendListsTheRestAndSurvivesARestart)
{
    const QList<Person> members = people(10);
    pf.addGroup("g", members);
    {
        auto p = pool({fake("A", 3), fake("B", 3)});
        SendEngine engine(*pf.store, *p, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group("g")), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 6);
        EXPECT_EQ(p->sent(0), 3);
        EXPECT_EQ(p->sent(1), 3);
        EXPECT_EQ(resting, (QStringList{"A", "B"}));
        EXPECT_TRUE(messages.contains(msg::kAllResting)) << messages.join(" | ").toStdString();
        EXPECT_FALSE(messages.contains(msg::kSendFailed));
        EXPECT_TRUE(lost.isEmpty());  // resting is not leaving
    }
    const auto got = sentByNumber();
    QStringList notReached;
    for (const Person& p : members)
        if (!got.count(p.num))
            notReached << p.num;
    EXPECT_EQ(pf.unsentNumbers(), notReached);

    pf.store->close();
    pf.store = std::make_unique<varkul::Store>(pf.dir.path());
    ASSERT_TRUE(pf.store->open());
    pf.store->ADOQuery1()->setIncludeUnsent(true);
    pf.store->ADOQuery1()->refresh();
    EXPECT_EQ(pf.store->simSentToday("A").value_or(-1), 3);
    {
        senders.clear();
        resting.clear();
        messages.clear();
        auto p = pool({fake("A", 3), fake("B", 3)});
        SendEngine engine(*pf.store, *p, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group(kUnsentName)), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 0);
        EXPECT_EQ(resting, (QStringList{"A", "B"}));  // at their limit before the send
        EXPECT_TRUE(messages.contains(msg::kAllResting));
        EXPECT_EQ(pf.unsentNumbers(), notReached);
    }
    {
        senders.clear();
        auto p = pool({fake("A", 5), fake("B", 5)});
        SendEngine engine(*pf.store, *p, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group(kUnsentName)), SendResult::Completed) << messages.join(" | ").toStdString();
        QStringList reached;
        for (const auto& [num, count] : sentByNumber()) {
            reached << num;
            EXPECT_EQ(count, 1);
        }
        std::sort(notReached.begin(), notReached.end());
        EXPECT_EQ(reached, notReached);
        EXPECT_TRUE(pf.unsentRows().isEmpty());
    }
}

// A centre beside a modem keeps its window full and never passes its daily
// limit, however many messages it has under way; the modem takes the rest.
TEST_F(PoolTest, ACentreKeepsItsWindowFullBesideAModemAndStopsAtItsLimit)
{
    const QList<Person> members = people(40);
    pf.addGroup("g", members);
    auto modem = fake("modem");
    modem->setLatency(40);
    auto centre = fake("centre", 11, 8, "smpp:varkul");
    centre->setLatency(600);
    auto p = pool({modem, centre});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(p->window(1), 8);
    const QList<FakeSender::Message>& submits = centre->messages();
    ASSERT_EQ(submits.size(), 11);
    EXPECT_LT(submits[7].startedAt, submits[0].startedAt + 600);  // eight under way before the first answer
    EXPECT_EQ(p->sent(1), 11);
    EXPECT_EQ(p->sent(0), 29);
    EXPECT_EQ(resting, QStringList{"centre"});
    for (const Person& m : members)
        EXPECT_EQ(sentByNumber()[m.num], 1) << m.num.toStdString();
    EXPECT_EQ(pf.store->simSentToday(QStringLiteral("smpp:varkul")).value_or(-1), 11);
}

// A centre's dropped line leaves its window unanswered: those are listed
// apart and the send goes on; more unanswered messages in a row than its
// window mean it is stuck, and the send stops.
TEST_F(PoolTest, ACentreIsStuckOnlyAfterMoreUnansweredThanItsWindow)
{
    pf.addGroup("g", people(30));
    auto centre = fake("centre", 0, 4);
    QList<Answer> dropped(10, Answer::Sent);
    dropped << QList<Answer>(4, Answer::Unanswered);  // a window's worth, then it answers again
    centre->script(dropped);
    auto p = pool({centre});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(engine.unknownCount(), 4);
    EXPECT_EQ(engine.sentCount(), 26);
    QFile::remove(pf.file("unknown.txt"));

    pf.addGroup("h", people(20, "0915"));
    senders.clear();
    auto stuck = fake("centre", 0, 4);
    stuck->script({}, Answer::Unanswered);
    auto q = pool({stuck});
    SendEngine again(*pf.store, *q, hooks(), pf.folder());
    EXPECT_EQ(again.run(group("h")), SendResult::Stopped);
    EXPECT_EQ(again.sentCount(), 0);
    EXPECT_GE(again.unknownCount(), 5);  // more than the window, then it stopped
    EXPECT_LE(again.unknownCount(), 8);
    EXPECT_EQ(pf.unsentRows().size(), 20 - again.unknownCount());
}

// Each attempt gets the send's settings as they stand; a retry on another
// sender gets them too, one on the same sender reuses them.
TEST_F(PoolTest, EachAttemptGetsTheSendsSettings)
{
    auto slow = std::make_shared<FakeSender>(clock, SenderProfile{"slow", "slow", 7, 0});
    slow->script({Answer::Refused});
    senders["slow"] = slow;
    auto p = pool({slow});
    SendEngine engine(*pf.store, *p, hooks(), pf.folder());
    SendRequest r = request(SendMode::Number, QStringLiteral("t"));
    r.number = QStringLiteral("09120000077");
    r.control.sendInterval = QStringLiteral("2");
    r.control.sendRetryTimes = QStringLiteral("3");
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    ASSERT_EQ(slow->messages().size(), 2);
    EXPECT_EQ(slow->messages()[0].settings.intervalSec, 2);
    EXPECT_EQ(slow->messages()[0].settings.retryTimes, 3);
    EXPECT_EQ(slow->messages()[1].settings.retryTimes, 3);

    // A retry on another sender: configured there with the same settings.
    auto a = fake("A"), b = fake("B");
    a->script({Answer::Refused});
    auto p2 = pool({a, b});
    SendEngine two(*pf.store, *p2, hooks(), pf.folder());
    r.number = QStringLiteral("09120000078");
    EXPECT_EQ(two.run(r), SendResult::Completed);
    ASSERT_EQ(b->messages().size(), 1);
    EXPECT_EQ(b->messages()[0].number, r.number);
    EXPECT_EQ(b->messages()[0].settings.retryTimes, 3);
    EXPECT_EQ(b->messages()[0].settings.timeoutSec, 5);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
