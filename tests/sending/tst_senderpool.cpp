// The send engine with several modems on the wire: each a control with its
// own worker thread, connected to its own simulated modem on a pseudo-terminal
// (or the simulated SMS centre), on real SQLite files. Messages spread over
// the modems, every member exactly once; a modem whose line goes away before
// or after it took a message; one that stops answering; a centre whose line
// drops, that is stuck or cannot be reached; a sender's own interval; the
// journal of several members in flight. How the engine deals to its senders
// (retries, cancelling, the daily limit, a centre's window) is tested on fake
// senders in tst_pool_fakes.cpp.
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
using varkul::sending::ControlSender;
using varkul::sending::SenderPool;
using varkul::sending::SenderProfile;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;

namespace {

constexpr int kModems = 3;
QTemporaryDir* g_ports = nullptr;
std::vector<std::unique_ptr<modemsim::ModemSim>> g_sims;
std::vector<std::unique_ptr<TKylixSMS>> g_controls;
const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

// A sender on a control, with this label, SIM key and pacing.
std::shared_ptr<ControlSender> on(TKylixSMS* control, SenderProfile profile, bool centre = false)
{
    return std::make_shared<ControlSender>(control, centre, std::move(profile));
}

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

class SenderPoolTest : public ::testing::Test, public RecordedHooks {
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
            pool.add(on(g_controls[i].get(), {portOf(i), g_controls[i]->GetIMSI(), 0, dailyLimit}));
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

// A modem whose line goes away after it took a whole message and before its
// answer may have sent it: it leaves the pool, its member is listed apart in
// "unknown.txt" and is never sent again by another modem; the rest of its
// share goes to the others.
TEST_F(SenderPoolTest, AModemThatDiesHoldingAMessageListsItAsUnknownAndTheOthersGoOn)
{
    const QList<Person> members = people(15, "0916");
    pf.addGroup("held", members);
    onSent = [this](const QString& label, qint64 sent) {
        if (label == portOf(1) && sent == 2)  // its next message goes whole, then the line goes
            sim(1).addFault(modemsim::makeFault("AT+CMGS", FaultKind::Hangup, 0, 1, true));
    };
    SenderPool pool;
    fill(pool, kModems);
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    EXPECT_EQ(engine.run(group("held")), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(lost, QStringList{portOf(1)});
    EXPECT_EQ(engine.unknownCount(), 1);
    EXPECT_EQ(engine.sentCount(), 14);
    ASSERT_EQ(done.filter("?").size(), 1);
    const QString held = done.filter("?").first().chopped(1);
    const auto got = sentByNumber();
    EXPECT_EQ(got.count(held), 0u) << "sent again on another modem";
    for (const Person& p : members)
        if (p.num != held)
            EXPECT_EQ(got.count(p.num) ? got.at(p.num) : 0, 1) << p.num.toStdString();
    EXPECT_TRUE(pf.text("unknown.txt").contains(held));
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    QFile::remove(pf.file("unknown.txt"));
    ASSERT_TRUE(connectModem(1));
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
    pool.add(on(g_controls[0].get(), {portOf(0), QString(), 1, 0}));
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    SendRequest r = request(SendMode::Number, QStringLiteral("t"));
    r.number = QStringLiteral("09120000077");
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_EQ(g_controls[0]->SendInterval(), 1);
    g_controls[0]->setSendInterval(0);
}

// A centre's line drops in the middle of a send: what was under way is listed
// apart (it may have gone out), the client connects again and the send goes
// on, every other member getting the message once. A centre that stops
// answering altogether gets nothing after its window went unanswered (though
// it was handed twice as many): the send stops and the rest are listed as not
// sent.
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
        pool.add(on(&smpp, {QStringLiteral("centre"), QString(), 0, 0}, true));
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
        pool.add(on(&smpp, {QStringLiteral("centre"), QString(), 0, 0}, true));
        SendEngine engine(*pf.store, pool, hooks(), pf.folder());
        messages.clear();
        SendRequest r = group("h");
        r.control.sendTimeout = QStringLiteral("1");
        const int before = centre.submitCount();
        EXPECT_EQ(engine.run(r), SendResult::Stopped);
        EXPECT_EQ(engine.sentCount(), 0);
        EXPECT_EQ(engine.unknownCount(), 4);  // the window, then nothing more went out
        EXPECT_EQ(centre.submitCount() - before, 4);
        EXPECT_EQ(pf.unsentRows().size(), 16);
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
    pool.add(on(&smpp, {QStringLiteral("centre"), QString(), 0, 0}, true));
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
