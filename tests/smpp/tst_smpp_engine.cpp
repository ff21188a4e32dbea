// The modem control with an SMPP connection parameter, against the SMS centre
// simulator: bind on Connect, submits for SendSMS, the device information,
// error statuses, unanswered submits, receipts and received messages as the
// control's events, unbind on Disconnect, and the password's secrecy.
#include "SmppSim.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <gtest/gtest.h>

// Each test builds a simulated SMS centre and the control, drives the control's public calls, and
// then checks what the simulator recorded or what the control's signals carried. The simulator
// runs on its own thread, so anything it does in reply is awaited with waitUntil rather than
// checked straight after the call. Rig sets up both sides the same way for most tests. PrintTo
// lets gtest show QString values as quoted text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using smppsim::SmppSim;
using smppsim::waitUntil;

namespace {

// The simulator's account always takes this password, and the secrecy test checks that LastError
// never contains it.
const QString kPassword = QStringLiteral("Pw7#xq");

// The constructor sets the simulator account to kPassword but gives the control the password
// argument, so Rig("wrong1") makes the bind fail and Rig{QString()} leaves the control without a
// password.
struct Rig {
    SmppSim sim;
    TKylixSMS control;
    explicit Rig(const QString& password = kPassword)
    {
        sim.setAccount(QStringLiteral("varkul"), kPassword);
        control.setConnectionParameter(sim.parameter(QStringLiteral("?window=5&source=Varkul")));
        control.setSmppPassword(password);
        control.setSendTimeout(2);
    }
};

}  // namespace

TEST(SmppControl, ConnectSendsEveryPartAndDisconnectUnbinds)
{
    Rig rig;
    // Streaming LastError into the assertion shows why the connect failed.
    ASSERT_EQ(rig.control.Connect(), 1) << qPrintable(rig.control.LastError());
    EXPECT_EQ(rig.sim.binds().size(), 1);
    EXPECT_EQ(rig.control.GetManufacturer(), "SMPP");
    EXPECT_EQ(rig.control.GetModel(), "varkul");
    EXPECT_EQ(rig.control.GetIMEI(), "");
    EXPECT_EQ(rig.control.GetReceptionLevel(), 100);
    EXPECT_TRUE(rig.control.GetHardware().contains("window 5")) << qPrintable(rig.control.GetHardware());

    // This first send takes reference 1, which is why the three parts of the next send start at 2.
    EXPECT_GT(rig.control.SendSMS("989121111111", "hello"), 0);
    const QString longText = QString(400, QLatin1Char('a'));  // three concatenated parts
    EXPECT_GT(rig.control.SendSMS("989122222222", longText), 0);
    // A reference of its own for each part, as a modem gives them: a receipt names its part.
    EXPECT_EQ(rig.control.LastSendReferences(), (QList<int>{2, 3, 4}));
    const QList<smppsim::Submit> submits = rig.sim.submits();
    // One submit for the short text plus three for the 400-character one gives four.
    ASSERT_EQ(submits.size(), 4);
    EXPECT_EQ(submits[0].destination, "989121111111");
    EXPECT_EQ(submits[0].source, "Varkul");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(submits[i].destination, "989122222222");

    EXPECT_EQ(rig.control.Disconnect(), 1);
    // Polled because the simulator counts the unbind and sees the socket close on its own thread,
    // after Disconnect has returned.
    EXPECT_TRUE(waitUntil([&] { return rig.sim.unbinds() == 1 && rig.sim.openConnections() == 0; }, 3000));
    EXPECT_EQ(rig.control.GetReceptionLevel(), -1);
}

TEST(SmppControl, RefusalsAndSilenceEndASend)
{
    Rig rig;
    ASSERT_EQ(rig.control.Connect(), 1) << qPrintable(rig.control.LastError());
    // The simulator now answers any submit to this number with that status, so the send fails even
    // though an answer did arrive.
    rig.sim.setStatusFor(QStringLiteral("989120000009"), 0x0B);  // ESME_RINVDSTADR
    EXPECT_EQ(rig.control.SendSMS("989120000009", "hello"), 0);
    EXPECT_FALSE(rig.control.SendUnanswered());

    // With answering off, the simulator records submits but never answers them, so the send gives
    // up after the send timeout and reports that it went unanswered.
    rig.sim.setAnswering(false);
    EXPECT_EQ(rig.control.SendSMS("989120000010", "hello"), 0);
    EXPECT_TRUE(rig.control.SendUnanswered());
    rig.sim.setAnswering(true);
}

TEST(SmppControl, WrongPasswordFailsConnectWithoutShowingIt)
{
    Rig rig(QStringLiteral("wrong1"));
    EXPECT_EQ(rig.control.Connect(), 0);
    EXPECT_FALSE(rig.control.IsConnected());
    EXPECT_FALSE(rig.control.LastError().isEmpty());
    EXPECT_FALSE(rig.control.LastError().contains("wrong1"));
    EXPECT_FALSE(rig.control.LastError().contains(kPassword));
}

