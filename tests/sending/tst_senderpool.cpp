// The send engine with several modems: each a control with its own worker
// thread, connected to its own simulated modem on a pseudo-terminal, on real
// SQLite files. Messages spread over the modems, every member exactly once,
// a modem that dies mid-send, retries on another modem, the daily limit per
// SIM and its count across restarts, the journal of several members in flight.
#include "SendFixture.h"

#include "SendJournal.h"
#include "SenderPool.h"
#include "SmppSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <map>

using namespace sendtest;
using modemsim::FaultKind;
using varkul::sending::SendEngine;
using varkul::sending::SenderOptions;
using varkul::sending::SenderPool;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;

namespace {

constexpr int kModems = 3;
QTemporaryDir* g_ports = nullptr;
std::vector<std::unique_ptr<modemsim::ModemSim>> g_sims;
std::vector<std::unique_ptr<TKylixSMS>> g_controls;
const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

QString portOf(int i)
{
    return QStringLiteral("COM%1, 115200").arg(i + 1);
}

// (Re)connects modem i to a fresh simulator.
bool connectModem(int i)
{
    if (g_controls[i] && g_controls[i]->IsConnected())
        g_controls[i]->Disconnect();
    g_controls[i].reset();
    g_sims[i] = std::make_unique<modemsim::ModemSim>();
    g_sims[i]->setImsi(QStringLiteral("43211000000000%1").arg(i).toStdString());
    QFile::remove(g_ports->filePath(QStringLiteral("com%1").arg(i + 1)));
    g_sims[i]->linkAs(g_ports->path().toStdString(), QStringLiteral("com%1").arg(i + 1).toStdString());
    g_controls[i] = std::make_unique<TKylixSMS>();
    TKylixSMS& c = *g_controls[i];
    c.setEngineName("native");
    c.setConnectionParameter(portOf(i));
    c.setRejectIncomingCall(0);
    return c.Connect() > 0;
}

class SenderPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kModems; ++i) {
            if (!g_controls[i]->IsConnected())
                ASSERT_TRUE(connectModem(i));
            sim(i).clearFaults();
            sim(i).clearSent();
            sim(i).setLatencyMs(10);  // each message takes a little while
        }
    }

    modemsim::ModemSim& sim(int i) { return *g_sims[i]; }

    // A pool of the first n modems with these options.
    void fill(SenderPool& pool, int n, int dailyLimit = 0)
    {
        for (int i = 0; i < n; ++i)
            pool.add(g_controls[i].get(),
                     SenderOptions{portOf(i), 0, dailyLimit, g_controls[i]->GetIMSI()});
    }

    SendHooks hooks()
    {
        SendHooks h;
        h.connected = [] { return true; };
        h.stamp = [] { return varkul::sending::Stamp{"1405", "09", "25", "10:30"}; };
        h.message = [this](const QString& t) { messages << t; };
        h.question = [](const QString&) { return false; };
        h.recipientDone = [this](const QString& number, bool sent) { done << number + (sent ? "+" : "-"); };
        h.recipientUnknown = [this](const QString& number) { done << number + "?"; };
        h.senderSent = [this](int, const QString& label, qint64 sent) {
            perSender[label] = sent;
            if (onSent)
                onSent(label, sent);
        };
        h.senderLost = [this](const QString& label, const QString&) { lost << label; };
        h.senderResting = [this](const QString& label) { resting << label; };
        return h;
    }

    // Every message every simulator sent, by number.
    std::map<QString, int> sentByNumber(int n = kModems)
    {
        std::map<QString, int> got;
        for (int i = 0; i < n; ++i)
            for (const auto& m : sim(i).sent())
                ++got[m.number];
        return got;
    }

    SendRequest group(const QString& name)
    {
        SendRequest r = request(SendMode::Group, QStringLiteral("hi **"));
        r.groupName = name;
        return r;
    }

    ProgramFolder pf;
    QStringList messages, done, lost, resting;
    std::map<QString, qint64> perSender;
    std::function<void(const QString&, qint64)> onSent;
};

}  // namespace

