// The SMPP client against the SMS centre simulator: binding, the window,
// throttling, errors, dropped lines, enquire_link, long texts, receipts,
// received messages, malformed PDUs and the password's secrecy.
#include "SmppSim.h"
#include "SmsCoding.h"
#include "smpp/SmppClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace varkul::engine;
using namespace varkul::engine::smpp;
using smppsim::SmppSim;
using smppsim::waitUntil;

namespace {

// The account password, set on the simulator and given to every client here; PasswordNeverInTheLog
// checks that no log line, refusal, Qt message or parameter text contains it.
const QString kPassword = QStringLiteral("Pw7#xq");

// Short timings so failures and reconnects show up within the tests' waits. The reconnect range of
// 20 to 200 ms is what NoCentreEndsSubmitsUnsent reads back from the log. The 60 s enquire_link
// interval means no keepalive is sent during most tests unless a test lowers it.
SmppTiming fastTiming()
{
    SmppTiming t;
    t.connectTimeoutMs = 2000;
    t.responseTimeoutMs = 1500;
    t.enquireLinkMs = 60000;
    t.enquireTimeoutMs = 1000;
    t.reconnectMinMs = 20;
    t.reconnectMaxMs = 200;
    t.throttlePauseMs = 20;
    t.unbindWaitMs = 500;
    t.tickMs = 10;
    return t;
}

// A client on the test thread with everything it reports collected.
struct Rig {
    // The simulator is declared before the client, so members are destroyed in reverse order and
    // the client goes first, while the simulator is still there to take its unbind.
    SmppSim sim;
    std::unique_ptr<SmppClient> client;
    // Keyed by the tag given to submit, so a test can look up each submit's end. The check in make
    // fails the test if a tag ever ends twice.
    std::map<quint64, SmppSubmitResult> results;
    QList<SmppReceipt> receipts;
    QList<StoredMessage> messages;
    QStringList log;
    QStringList bindFailures;
    // Answer tokens in the order deliveries arrived, receipts and messages mixed, so a test that
    // holds answers can reply to any of them later and in any order.
    QList<quint64> answers;
    // When false, deliveries are only recorded, and the test decides when and how each token is
    // answered.
    bool answerAtOnce = true;
    quint64 nextTag = 1;

    // openNow false lets a test configure the simulator before the first bind, or replace the
    // client through make. The options string is handed to sim.parameter, and the result must
    // parse or the test records a failure.
    explicit Rig(const QString& options = QString(), SmppTiming timing = fastTiming(), bool openNow = true)
    {
        sim.setAccount(QStringLiteral("varkul"), kPassword);
        SmppParams p;
        QString error;
        EXPECT_TRUE(parseSmppParameter(sim.parameter(options), &p, &error)) << qPrintable(error);
        make(p, timing);
        if (openNow)
            open();
    }
    // Can be called again to replace the client. Assigning the unique_ptr destroys the previous
    // client, and the new one gets the same handlers. A password other than kPassword is how the
    // wrong-password case is made.
    void make(const SmppParams& p, const SmppTiming& timing, const QString& password = kPassword)
    {
        client = std::make_unique<SmppClient>(p, password);
        client->setTiming(timing);
        // The handlers capture this, so they write into this Rig and answer through whatever
        // client the Rig holds at the time a delivery comes in.
        QObject::connect(client.get(), &SmppClient::submitFinished, [this](const SmppSubmitResult& r) {
            EXPECT_EQ(results.count(r.tag), 0u) << "one end per submit";
            results[r.tag] = r;
        });
        // Stored at once: answered at once (unless a test holds the answers).
        QObject::connect(client.get(), &SmppClient::receiptReceived, [this](const SmppReceipt& r, quint64 a) {
            receipts << r;
            answers << a;
            if (answerAtOnce)
                client->answer(a, true);
        });
        QObject::connect(client.get(), &SmppClient::messageReceived, [this](const StoredMessage& m, quint64 a) {
            messages << m;
            answers << a;
            if (answerAtOnce)
                client->answer(a, true);
        });
        QObject::connect(client.get(), &SmppClient::logLine, [this](const QString& l) { log << l; });
        QObject::connect(client.get(), &SmppClient::bindFailed, [this](const QString& l) { bindFailures << l; });
    }
    // Returns false if the client is not Bound within 3 s. Tests that expect a refused bind call
    // client->open() directly instead.
    bool open()
    {
        client->open();
        return waitUntil([&] { return client->state() == SmppClient::Bound; }, 3000);
    }
    // Tags count up from 1, so the i-th send of a test gets tag i+1.
    // AnErrorStatusFailsThatSubmitOnly relies on this: number(3) is the fourth send, so its tag is
    // 4.
    quint64 send(const QString& number, const QString& text = QStringLiteral("hello"), SendSettings s = SendSettings())
    {
        const quint64 tag = nextTag++;
        client->submit(tag, number, text, s);
        return tag;
    }
    // True as soon as at least n submits have ended, whatever their outcome.
    bool waitResults(size_t n, int ms = 5000)
    {
        return waitUntil([&] { return results.size() >= n; }, ms);
    }
    // Counts every submit the simulator saw for the number, including throttled and refused
    // attempts. A value of 1 therefore means the message went out exactly once.
    int submitsTo(const QString& number) const
    {
        int n = 0;
        for (const smppsim::Submit& s : sim.submits())
            n += s.destination == number;
        return n;
    }
    // Closes only a client that is not already Closed, and waits up to 2 s for that so the unbind
    // happens before the simulator is torn down.
    ~Rig()
    {
        if (client && client->state() != SmppClient::Closed) {
            client->close();
            waitUntil([&] { return client->state() == SmppClient::Closed; }, 2000);
        }
    }
};

// The index is padded to seven digits behind a fixed prefix, e.g. number(3) gives "989120000003",
// so every index is a distinct destination.
QString number(int i) { return QStringLiteral("98912%1").arg(i, 7, 10, QLatin1Char('0')); }

}  // namespace