TEST(SmppControl, ACentreThatCannotBeReachedFailsConnectInTime)
{
    // A simulator is created and destroyed only to obtain a local port on which nothing listens
    // any more.
    quint16 port = 0;
    {
        SmppSim gone;
        port = gone.port();
    }
    TKylixSMS control;
    control.setConnectionParameter(QStringLiteral("smpp://varkul@127.0.0.1:%1").arg(port));
    control.setSmppPassword(kPassword);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(control.Connect(), 0);
    // The refused connection must end the connect well within 20 seconds, and the error must name
    // the address that was tried.
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(control.LastError().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << qPrintable(control.LastError());
    EXPECT_EQ(control.GetReceptionLevel(), -1);
}

TEST(SmppControl, PasswordFromEnvironmentWhenNoneGiven)
{
    Rig rig{QString()};
    // The variable is set only around Connect and unset straight after, so it cannot reach other
    // tests.
    qputenv("VARKUL_SMPP_PASSWORD", kPassword.toUtf8());
    EXPECT_EQ(rig.control.Connect(), 1) << qPrintable(rig.control.LastError());
    qunsetenv("VARKUL_SMPP_PASSWORD");
    // Exactly one bind reached the simulator, and it carried the password from the environment.
    EXPECT_EQ(rig.sim.bindPasswords(), QList<QByteArray>{kPassword.toUtf8()});
}

TEST(SmppControl, ReceiptsAndReceivedMessagesBecomeEvents)
{
    Rig rig;
    // The spies record each signal's arguments; index 2 is the number, 4 the send reference and 5
    // the status.
    QSignalSpy reports(&rig.control, &TKylixSMS::OnNewDeliveryReport);
    QSignalSpy received(&rig.control, &TKylixSMS::OnNewSMSReceived);
    rig.control.setRequestDeliveryReport(1);
    ASSERT_EQ(rig.control.Connect(), 1) << qPrintable(rig.control.LastError());
    const int reference = rig.control.SendSMS("989123333333", "hello");
    ASSERT_GT(reference, 0);
    ASSERT_EQ(rig.sim.submits().size(), 1);
    // The centre's id is needed to address the receipt to this submit.
    const QString id = rig.sim.submits()[0].messageId;

    // The last argument selects the receipt form that carries the id and state as TLVs instead of
    // as text.
    rig.sim.sendReceipt(id, QStringLiteral("989123333333"), QStringLiteral("DELIVRD"), true);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }, 3000));
    EXPECT_EQ(reports[0][2].toString(), "989123333333");
    EXPECT_EQ(reports[0][4].toInt(), reference);
    EXPECT_EQ(reports[0][5].toInt(), 1);  // delivered

    smppsim::Incoming in;
    in.from = QStringLiteral("989124444444");
    in.to = QStringLiteral("Varkul");
    in.shortMessage = "salam";
    rig.sim.sendMessage(in);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 3000));
    EXPECT_EQ(received[0][2].toString(), "989124444444");
    EXPECT_EQ(received[0][3].toString(), "salam");
    rig.control.Disconnect();
}

TEST(SmppControl, AWindowKeepsManySendsUnderWayAndReceiptsNameTheirId)
{
    Rig rig;
    // Each submit answer is delayed by a second, so sends that wait for earlier answers would show
    // a gap of at least that long.
    rig.sim.setLatencyMs(1000);
    // Replaces the Rig's parameter before connecting, so the window is 8 here rather than 5.
    rig.control.setConnectionParameter(rig.sim.parameter(QStringLiteral("?window=8")));
    rig.control.setRequestDeliveryReport(1);
    ASSERT_EQ(rig.control.Connect(), 1) << qPrintable(rig.control.LastError());
    EXPECT_EQ(rig.control.SendWindow(), 8);

    QList<TKylixSMS::SendOutcome> done;
    QObject::connect(&rig.control, &TKylixSMS::sendDone, [&](const TKylixSMS::SendOutcome& o) { done << o; });
    QList<quint64> jobs;
    for (int i = 0; i < 8; ++i)
        jobs << rig.control.startSendSMS(QStringLiteral("98912555000%1").arg(i), QStringLiteral("hello"));
    ASSERT_TRUE(waitUntil([&] { return done.size() == 8; }, 5000));
    // All eight went out before the first answer came back.
    const QList<smppsim::Submit> submits = rig.sim.submits();
    ASSERT_EQ(submits.size(), 8);
    // All eight submits went out within one answer latency of each other, so none of them waited
    // for an answer.
    EXPECT_LT(submits.last().at - submits.first().at, 1000);
    QList<quint64> ended;
    for (const TKylixSMS::SendOutcome& o : done) {
        EXPECT_GT(o.result, 0);
        ASSERT_EQ(o.messageIds.size(), 1);
        EXPECT_EQ(o.references.size(), 1);
        ended << o.job;
        // Each outcome carries the id the centre gave that number's submit.
        const auto s = std::find_if(submits.begin(), submits.end(),
                                    [&](const smppsim::Submit& x) { return x.messageId == o.messageIds[0]; });
        ASSERT_NE(s, submits.end());
        // The job's position in the list must equal the last digit of the number its message id
        // was given for.
        EXPECT_EQ(jobs.indexOf(o.job), s->destination.right(1).toInt());
    }
    // Outcomes arrive in answer order, so they are sorted before being compared with the job list.
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, jobs);

    // A receipt names its message id while its report is raised.
    QString idSeen;
    QObject::connect(&rig.control, &TKylixSMS::OnNewDeliveryReport,
                     [&](int, int, const QString&, const QString&, int, int) { idSeen = rig.control.LastReportMessageId(); });
    // Submit 3 gets a text-form receipt, to check that the id is also taken from the receipt text.
    rig.sim.sendReceipt(submits[3].messageId, submits[3].destination, QStringLiteral("UNDELIV"), false);
    ASSERT_TRUE(waitUntil([&] { return !idSeen.isEmpty(); }, 3000));
    EXPECT_EQ(idSeen, submits[3].messageId);
    // Once the signal has returned, the id is no longer available.
    EXPECT_EQ(rig.control.LastReportMessageId(), "");
    rig.control.Disconnect();
}

int main(int argc, char** argv)
{
    // The application object gives waitUntil an event loop to process, so queued signals reach the
    // spies and the lambdas.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