TEST_F(SenderPoolTest, MessagesSpreadOverTheModemsEachMemberOnce)
{
    const QList<Person> members = people(24);
    pf.addGroup("g", members);
    SenderPool pool;
    fill(pool, kModems);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(engine.sentCount(), 24);
    const auto got = sentByNumber();
    EXPECT_EQ(got.size(), 24u);
    for (const Person& p : members)
        EXPECT_EQ(got.count(p.num) ? got.at(p.num) : 0, 1) << p.num.toStdString();
    qint64 total = 0;
    for (int i = 0; i < kModems; ++i) {
        EXPECT_GE(sim(i).sent().size(), 4u) << "modem " << i;  // each took a share
        EXPECT_EQ(pool.sent(i), qint64(sim(i).sent().size()));
        EXPECT_EQ(perSender[portOf(i)], pool.sent(i));
        total += pool.sent(i);
    }
    EXPECT_EQ(total, 24);
    EXPECT_EQ(done.size(), 24);
    EXPECT_EQ(pf.logRows(), QStringList{"گروه g|10:30|1405 / 09 / 25|ارسال|hi **"}) << pf.logRows().join(" ; ").toStdString();
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    // The count of the day per SIM, by IMSI.
    for (int i = 0; i < kModems; ++i)
        EXPECT_EQ(pf.store->simSentToday(g_controls[i]->GetIMSI()).value_or(-1), pool.sent(i));
}

// A failed first attempt is tried again on another modem; a range and a
// single number go through the pool too.
TEST_F(SenderPoolTest, ARetryGoesToAnotherModem)
{
    sim(0).addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, -1, true));
    SenderPool pool;
    fill(pool, 2);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    SendRequest r = request(SendMode::Range, QStringLiteral("t"));
    r.rangeStart = 9120000001;
    r.rangeEnd = 9120000006;
    EXPECT_EQ(engine.run(r), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(engine.sentCount(), 6);
    EXPECT_EQ(engine.failedCount(), 0);
    EXPECT_GE(engine.failureCount(), 1);  // first attempts on the failing modem
    EXPECT_EQ(sim(1).sent().size(), 6u);
    EXPECT_TRUE(lost.isEmpty());  // a modem that refuses a message stays in the pool

    SendRequest one = request(SendMode::Number, QStringLiteral("t"));
    one.number = QStringLiteral("09120000099");
    done.clear();
    EXPECT_EQ(engine.run(one), SendResult::Completed);
    EXPECT_EQ(done, QStringList{"09120000099+"});
}

// A modem whose line goes away mid-send leaves the pool; its recipient goes to
// another modem; every member is reached exactly once and the operator is told.
TEST_F(SenderPoolTest, AModemThatDiesMidSendLeavesAndEveryMemberIsReachedOnce)
{
    const QList<Person> members = people(18);
    pf.addGroup("g", members);
    onSent = [this](const QString& label, qint64 sent) {
        if (label == portOf(1) && sent == 2)  // its next message finds the line gone
            sim(1).addFault(modemsim::makeFault("AT+CMGS", FaultKind::Hangup));
    };
    SenderPool pool;
    fill(pool, kModems);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(lost, QStringList{portOf(1)});
    EXPECT_EQ(pool.state(1), SenderPool::State::Out);
    EXPECT_EQ(pool.sent(1), 2);
    const auto got = sentByNumber();
    for (const Person& p : members)
        EXPECT_EQ(got.count(p.num) ? got.at(p.num) : 0, 1) << p.num.toStdString();
    EXPECT_EQ(engine.sentCount(), 18);
    EXPECT_EQ(engine.failedCount(), 0);
    EXPECT_TRUE(pf.unsentRows().isEmpty());
}