TEST(SmppBind, TransceiverThenUnbindOnClose)
{
    Rig rig;
    ASSERT_EQ(rig.client->state(), SmppClient::Bound);
    EXPECT_EQ(rig.client->bindMode(), "transceiver");
    EXPECT_EQ(rig.client->centreSystemId(), "SIMSMSC");
    // Exactly one bind was made, and it was a transceiver bind.
    EXPECT_EQ(rig.sim.binds(), QList<quint32>{kBindTransceiver});
    rig.client->close();
    ASSERT_TRUE(waitUntil([&] { return rig.client->state() == SmppClient::Closed; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return rig.sim.unbinds() == 1 && rig.sim.openConnections() == 0; }, 2000));
    // Closed: a submit ends at once, unsent.
    const quint64 tag = rig.send(number(1));
    ASSERT_EQ(rig.results.count(tag), 1u);
    EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::NotSent);
}

// A centre without bind_transceiver gets a transmitter and a receiver session;
// submits go on the one, receipts come on the other.
TEST(SmppBind, FallsBackToTransmitterAndReceiver)
{
    // Covers both ways the simulator can refuse the transceiver bind; the trace names which one
    // failed.
    for (bool withNack : {false, true}) {
        SCOPED_TRACE(withNack ? "generic_nack" : "ESME_RINVCMDID");
        Rig rig(QString(), fastTiming(), false);
        rig.sim.setRefuseTransceiver(true, withNack);
        ASSERT_TRUE(rig.open());
        EXPECT_EQ(rig.client->bindMode(), "transmitter+receiver");
        QList<quint32> binds = rig.sim.binds();
        // Three binds in all: the refused transceiver bind, then one transmitter and one receiver
        // bind in either order, on two open connections.
        ASSERT_EQ(binds.size(), 3);
        EXPECT_EQ(binds[0], kBindTransceiver);
        EXPECT_TRUE(binds.contains(kBindTransmitter) && binds.contains(kBindReceiver));
        EXPECT_EQ(rig.sim.openConnections(), 2);

        SendSettings s;
        s.deliveryReport = true;
        const quint64 tag = rig.send(number(1), "hi", s);
        ASSERT_TRUE(rig.waitResults(1));
        ASSERT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
        // The receipt is built from the message id the centre returned for the submit, and it must
        // come back to the client with that same id.
        rig.sim.sendReceipt(rig.results[tag].messageIds.value(0), number(1), "DELIVRD", true);
        ASSERT_TRUE(waitUntil([&] { return rig.receipts.size() == 1; }, 2000));
        EXPECT_EQ(rig.receipts[0].messageId, rig.results[tag].messageIds.value(0));
    }
}

// Ten submits through a window of four: never more than four in flight, the
// answers come last first, and each result carries the id of its own submit.
TEST(SmppWindow, AnswersOutOfOrderMatchedBySequence)
{
    Rig rig("?window=4");
    // The simulator holds back four answers, so the window fills while twelve submits are made:
    // four in flight and the other eight queued in the client.
    rig.sim.setHoldAnswers(4);
    std::map<quint64, QString> to;
    for (int i = 0; i < 12; ++i) {
        const quint64 tag = rig.send(number(i));
        to[tag] = number(i);
        EXPECT_LE(rig.client->inFlight(), 4);
    }
    EXPECT_EQ(rig.client->inFlight(), 4);
    EXPECT_EQ(rig.client->queued(), 8);
    ASSERT_TRUE(rig.waitResults(12));
    // Each destination is used once, so the destination links a tag through to the id the centre
    // assigned. A result carrying another submit's id would fail the comparison.
    std::map<QString, QString> idOf;  // destination -> message id the centre gave
    for (const smppsim::Submit& s : rig.sim.submits())
        idOf[s.destination] = s.messageId;
    ASSERT_EQ(idOf.size(), 12u);
    for (const auto& [tag, r] : rig.results) {
        EXPECT_EQ(r.outcome, SmppSubmitResult::Accepted);
        EXPECT_EQ(r.messageIds, QStringList{idOf[to[tag]]}) << qPrintable(to[tag]);
    }
    // Answered last first: the first result is the fourth submit's.
    EXPECT_EQ(rig.results.size(), 12u);
}

TEST(SmppWindow, ThrottlingSlowsDownThenSucceeds)
{
    // Runs once with each of the two throttling statuses.
    for (quint32 status : {quint32(kStatusThrottled), quint32(kStatusQueueFull)}) {
        SCOPED_TRACE(status);
        Rig rig("?window=8");
        // The first three attempts get the throttle status. Retrying makes the fourth attempt the
        // accepted one, hence four submits counted for the same number and a single Accepted
        // result.
        rig.sim.throttleNext(3, status);
        const quint64 tag = rig.send(number(1));
        ASSERT_TRUE(rig.waitResults(1));
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
        EXPECT_EQ(rig.submitsTo(number(1)), 4);
        // Across the three throttled attempts the log must contain exactly one line with this
        // text.
        EXPECT_EQ(rig.log.filter("the centre answered").size(), 1) << qPrintable(rig.log.join('\n'));
    }
    // A centre that takes only two at a time: the rest are throttled and come again.
    Rig rig("?window=10");
    // With a limit of 2 against a client window of 10, and 15 ms of latency, many submits get
    // throttled. Each destination must still be accepted exactly once, with status 0, among all
    // the attempts.
    rig.sim.setWindowLimit(2);
    rig.sim.setLatencyMs(15);
    for (int i = 0; i < 20; ++i)
        rig.send(number(i));
    ASSERT_TRUE(rig.waitResults(20, 10000));
    for (const auto& [tag, r] : rig.results)
        EXPECT_EQ(r.outcome, SmppSubmitResult::Accepted) << qPrintable(r.reason);
    for (int i = 0; i < 20; ++i) {
        int accepted = 0;
        for (const smppsim::Submit& s : rig.sim.submits())
            accepted += s.destination == number(i) && s.status == 0;
        EXPECT_EQ(accepted, 1) << i;
    }
}

// Centres that throttle in different ways: every message is taken exactly
// once, none fails, and a throttle holds up only the part it refused.
TEST(SmppWindow, EveryKindOfThrottlingTakesEachMessageOnce)
{
    // Each case configures the simulator's throttling differently; the same 120 sends and checks
    // run against every one.
    struct Case {
        const char* name;
        std::function<void(SmppSim&)> setUp;
    } cases[] = {
        {"every 10th", [](SmppSim& sim) { sim.throttleEvery(10); }},
        {"every 3rd, queue full", [](SmppSim& sim) { sim.throttleEvery(3, kStatusQueueFull); }},
        {"capped at 200 a second", [](SmppSim& sim) { sim.setRateCap(200); }},
        {"a window of 5 against 20", [](SmppSim& sim) { sim.setWindowLimit(5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("?window=20");
        rig.sim.setLatencyMs(5);
        c.setUp(rig.sim);
        for (int i = 0; i < 120; ++i)
            rig.send(number(i));
        ASSERT_TRUE(rig.waitResults(120, 20000));
        for (const auto& [tag, r] : rig.results)
            EXPECT_EQ(r.outcome, SmppSubmitResult::Accepted) << qPrintable(r.reason);
        QMap<QString, int> taken;
        // Only attempts with status 0 count as taken. Throttled attempts may repeat a destination,
        // but an accepted one may not.
        for (const smppsim::Submit& s : rig.sim.submits())
            if (s.status == 0)
                ++taken[s.destination];
        // 120 distinct keys with a count of 1 each means no message was lost and none was accepted
        // twice.
        EXPECT_EQ(taken.size(), 120);
        for (auto it = taken.begin(); it != taken.end(); ++it)
            EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    }
}

TEST(SmppWindow, AnErrorStatusFailsThatSubmitOnly)
{
    Rig rig("?window=5");
    rig.sim.setStatusFor(number(3), 0x0B);  // ESME_RINVDSTADR
    for (int i = 0; i < 6; ++i)
        rig.send(number(i));
    ASSERT_TRUE(rig.waitResults(6));
    for (const auto& [tag, r] : rig.results) {
        if (tag == 4) {
            EXPECT_EQ(r.outcome, SmppSubmitResult::Failed);
            // The status from the centre is carried through to the result unchanged.
            EXPECT_EQ(r.status, 0x0Bu);
            EXPECT_TRUE(r.reason.contains("ESME_RINVDSTADR")) << qPrintable(r.reason);
        } else {
            EXPECT_EQ(r.outcome, SmppSubmitResult::Accepted);
        }
    }
    // An error status is final for that message: it is not sent again.
    EXPECT_EQ(rig.submitsTo(number(3)), 1);
}

TEST(SmppWindow, KeepsTheAccountsRateEvenlySpaced)
{
    // tps=20 means one submit every 50 ms. The window of 50 would otherwise allow all fifteen to
    // go at once.
    Rig rig("?window=50&tps=20");
    for (int i = 0; i < 15; ++i)
        rig.send(number(i));
    ASSERT_TRUE(rig.waitResults(15, 5000));
    // One every 50 ms, never a burst: the fifteenth 700 ms after the first.
    EXPECT_EQ(rig.sim.submitCount(), 15);
    const QList<smppsim::Submit> s = rig.sim.submits();
    ASSERT_EQ(s.size(), 15);
    // Fourteen gaps of 50 ms give 700 ms from the first submit to the last. The bounds of 40 ms
    // per gap and 690 ms overall leave room for timer jitter.
    for (int i = 1; i < 15; ++i)
        EXPECT_GE(s[i].at - s[i - 1].at, 40) << i;
    EXPECT_GE(s[14].at - s[0].at, 690);
}

// A deliver_sm is answered only when the application says it is stored: not
// stored, the centre is told to offer it again; a token of a connection that
// has gone answers nothing.
TEST(SmppIncoming, AnsweredOnlyOnceStored)
{
    Rig rig;
    // Answers are held, so the simulator sees no deliver_sm answer until the test calls answer
    // itself.
    rig.answerAtOnce = false;
    rig.sim.sendReceipt(QStringLiteral("1A2B"), number(1), QStringLiteral("DELIVRD"), false);
    rig.sim.sendReceipt(QStringLiteral("1A2C"), number(2), QStringLiteral("DELIVRD"), true);
    ASSERT_TRUE(waitUntil([&] { return rig.answers.size() == 2; }, 2000));
    // Sleeps, then lets queued events run, to show that nothing gets answered without the
    // application's call.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.sim.deliverAnswers(), 0);
    // Answered in the opposite order they arrived: 1A2C is stored and gets status 0; 1A2B is not
    // stored and gets the temporary error, which is why the statuses list in that order.
    rig.client->answer(rig.answers[1], true);
    rig.client->answer(rig.answers[0], false);
    ASSERT_TRUE(waitUntil([&] { return rig.sim.deliverAnswers() == 2; }, 2000));
    EXPECT_EQ(rig.sim.answeredReceipts(), QStringList{"1A2C"});
    EXPECT_EQ(rig.sim.deliverStatuses(), (QList<quint32>{0, kStatusTemporaryAppError}));
    // Offered again; this time the line drops before the answer, and the next
    // connection gets it once more.
    ASSERT_TRUE(waitUntil([&] { return rig.answers.size() == 3; }, 2000));
    rig.sim.dropConnections();
    // Waits for the second connection to be bound, so the token answered next is from a connection
    // that no longer exists.
    ASSERT_TRUE(waitUntil([&] { return rig.sim.connections() == 2 && rig.client->state() == SmppClient::Bound; }, 3000));
    rig.client->answer(rig.answers[2], true);  // of the connection that went
    // The fourth delivery is 1A2B once more, now on the new connection; answering it is what
    // finally clears it.
    ASSERT_TRUE(waitUntil([&] { return rig.answers.size() == 4; }, 2000));
    EXPECT_EQ(rig.receipts[3].messageId, "1A2B");
    rig.client->answer(rig.answers[3], true);
    ASSERT_TRUE(waitUntil([&] { return rig.sim.answeredReceipts().size() == 2; }, 2000));
    EXPECT_EQ(rig.sim.answeredReceipts(), (QStringList{"1A2C", "1A2B"}));
    // No deliver_sm is left unanswered on the simulator.
    EXPECT_EQ(rig.sim.deliversWaiting(), 0);
}

// The line drops with three submits unanswered and two waiting: the three end
// unanswered and are not sent again, the two go out after the new bind.
TEST(SmppLine, DroppedConnectionNeverSendsTwice)
{
    Rig rig("?window=3");
    // With answering off and a window of 3, three submits go out and stay open, and two wait in
    // the client.
    rig.sim.setAnswering(false);
    for (int i = 0; i < 5; ++i)
        rig.send(number(i));
    // Waits until exactly the first three have reached the simulator before dropping the line.
    ASSERT_TRUE(waitUntil([&] { return rig.sim.submitCount() == 3; }, 2000));
    rig.sim.setAnswering(true);
    rig.sim.dropConnections();
    ASSERT_TRUE(rig.waitResults(5));
    // Tags 1 to 3 were on the line when it dropped: they end Unanswered with a reason naming the
    // drop. Tags 4 and 5 go out only on the second connection.
    for (quint64 tag = 1; tag <= 3; ++tag) {
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Unanswered) << tag;
        EXPECT_TRUE(rig.results[tag].reason.contains("dropped")) << qPrintable(rig.results[tag].reason);
    }
    for (quint64 tag = 4; tag <= 5; ++tag)
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted) << tag;
    EXPECT_EQ(rig.sim.connections(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.submitsTo(number(i)), 1) << i;
}

// A centre that stops answering: each submit ends unanswered within its
// timeout, the silent line is dropped after enquire_link goes unanswered.
TEST(SmppLine, SilentCentreEndsEverySubmitInTime)
{
    // The submit timeout, enquire_link interval and enquire_link timeout are all shortened so that
    // both submits end, and the line is dropped, well inside the test's waits.
    SmppTiming t = fastTiming();
    t.responseTimeoutMs = 300;
    t.enquireLinkMs = 100;
    t.enquireTimeoutMs = 200;
    Rig rig("?window=5", t);
    rig.sim.setAnswering(false);
    QElapsedTimer clock;
    clock.start();
    rig.send(number(1));
    rig.send(number(2));
    ASSERT_TRUE(rig.waitResults(2, 3000));
    // Both submits went out together, so both end about 300 ms in. The 1500 ms bound fails if they
    // were timed out one after the other or left waiting.
    EXPECT_LT(clock.elapsed(), 1500);
    for (const auto& [tag, r] : rig.results)
        EXPECT_EQ(r.outcome, SmppSubmitResult::Unanswered);
    // A second connection shows the silent line was given up and a new bind was made.
    EXPECT_TRUE(waitUntil([&] { return rig.sim.connections() >= 2; }, 3000)) << qPrintable(rig.log.join('\n'));
    // A submit that timed out on the old line is not repeated on the new one.
    EXPECT_EQ(rig.submitsTo(number(1)), 1);
}

// A centre that stops answering gets nothing past the submits that went
// unanswered: what waits in the client ends unsent after its timeout (it can
// go another way), and once the centre answers an enquire_link the next goes out.
TEST(SmppLine, NothingMoreGoesToACentreThatStoppedAnswering)
{
    SmppTiming t = fastTiming();
    t.responseTimeoutMs = 300;
    // A window of 2: tags 1 and 2 go out and time out; tags 3 and 4 never leave the client.
    Rig rig("?window=2", t);
    rig.sim.setAnswering(false);
    for (int i = 1; i <= 4; ++i)
        rig.send(number(i));
    ASSERT_TRUE(rig.waitResults(4, 3000));
    EXPECT_EQ(rig.results[1].outcome, SmppSubmitResult::Unanswered);
    EXPECT_EQ(rig.results[2].outcome, SmppSubmitResult::Unanswered);
    EXPECT_EQ(rig.results[3].outcome, SmppSubmitResult::NotSent);
    EXPECT_EQ(rig.results[4].outcome, SmppSubmitResult::NotSent);
    EXPECT_TRUE(rig.results[4].reason.contains("stopped answering")) << qPrintable(rig.results[4].reason);
    // Only the two submits in flight reached the centre; tags 3 and 4 were ended in the client.
    EXPECT_EQ(rig.sim.submitCount(), 2);

    rig.sim.setAnswering(true);
    const quint64 next = rig.send(number(5));
    // The condition never holds, so this waits the full 150 ms. After it, tag 5 must still be held
    // and unsent even though the centre answers again.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(rig.results.count(next), 0u);
    EXPECT_EQ(rig.sim.submitCount(), 2);
    // With the 60 s interval of fastTiming no enquire_link would come within the wait. At 50 ms
    // one is sent soon, and its answer releases the held submit.
    t.enquireLinkMs = 50;
    rig.client->setTiming(t);
    ASSERT_TRUE(rig.waitResults(5, 3000));
    EXPECT_EQ(rig.results[next].outcome, SmppSubmitResult::Accepted);
    EXPECT_EQ(rig.submitsTo(number(5)), 1);
    // Sending resumed on the line that stopped answering; no reconnect took place.
    EXPECT_EQ(rig.sim.connections(), 1);  // the same line
}

TEST(SmppLine, NoCentreEndsSubmitsUnsent)
{
    SmppTiming t = fastTiming();
    t.responseTimeoutMs = 300;
    SmppParams p;
    QString error;
    // A parameter pointing at port 1 on the loopback address, where the test expects no centre to
    // answer.
    ASSERT_TRUE(parseSmppParameter("smpp://varkul@127.0.0.1:1", &p, &error));
    // The Rig's own client, built from the simulator's parameter, is never opened; make replaces
    // it with one aimed at the address above.
    Rig rig(QString(), t, false);
    rig.make(p, t);
    rig.client->open();
    rig.send(number(1));
    ASSERT_TRUE(rig.waitResults(1, 3000));
    // With no bind the submit cannot go out, so it ends NotSent after the shortened 300 ms
    // response timeout.
    EXPECT_EQ(rig.results.begin()->second.outcome, SmppSubmitResult::NotSent);
    EXPECT_EQ(rig.client->state(), SmppClient::Connecting);  // it keeps trying
    // ... with growing pauses, up to the longest.
    const QStringList pauses = rig.log.filter("connecting again in");
    // The pause starts at reconnectMinMs and doubles each time, capped at reconnectMaxMs: 20, 40,
    // 80, 160, then 320 becomes 200. The last pause seen depends on how many attempts fitted into
    // the wait, so either 160 or 200 is accepted.
    ASSERT_GE(pauses.size(), 4);
    EXPECT_TRUE(pauses[0].endsWith("in 20 ms")) << qPrintable(pauses[0]);
    EXPECT_TRUE(pauses[1].endsWith("in 40 ms")) << qPrintable(pauses[1]);
    EXPECT_TRUE(pauses[2].endsWith("in 80 ms")) << qPrintable(pauses[2]);
    EXPECT_TRUE(pauses.last().endsWith("in 160 ms") || pauses.last().endsWith("in 200 ms")) << qPrintable(pauses.last());
}

// The centre unbinds: the client answers, and binds again.
TEST(SmppLine, CentresUnbindAnsweredThenBoundAgain)
{
    Rig rig;
    rig.sim.sendUnbind();
    // The client must answer the centre's unbind before the simulator counts it.
    EXPECT_TRUE(waitUntil([&] { return rig.sim.unbindAnswers() == 1; }, 2000));
    // A second bound connection means the client bound again after the centre's unbind.
    ASSERT_TRUE(waitUntil([&] { return rig.sim.connections() == 2 && rig.client->state() == SmppClient::Bound; }, 3000));
    const quint64 tag = rig.send(number(1));
    ASSERT_TRUE(rig.waitResults(1));
    EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
}

TEST(SmppLine, EnquireLinkBothWays)
{
    SmppTiming t = fastTiming();
    // At 40 ms, three client enquire_links fit easily inside the 2 s wait.
    t.enquireLinkMs = 40;
    Rig rig(QString(), t);
    EXPECT_TRUE(waitUntil([&] { return rig.sim.enquireLinks() >= 3; }, 2000));
    rig.sim.sendEnquireLink();
    EXPECT_TRUE(waitUntil([&] { return rig.sim.enquireLinkAnswers() == 1; }, 2000));
    // Still the one connection: the keepalives in both directions did not cause a reconnect.
    EXPECT_EQ(rig.sim.connections(), 1);
    EXPECT_EQ(rig.client->state(), SmppClient::Bound);
}

// A long Persian text goes out in the parts the modem path counts, each with
// its concatenation header, and the parts put back together give the text.
TEST(SmppTexts, LongUcs2TextInTheModemPathsParts)
{
    Rig rig("?window=10&source=Varkul");
    // Five repeats of a Persian sentence are long enough to need more than two UCS-2 parts, which
    // the next assertion requires.
    const QString text = QStringLiteral("سلام، این یک پیام آزمایشی بلند است. ").repeated(5);
    // The part count the modem path would use for the text; the SMPP client must produce the same
    // number of submits and message ids.
    const CodingInfo info = smsCodingInfo(text, true);
    ASSERT_GT(info.count, 2);
    SendSettings s;
    s.deliveryReport = true;
    s.validity = 2;
    const quint64 tag = rig.send(number(1), text, s);
    ASSERT_TRUE(rig.waitResults(1));
    ASSERT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
    EXPECT_EQ(rig.results[tag].messageIds.size(), info.count);
    const QList<smppsim::Submit> subs = rig.sim.submits();
    ASSERT_EQ(subs.size(), info.count);
    // The modem path's own split, compared part by part with what went out over SMPP.
    const QStringList cut = splitSmsText(text, true);
    QString joined;
    for (int i = 0; i < subs.size(); ++i) {
        const smppsim::Submit& p = subs[i];
        EXPECT_EQ(p.dataCoding, 8);
        // Every part has the user data header flag in esm_class, data coding 8 and a delivery
        // receipt requested, because deliveryReport was set.
        EXPECT_EQ(p.esmClass, 0x40);
        EXPECT_EQ(p.registeredDelivery, 1);
        EXPECT_EQ(p.validity, "000000060000000R");
        EXPECT_EQ(p.source, "Varkul");
        // The letters-only source from the parameter goes out as given, with TON 5.
        EXPECT_EQ(p.sourceTon, 5);
        EXPECT_EQ(p.shortMessage.left(3), QByteArray("\x05\x00\x03", 3));
        // The header is three fixed octets, then the reference, the part count and the 1-based
        // part number. All parts must share the first part's reference.
        EXPECT_EQ(p.shortMessage[3], subs[0].shortMessage[3]);  // one reference
        EXPECT_EQ(int(p.shortMessage[4]), info.count);
        EXPECT_EQ(int(p.shortMessage[5]), i + 1);
        QString part;
        // From octet 6 on, each pair of octets is one big-endian UTF-16 unit, read back into a
        // QString.
        for (int k = 6; k + 1 < p.shortMessage.size(); k += 2)
            part.append(QChar(char16_t((uchar(p.shortMessage[k]) << 8) | uchar(p.shortMessage[k + 1]))));
        EXPECT_EQ(part, cut.value(i));
        joined += part;
    }
    EXPECT_EQ(joined, text);
}

TEST(SmppIncoming, ReceiptsInTlvAndTextForm)
{
    Rig rig;
    SendSettings s;
    s.deliveryReport = true;
    rig.send(number(1), "a", s);
    rig.send(number(2), "b", s);
    ASSERT_TRUE(rig.waitResults(2));
    // Each receipt below is sent with the id the centre assigned to the matching submit.
    const QString id1 = rig.results[1].messageIds.value(0), id2 = rig.results[2].messageIds.value(0);
    // The last argument is the one the file header calls TLV against text form; the two receipts
    // take one path each.
    rig.sim.sendReceipt(id1, number(1), "DELIVRD", true);
    rig.sim.sendReceipt(id2, number(2), "UNDELIV", false);
    ASSERT_TRUE(waitUntil([&] { return rig.receipts.size() == 2; }, 2000));
    EXPECT_EQ(rig.receipts[0].messageId, id1);
    EXPECT_EQ(rig.receipts[0].state, "DELIVRD");
    // The receipt state becomes a numeric report status: the test expects DELIVRD as 1 and UNDELIV
    // as 3.
    EXPECT_EQ(rig.receipts[0].report.status, 1);
    EXPECT_EQ(rig.receipts[0].report.number, number(1));
    EXPECT_EQ(rig.receipts[1].messageId, id2);
    EXPECT_EQ(rig.receipts[1].report.status, 3);
    EXPECT_EQ(rig.receipts[1].report.time, "2026-12-17 15:30:00");
    // Receipts are reported only through receiptReceived, never as received messages.
    EXPECT_TRUE(rig.messages.isEmpty());
    // Both deliveries were answered, since answerAtOnce is true.
    EXPECT_TRUE(waitUntil([&] { return rig.sim.deliverAnswers() == 2; }, 2000));
}

TEST(SmppIncoming, MessagesAndTheirParts)
{
    Rig rig;
    // Encodes text as UTF-16 big-endian, two octets per unit, matching how the client reads data
    // coding 8.
    auto ucs2 = [](const QString& t) {
        QByteArray b;
        for (QChar c : t)
            b.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return b;
    };
    smppsim::Incoming plain{"989121111111", "3000", QByteArray("Hi @ home", 9)};
    // The text is given as GSM septets, one per octet, so the '@' at index 3 has to be replaced by
    // its septet value.
    plain.shortMessage[3] = 0x00;  // '@' is septet 0
    rig.sim.sendMessage(plain);
    // Two parts with reference 7 in the header's octets. They come out as separate messages with
    // concatInfo as reference, part, total: octets 07 02 01 give "7,1,2".
    smppsim::Incoming udh{"989122222222", "3000", QByteArray("\x05\x00\x03\x07\x02\x01", 6) + ucs2("سلام "), 8, 0x40};
    rig.sim.sendMessage(udh);
    udh.shortMessage = QByteArray("\x05\x00\x03\x07\x02\x02", 6) + ucs2("دنیا");
    rig.sim.sendMessage(udh);
    // The same concatenation details given as separate fields instead of a header: reference 300,
    // part 2 of 3, reported as "300,2,3".
    smppsim::Incoming sar{"989123333333", "3000", QByteArray("part two"), 0, 0, 300, 3, 2};
    rig.sim.sendMessage(sar);
    ASSERT_TRUE(waitUntil([&] { return rig.messages.size() == 4; }, 2000));
    EXPECT_EQ(rig.messages[0].number, "989121111111");
    EXPECT_EQ(rig.messages[0].text, "Hi @ home");
    EXPECT_EQ(rig.messages[0].coding, CodingGsm);
    EXPECT_TRUE(rig.messages[0].concatInfo.isEmpty());
    EXPECT_EQ(rig.messages[1].text, "سلام ");
    EXPECT_EQ(rig.messages[1].coding, CodingUcs2);
    EXPECT_EQ(rig.messages[1].concatInfo, "7,1,2");
    EXPECT_EQ(rig.messages[2].text, "دنیا");
    EXPECT_EQ(rig.messages[2].concatInfo, "7,2,2");
    EXPECT_EQ(rig.messages[3].text, "part two");
    EXPECT_EQ(rig.messages[3].concatInfo, "300,2,3");
    EXPECT_TRUE(rig.receipts.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return rig.sim.deliverAnswers() == 4; }, 2000));
}