// Cancelling stops the dealing, waits for the messages under way and lists
// the rest: every member either got the message or is listed, never both.
TEST_F(SenderPoolTest, CancelWaitsForTheMessagesUnderWayAndListsTheRest)
{
    const QList<Person> members = people(30);
    pf.addGroup("g", members);
    SenderPool pool;
    fill(pool, kModems);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    onSent = [&](const QString&, qint64) {
        if (engine.sentCount() == 5)
            engine.cancel();
    };
    EXPECT_EQ(engine.run(group("g")), SendResult::Cancelled);
    const auto got = sentByNumber();
    const QStringList listed = pf.unsentNumbers();
    EXPECT_GE(got.size(), 5u);
    EXPECT_LE(got.size(), 5u + kModems);  // at most those under way besides
    EXPECT_EQ(engine.sentCount(), qint64(got.size()));
    EXPECT_EQ(int(got.size()) + listed.size(), members.size());
    for (const QString& num : listed)
        EXPECT_EQ(got.count(num), 0u) << num.toStdString();
    EXPECT_EQ(done.size(), int(got.size()));
    EXPECT_TRUE(pf.logRows().value(0).contains("|انصراف|"));
}

// With several modems, one that never answers a message (it may have sent
// it) or says nothing at all leaves the pool instead of stopping the send:
// in the first case its recipient is listed apart as unknown, in the second
// it goes to another modem; the others finish the send.
TEST_F(SenderPoolTest, AModemThatStopsAnsweringLeavesAndTheOthersFinish)
{
    struct Case {
        const char* name;
        bool afterPrompt;  // the message was given (unanswered) or not even the command (silent)
        int unknown;
    };
    const Case cases[] = {{"no answer to the message", true, 1}, {"no answer to the command", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        lost.clear();
        done.clear();
        const QString name = QString::fromUtf8(c.name);
        const QList<Person> members = people(9, c.afterPrompt ? "0913" : "0914");
        pf.addGroup(name, members);
        sim(2).clearFaults();
        sim(2).addFault(modemsim::makeFault("AT+CMGS", FaultKind::NoAnswer, 0, -1, c.afterPrompt));
        SenderPool pool;
        fill(pool, kModems);
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        SendRequest r = group(name);
        r.control.sendTimeout = QStringLiteral("1");
        EXPECT_EQ(engine.run(r), SendResult::Completed) << messages.join(" | ").toStdString();
        EXPECT_EQ(lost, QStringList{portOf(2)});
        EXPECT_EQ(engine.unknownCount(), c.unknown);
        EXPECT_EQ(engine.sentCount(), 9 - c.unknown);
        EXPECT_EQ(QFile::exists(pf.file("unknown.txt")), c.unknown > 0);
        EXPECT_EQ(done.filter("?").size(), c.unknown);
        const auto got = sentByNumber(2);
        EXPECT_EQ(int(got.size()), 9 - c.unknown);
        for (const auto& [num, count] : got)
            EXPECT_EQ(count, 1) << num.toStdString();
        QFile::remove(pf.file("unknown.txt"));
        ASSERT_TRUE(connectModem(2));  // a fresh modem for what follows
    }
}

// A sender's own shortest interval applies when it is longer than the send's
// setting (the worker then waits it out between two of its messages).
TEST_F(SenderPoolTest, ASendersOwnIntervalOutweighsAShorterSetting)
{
    SenderPool pool;
    pool.add(g_controls[0].get(), SenderOptions{portOf(0), 1, 0, QString()});
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    SendRequest r = request(SendMode::Number, QStringLiteral("t"));
    r.number = QStringLiteral("09120000077");
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_EQ(g_controls[0]->SendInterval(), 1);
    g_controls[0]->setSendInterval(0);
}

// When every modem has gone the send stops as a failure and lists the rest.
TEST_F(SenderPoolTest, WhenEveryModemIsGoneTheSendStopsAndListsTheRest)
{
    pf.addGroup("g", people(12));
    onSent = [this](const QString& label, qint64 sent) {
        if (sent == 1)
            for (int i = 0; i < 2; ++i)
                if (label == portOf(i))
                    sim(i).addFault(modemsim::makeFault("AT+CMGS", FaultKind::Hangup));
    };
    SenderPool pool;
    fill(pool, 2);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Stopped);
    EXPECT_EQ(lost.size(), 2);
    EXPECT_EQ(engine.sentCount(), 2);
    EXPECT_TRUE(messages.contains(msg::kSendFailed)) << messages.join(" | ").toStdString();
    EXPECT_EQ(pf.unsentRows().size(), 10);
    const QStringList rows = pf.logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains("|عدم ارسال|"));
    const auto got = sentByNumber(2);
    for (const QString& num : pf.unsentNumbers())
        EXPECT_EQ(got.count(num), 0u) << num.toStdString();
}