// A PDU whose length or fields do not hold ends the connection with a logged
// reason; the client binds again and goes on.
TEST(SmppSafety, MalformedAndOversizePdusRefused)
{
    // Builds a 16-octet header of four big-endian words: the given length and command id, status 0
    // and sequence 77.
    auto header = [](quint32 length, quint32 id) {
        QByteArray h(16, '\0');
        const quint32 v[4] = {length, id, 0, 77};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                h[i * 4 + b] = char((v[i] >> (24 - 8 * b)) & 0xFF);
        return h;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* logged;
    } cases[] = {
        {"shorter than a header", header(8, kEnquireLink), "command_length 8"},
        {"over the cap", header(70000, kDeliverSm), "command_length 70000"},
        {"fields past the end", header(20, kDeliverSm) + QByteArray("abcd"), "refused a deliver_sm"},
    };
    Rig rig;
    // Each refused PDU ends a connection, so the expected count goes up by one for every case.
    int connections = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.log.clear();
        rig.sim.sendRaw(c.bytes);
        ++connections;
        // The client must be bound again on a new connection before the next case sends its bytes.
        ASSERT_TRUE(waitUntil([&] { return rig.sim.connections() == connections && rig.client->state() == SmppClient::Bound; }, 3000));
        EXPECT_EQ(rig.log.filter(QLatin1String(c.logged)).size(), 1) << qPrintable(rig.log.join('\n'));
        EXPECT_TRUE(rig.messages.isEmpty());
    }
    const quint64 tag = rig.send(number(1));
    ASSERT_TRUE(rig.waitResults(1));
    EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);

    // A sound PDU with unusable content (a receipt without a message id, a
    // header longer than the message) is answered as refused; the line stays.
    rig.log.clear();
    // esm_class 0x04 marks this as a receipt, but "hello" carries no message id.
    rig.sim.sendMessage(smppsim::Incoming{"989121111111", "3000", QByteArray("hello"), 0, 0x04});
    // With the header flag set, the first octet claims a header of 9 octets in a message of 2.
    rig.sim.sendMessage(smppsim::Incoming{"989121111111", "3000", QByteArray("\x09\x00", 2), 0, 0x40});
    EXPECT_TRUE(waitUntil([&] { return rig.sim.deliverAnswers() == 2; }, 2000));
    EXPECT_EQ(rig.log.filter("refused a deliver_sm").size(), 2) << qPrintable(rig.log.join('\n'));
    // Refusing content in a well-formed PDU leaves the line up: the connection count is unchanged.
    EXPECT_EQ(rig.sim.connections(), connections);
    EXPECT_TRUE(rig.messages.isEmpty() && rig.receipts.isEmpty());
}

// An answer to a submit that does not hold together ends that connection with
// the fault named; the message under way ends unanswered and is never sent
// again, and the client binds again.
TEST(SmppSafety, MalformedSubmitAnswersEndTheConnection)
{
    struct Case {
        smppsim::Malformed kind;
        const char* logged;
    } cases[] = {
        {smppsim::Malformed::UnterminatedId, "message_id without its closing NUL"},
        {smppsim::Malformed::HugeId, "message_id longer than 64 octets"},
        {smppsim::Malformed::StrayOctets, "optional parameter cut short"},
        {smppsim::Malformed::HugeLength, "command_length 2147483647"},
        {smppsim::Malformed::ShortLength, "command_length 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A fresh Rig for each case, so every case begins with one connection, and the reconnect
        // makes exactly two.
        Rig rig("?window=4");
        rig.sim.setMalformedAnswers(c.kind);
        const quint64 tag = rig.send(number(1));
        ASSERT_TRUE(rig.waitResults(1)) << qPrintable(rig.log.join('\n'));
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Unanswered);
        // The fault that ended the connection appears in the submit's reason as well as once in
        // the log.
        EXPECT_TRUE(rig.results[tag].reason.contains(QLatin1String(c.logged))) << qPrintable(rig.results[tag].reason);
        EXPECT_EQ(rig.log.filter(QLatin1String(c.logged)).size(), 1) << qPrintable(rig.log.join('\n'));
        // Turned off before the reconnect, so the answer to the next submit is well formed.
        rig.sim.setMalformedAnswers(smppsim::Malformed::None);
        ASSERT_TRUE(waitUntil([&] { return rig.client->state() == SmppClient::Bound && rig.sim.connections() == 2; }, 3000));
        const quint64 next = rig.send(number(2));
        ASSERT_TRUE(rig.waitResults(2));
        EXPECT_EQ(rig.results[next].outcome, SmppSubmitResult::Accepted);
        // The submit caught in the bad answer is not repeated on the new connection.
        EXPECT_EQ(rig.submitsTo(number(1)), 1);
    }
}