// The daily limit per SIM: each modem rests at it; when all rest the send
// stops with its message and lists whom it did not reach. The count is kept in
// the messages database: a new store on the same files knows it, and the next
// send (a resend) starts from it and reaches exactly those listed.
TEST_F(SenderPoolTest, TheDailyLimitStopsTheSendListsTheRestAndSurvivesARestart)
{
    const QList<Person> members = people(10);
    pf.addGroup("g", members);
    {
        SenderPool pool;
        fill(pool, 2, 3);
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group("g")), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 6);
        EXPECT_EQ(pool.sent(0), 3);
        EXPECT_EQ(pool.sent(1), 3);
        EXPECT_EQ(resting.size(), 2);
        EXPECT_TRUE(messages.contains(msg::kAllResting)) << messages.join(" | ").toStdString();
        EXPECT_FALSE(messages.contains(msg::kSendFailed));
    }
    const auto got = sentByNumber(2);
    QStringList notReached;
    for (const Person& p : members)
        if (!got.count(p.num))
            notReached << p.num;
    EXPECT_EQ(pf.unsentNumbers(), notReached);
    ASSERT_EQ(pf.logRows().size(), 1);
    EXPECT_TRUE(pf.logRows()[0].contains("|عدم ارسال|"));

    // A restart: the count of today is still there.
    pf.store->close();
    pf.store = std::make_unique<varkul::Store>(pf.dir.path());
    ASSERT_TRUE(pf.store->open());
    pf.store->ADOQuery1()->setIncludeUnsent(true);
    pf.store->ADOQuery1()->refresh();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pf.store->simSentToday(g_controls[i]->GetIMSI()).value_or(-1), 3);
    for (int i = 0; i < 2; ++i)
        sim(i).clearSent();
    {
        // The same limit: nothing goes out, the list stays.
        SenderPool pool;
        fill(pool, 2, 3);
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        messages.clear();
        EXPECT_EQ(engine.run(group(kUnsentName)), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 0);
        EXPECT_TRUE(messages.contains(msg::kAllResting));
        EXPECT_EQ(pf.unsentNumbers(), notReached);
    }
    {
        // Room for the rest (as tomorrow): the resend reaches exactly them.
        SenderPool pool;
        fill(pool, 2, 5);
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        EXPECT_EQ(engine.run(group(kUnsentName)), SendResult::Completed) << messages.join(" | ").toStdString();
        const auto again = sentByNumber(2);
        QStringList reached;
        for (const auto& [num, count] : again) {
            reached << num;
            EXPECT_EQ(count, 1);
        }
        std::sort(notReached.begin(), notReached.end());
        EXPECT_EQ(reached, notReached);
        EXPECT_TRUE(pf.unsentRows().isEmpty());
    }
}