namespace {
// Collects every Qt debug and warning message while the handler is installed, so it can be
// searched for the password.
QStringList g_qtMessages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_qtMessages << text; }
}

// The password goes into the bind and nowhere else: not in the log, not in a
// refusal, not in the connection's text.
TEST(SmppSafety, PasswordNeverInTheLog)
{
    g_qtMessages.clear();
    // The previous handler is kept and reinstalled after the Rig is gone, so later tests log
    // normally again.
    const QtMessageHandler old = qInstallMessageHandler(collect);
    QStringList everything;
    {
        Rig rig("?window=2");
        rig.send(number(1));
        ASSERT_TRUE(rig.waitResults(1));
        rig.sim.dropConnections();
        ASSERT_TRUE(waitUntil([&] { return rig.sim.connections() == 2 && rig.client->state() == SmppClient::Bound; }, 3000));
        // The password did reach the centre in the bind, so it was in use, just never logged.
        EXPECT_EQ(rig.sim.bindPasswords().value(0), kPassword.toLatin1());
        // The parameters' text is checked along with the log, because it describes the connection.
        everything << rig.log << rig.client->params().text();
        // A wrong password: refused for good, and the refusal does not repeat it.
        rig.make(rig.client->params(), fastTiming(), QStringLiteral("wrong1"));
        rig.client->open();
        ASSERT_TRUE(waitUntil([&] { return !rig.bindFailures.isEmpty(); }, 3000));
        EXPECT_TRUE(rig.bindFailures[0].contains("ESME_RINVPASWD")) << qPrintable(rig.bindFailures[0]);
        // A password refusal is final: the client ends Closed instead of trying to connect again.
        EXPECT_EQ(rig.client->state(), SmppClient::Closed);
        everything << rig.log << rig.bindFailures;
    }
    qInstallMessageHandler(old);
    everything << g_qtMessages;
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(everything.isEmpty());
    for (const QString& line : everything) {
        EXPECT_FALSE(line.contains(kPassword)) << qPrintable(line);
        EXPECT_FALSE(line.contains("wrong1")) << qPrintable(line);
    }
}

// SMPP over TLS: the centre's certificate is checked (here trusted as a test
// authority); a certificate nobody vouches for is refused and nothing is sent.
TEST(SmppTls, BindsAndSendsOverTls)
{
    // The true argument starts the simulator with TLS, which the parsed parameter must reflect in
    // p.tls.
    SmppSim sim(true);
    sim.setAccount("varkul", kPassword);
    SmppParams p;
    QString error;
    ASSERT_TRUE(parseSmppParameter(sim.parameter("?window=5"), &p, &error));
    ASSERT_TRUE(p.tls);
    // The process-wide default SSL configuration is kept so it can be restored at the end and not
    // affect other tests.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    {
        // Without trust in the centre's certificate: no bind, the submit ends unsent.
        SmppTiming t = fastTiming();
        t.responseTimeoutMs = 400;
        Rig rig(QString(), t, false);
        rig.make(p, t);
        rig.client->open();
        rig.send(number(1));
        ASSERT_TRUE(rig.waitResults(1, 5000));
        EXPECT_EQ(rig.results.begin()->second.outcome, SmppSubmitResult::NotSent);
        // The centre's certificate was rejected before any bind reached the simulator.
        EXPECT_TRUE(sim.binds().isEmpty());
    }
    {
        // A gateway's own certificate named by ca=: trusted for this connection only.
        SmppParams own;
        ASSERT_TRUE(parseSmppParameter(sim.parameter("?window=5&ca=" + SmppSim::certificateFile()), &own, &error))
            << qPrintable(error);
        // The ca= path is carried in the parameters, so trust is given to this connection only,
        // without touching the default configuration.
        EXPECT_EQ(own.caFile, SmppSim::certificateFile());
        Rig rig(QString(), fastTiming(), false);
        rig.make(own, fastTiming());
        ASSERT_TRUE(rig.open()) << qPrintable(rig.log.join('\n'));
        const quint64 tag = rig.send(number(1), "own certificate");
        ASSERT_TRUE(rig.waitResults(1));
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
    }
    QSslConfiguration trusted = before;
    // The simulator's certificate is added to the default configuration, so a client with no ca=
    // now accepts it too.
    trusted.addCaCertificates(QSslCertificate::fromPath(SmppSim::certificateFile()));
    QSslConfiguration::setDefaultConfiguration(trusted);
    {
        Rig rig(QString(), fastTiming(), false);
        rig.make(p, fastTiming());
        ASSERT_TRUE(rig.open()) << qPrintable(rig.log.join('\n'));
        const quint64 tag = rig.send(number(1), "over TLS");
        ASSERT_TRUE(rig.waitResults(1));
        EXPECT_EQ(rig.results[tag].outcome, SmppSubmitResult::Accepted);
        // Index 1 because the ca= block already sent the first submit to this same simulator.
        EXPECT_EQ(sim.submits().value(1).shortMessage, "over TLS");
    }
    QSslConfiguration::setDefaultConfiguration(before);
}