// An SMS centre beside a modem keeps its window full and never passes its
// daily limit, however many messages it has under way; the modem takes the rest.
TEST_F(SenderPoolTest, ACentreKeepsItsWindowFullBesideAModemAndStopsAtItsLimit)
{
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    centre.setLatencyMs(600);
    TKylixSMS smpp;
    smpp.setConnectionParameter(centre.parameter(QStringLiteral("?window=8")));
    smpp.setSmppPassword(QStringLiteral("Pw7#xq"));
    ASSERT_EQ(smpp.Connect(), 1) << smpp.LastError().toStdString();
    const QList<Person> members = people(40);
    pf.addGroup("g", members);
    SenderPool pool;
    pool.add(g_controls[0].get(), SenderOptions{portOf(0), 0, 0, g_controls[0]->GetIMSI()});
    pool.add(&smpp, SenderOptions{QStringLiteral("centre"), 0, 11, QStringLiteral("smpp:varkul")});
    sim(0).setLatencyMs(40);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(pool.window(1), 8);
    const QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), 11);
    EXPECT_LT(submits[7].at - submits[0].at, 600);  // eight under way before the first answer
    EXPECT_EQ(pool.sent(1), 11);
    EXPECT_EQ(pool.sent(0), 29);
    EXPECT_EQ(resting, QStringList{"centre"});
    auto got = sentByNumber(1);
    for (const smppsim::Submit& s : submits)
        ++got[s.destination];
    for (const Person& p : members)
        EXPECT_EQ(got.count(p.num) ? got.at(p.num) : 0, 1) << p.num.toStdString();
    EXPECT_EQ(pf.store->simSentToday(QStringLiteral("smpp:varkul")).value_or(-1), 11);
    smpp.Disconnect();
}

// A centre's line drops in the middle of a send: what was under way is listed
// apart (it may have gone out), the client connects again and the send goes
// on, every other member getting the message once. A centre that stops
// answering altogether stops the send after more unanswered messages in a row
// than its window, and the rest are listed as not sent.
TEST_F(SenderPoolTest, ACentreWhoseLineDropsComesBackAndOneThatIsStuckStopsTheSend)
{
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    centre.setLatencyMs(100);
    TKylixSMS smpp;
    smpp.setConnectionParameter(centre.parameter(QStringLiteral("?window=4")));
    smpp.setSmppPassword(QStringLiteral("Pw7#xq"));
    ASSERT_EQ(smpp.Connect(), 1) << smpp.LastError().toStdString();
    pf.addGroup("g", people(30));
    {
        SenderPool pool;
        pool.add(&smpp, SenderOptions{QStringLiteral("centre"), 0, 0, QString()});
        SendHooks h = hooks();
        int finished = 0;
        h.recipientDone = [&](const QString&, bool) {
            if (++finished != 10)
                return;
            // The next messages go out and get no answer before the line drops.
            centre.setAnswering(false);
            QTimer::singleShot(300, [&] {
                centre.dropConnections();
                centre.setAnswering(true);
            });
        };
        SendEngine engine(*pf.store, pool, h, pf.folder());
        EXPECT_EQ(engine.run(group("g")), SendResult::Completed) << messages.join(" | ").toStdString();
        EXPECT_GE(engine.unknownCount(), 1);
        EXPECT_LE(engine.unknownCount(), 4);
        EXPECT_EQ(engine.sentCount() + engine.unknownCount(), 30);
        EXPECT_GE(centre.connections(), 2);
        std::map<QString, int> got;
        for (const smppsim::Submit& s : centre.submits())
            ++got[s.destination];
        EXPECT_GE(int(got.size()), 26);
        for (const auto& [num, count] : got)
            EXPECT_EQ(count, 1) << num.toStdString();  // nothing went out twice
    }
    QFile::remove(pf.file("unknown.txt"));
    pf.addGroup("h", people(20, "0915"));
    centre.setAnswering(false);
    {
        SenderPool pool;
        pool.add(&smpp, SenderOptions{QStringLiteral("centre"), 0, 0, QString()});
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        messages.clear();
        SendRequest r = group("h");
        r.control.sendTimeout = QStringLiteral("1");
        EXPECT_EQ(engine.run(r), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 0);
        EXPECT_GE(engine.unknownCount(), 5);   // more than the window, then it stopped
        EXPECT_LE(engine.unknownCount(), 8);
        EXPECT_EQ(pf.unsentRows().size(), 20 - engine.unknownCount());
    }
    centre.setAnswering(true);
    smpp.Disconnect();
}