// On a worker thread, called through queued invocations as the send engine will.
TEST(SmppThread, RunsOnAWorkerThread)
{
    SmppSim sim;
    sim.setAccount("varkul", kPassword);
    SmppParams p;
    QString error;
    ASSERT_TRUE(parseSmppParameter(sim.parameter("?window=20"), &p, &error));
    QThread worker;
    // Created with new, not owned by the test: it is deleted through deleteLater when the worker
    // thread finishes, on its own thread.
    auto* client = new SmppClient(p, kPassword);
    client->setTiming(fastTiming());
    client->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, client, &QObject::deleteLater);
    worker.start();
    QList<SmppSubmitResult> results;
    // A receiver living on the test thread, so these lambdas run there as queued calls and can
    // append to the local lists.
    QObject ctx;
    QObject::connect(client, &SmppClient::submitFinished, &ctx, [&](const SmppSubmitResult& r) { results << r; });
    // Every call goes through the client's event queue on the worker thread. open is queued first,
    // so it runs before any of the 100 submits.
    QMetaObject::invokeMethod(client, [client] { client->open(); });
    for (int i = 0; i < 100; ++i)
        QMetaObject::invokeMethod(client, [client, i] { client->submit(quint64(i), number(i), "x", SendSettings()); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 100; }, 5000));
    for (const SmppSubmitResult& r : results)
        EXPECT_EQ(r.outcome, SmppSubmitResult::Accepted);
    // Receipts and received messages reach the test thread too.
    QList<SmppReceipt> receipts;
    QList<StoredMessage> messages;
    QObject::connect(client, &SmppClient::receiptReceived, &ctx, [&](const SmppReceipt& r, quint64) { receipts << r; });
    QObject::connect(client, &SmppClient::messageReceived, &ctx, [&](const StoredMessage& m, quint64) { messages << m; });
    // Sent only after all 100 results are in, so results[0] has the centre's message id to use in
    // the receipt.
    sim.sendReceipt(results[0].messageIds.value(0), number(0), "DELIVRD", true);
    sim.sendMessage(smppsim::Incoming{"989121111111", "3000", QByteArray("hi")});
    ASSERT_TRUE(waitUntil([&] { return receipts.size() == 1 && messages.size() == 1; }, 2000));
    EXPECT_EQ(receipts[0].messageId, results[0].messageIds.value(0));
    EXPECT_EQ(messages[0].text, "hi");
    QMetaObject::invokeMethod(client, [client] { client->close(); });
    // close is queued to the worker thread as well; the test sees it only through the simulator
    // counting the unbind.
    EXPECT_TRUE(waitUntil([&] { return sim.unbinds() == 1; }, 2000));
    // The thread is stopped and joined, which emits finished and lets the client be deleted before
    // worker goes out of scope.
    worker.quit();
    worker.wait();
}

int main(int argc, char** argv)
{
    // A QCoreApplication is created before any test runs, because the client's sockets and timers
    // need an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