// A centre that cannot be reached at all takes no message: the send stops as
// with a modem that says nothing, everyone is listed as not sent, and the
// recipients say why in Persian.
TEST_F(SenderPoolTest, ACentreThatCannotBeReachedStopsTheSendAndListsEveryone)
{
    auto centre = std::make_unique<smppsim::SmppSim>();
    centre->setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    TKylixSMS smpp;
    smpp.setConnectionParameter(centre->parameter(QStringLiteral("?window=4")));
    smpp.setSmppPassword(QStringLiteral("Pw7#xq"));
    ASSERT_EQ(smpp.Connect(), 1) << smpp.LastError().toStdString();
    centre.reset();  // gone: the client keeps trying to connect again
    pf.addGroup("g", people(10));
    SenderPool pool;
    pool.add(&smpp, SenderOptions{QStringLiteral("centre"), 0, 0, QString()});
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    SendRequest r = group("g");
    r.control.sendTimeout = QStringLiteral("1");
    EXPECT_EQ(engine.run(r), SendResult::Stopped);
    EXPECT_EQ(engine.sentCount(), 0);
    EXPECT_EQ(engine.unknownCount(), 0);
    EXPECT_EQ(pf.unsentRows().size(), 10);
    EXPECT_TRUE(messages.contains(msg::kSendFailed)) << messages.join(" | ").toStdString();
    const QStringList reasons = pf.column("select distinct reason from recipients", pf.store->ADOConnection2());
    EXPECT_EQ(reasons, QStringList{"مرکز پیام در دسترس نبود"});
    smpp.Disconnect();
}

// The journal of a send that died with several members in flight: each one
// whose attempt had not finished and did not get the message is listed,
// nobody who got it or whose attempt was done is, and neither is missed
// anyone not yet attempted.
TEST_F(SenderPoolTest, AReplayListsEveryMemberInFlightWithoutAnAnswerAndTheRest)
{
    const QString gcode = pf.addGroup("g", people(8));
    QFile f(pf.file("send.jnl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    f.write("h " + json({{"kind", "group"}, {"resend", false}, {"num", "گروه g"}, {"matn", "hi **"},
                         {"date", "1405/09/25"}, {"time", "10:30"}, {"group", "g"}}) + "\n");
    f.write("g " + json({{"gcode", gcode}, {"gname", "g"}, {"column", ""}, {"monthDay", ""}, {"last", "8"}}) + "\n");
    // 1 done; 2, 3, 4 dealt to three modems; 2 sent and done; 4 sent (not done); 5 dealt; killed.
    f.write("a 1\ns 1\nd 1\na 2\na 3\na 4\ns 2\nd 2\ns 4\na 5\n");
    f.close();
    QString error;
    varkul::sending::ReplayedSend replayed;
    ASSERT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), &error, &replayed)) << error.toStdString();
    const QList<Person> all = people(8);
    EXPECT_EQ(pf.unsentNumbers(), (QStringList{all[2].num, all[4].num, all[5].num, all[6].num, all[7].num}));
    EXPECT_EQ(replayed.listed, 5);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    g_sims.resize(kModems);
    g_controls.resize(kModems);
    for (int i = 0; i < kModems; ++i) {
        if (!connectModem(i)) {
            std::fprintf(stderr, "cannot connect to simulator %d: %s\n", i, qPrintable(g_controls[i]->LastError()));
            return 1;
        }
    }
    const int rc = RUN_ALL_TESTS();
    for (auto& c : g_controls)
        c.reset();
    g_sims.clear();
    return rc;
}
