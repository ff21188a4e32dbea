// The modem control through a real engine against the simulated modem.
// Every test runs once per engine (gammu, and native when it is built in).
#include "EngineFactory.h"
#include "ModemSim.h"
#include "PortResolver.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using modemsim::Fault;
using modemsim::FaultKind;
using modemsim::ModemSim;

namespace {

// Runs each feature of the TKylixSMS control against a simulated modem, once per engine from
// availableEngines. A Rig links a ModemSim into the temporary ports folder as comN and points a
// control at "COMn, 115200". The folder comes from g_ports, which main sets and exports as
// VARKUL_PORTS_DIR before any Rig is built. Most tests share one connected Rig per engine, cached
// in g_shared and connected on first use. SetUp therefore resets faults, the sent log and every
// send setting, so no test depends on what earlier ones changed. Tests that need a fresh or
// failing connection build their own local Rig or control.
QTemporaryDir* g_ports = nullptr;  // VARKUL_PORTS_DIR: com1.. links to simulators
// Each Rig takes the next COM number and the counter only grows, so two simulators never share a
// link name.
int g_nextCom = 1;

// One simulator and one connected control, shared by the tests of an engine
// (connecting takes seconds with some engines).
struct Rig {
    // sim is declared before control, so members are destroyed in reverse order: the control is
    // released while its simulator still exists.
    ModemSim sim;
    std::unique_ptr<TKylixSMS> control;
    QString port;
    // Keeps the last Connect result. SetUp asserts it is above zero before every test of the
    // shared rig.
    int connectResult = 0;

    // A non-empty pin makes the simulator demand it, and the control is given the same code. Tests
    // that need a wrong PIN change it later.
    explicit Rig(const QString& engine, const std::string& pin = {})
    {
        if (!pin.empty())
            sim.setPinRequired(pin);
        const int com = g_nextCom++;
        // The link is named in lower case, while the control is given "COMn". resolvePort maps
        // that name to the link inside VARKUL_PORTS_DIR, as the PortResolver test shows.
        sim.linkAs(g_ports->path().toStdString(), "com" + std::to_string(com));
        port = QStringLiteral("COM%1, 115200").arg(com);
        control = std::make_unique<TKylixSMS>();
        control->setEngineName(engine);
        control->setConnectionParameter(port);
        control->setPINCode(QString::fromStdString(pin));
    }
    int connect()
    {
        connectResult = control->Connect();
        return connectResult;
    }
};

// Owned by main and cleared there before the application object goes away. Tests reach it through
// shared().
std::map<QString, std::unique_ptr<Rig>>* g_shared = nullptr;

// Builds and connects an engine's rig on first use. Incoming calls are set not to be rejected
// before connecting. The connect result is not checked here: SetUp checks it, so each test of a
// failed engine stops at once with LastError in its message.
Rig& shared(const QString& engine)
{
    // operator[] inserts an empty pointer for a new engine name, which the check below fills.
    auto& slot = (*g_shared)[engine];
    if (!slot) {
        slot = std::make_unique<Rig>(engine);
        slot->control->setRejectIncomingCall(0);
        slot->connect();
    }
    return *slot;
}

QString rep(const QString& s, int n) { return s.repeated(n); }

}  // namespace

class Engine : public ::testing::TestWithParam<QString> {
protected:
    Rig& rig() { return shared(GetParam()); }
    TKylixSMS& kylix() { return *rig().control; }
    ModemSim& sim() { return rig().sim; }
    // The settings below are reset in each test because tests on the shared rig change them:
    // concatenation off, validity and flash loops, retries, intervals.
    void SetUp() override
    {
        ASSERT_GT(rig().connectResult, 0) << rig().control->LastError().toStdString();
        // A lost line would make every later test of the engine fail for the same reason. This
        // names the cause once per test.
        ASSERT_TRUE(kylix().IsConnected()) << "an earlier test lost the line";
        sim().clearFaults();
        sim().clearSent();
        kylix().setIsConcatenatedSMS(1);
        kylix().setIsFlashSMS(0);
        kylix().setRequestDeliveryReport(0);
        kylix().setSMSValidity(6);
        kylix().setSendTimeout(5);
        kylix().setSendRetryTimes(0);
        kylix().setSendInterval(0);
    }
};

// IMSI, network name and SMSC are not set here. They are the simulator's own values, and later
// tests rely on the SMSC staying "+989350001500".
TEST_P(Engine, DeviceInformation)
{
    sim().setIdentity("Simcom", "SIM800", "1418B05SIM800L24", "356938035643809");
    sim().setSignal(20);
    sim().setBattery(80);
    EXPECT_EQ(kylix().GetManufacturer(), "Simcom");
    EXPECT_EQ(kylix().GetModel(), "SIM800");
    EXPECT_EQ(kylix().GetIMEI(), "356938035643809");
    EXPECT_EQ(kylix().GetIMSI(), "432110123456789");
    EXPECT_EQ(kylix().GetFirmware(), QStringLiteral("1418B05SIM800L24"));
    EXPECT_EQ(kylix().GetNetworkInfo(), "IR-MCI");
    EXPECT_EQ(kylix().GetSMSC(), "+989350001500");
    EXPECT_EQ(kylix().GetBatteryLevel(), 80);
    // A simulated signal of 20 must come back on the control's 0..100 scale as more than 50.
    const int level = kylix().GetReceptionLevel();
    EXPECT_GT(level, 50);
    EXPECT_LE(level, 100);
    // Hardware is optional for a modem: a text, possibly empty, never a failure.
    (void)kylix().GetHardware();
}

TEST_P(Engine, ClockAndMessageCentreRoundTrip)
{
    EXPECT_GT(kylix().SetDeviceTime("2026-12-16 09:30:05"), 0);
    // The modem keeps "yy/MM/dd,hh:mm:ss" followed by more characters, so only the first 17 are
    // compared.
    EXPECT_EQ(sim().clock().substr(0, 17), "26/12/16,09:30:05");
    EXPECT_EQ(kylix().GetDeviceTime(), "2026-12-16 09:30:05");
    // An unparsable time is refused with 0 instead of reaching the modem.
    EXPECT_EQ(kylix().SetDeviceTime("not a time"), 0);

    EXPECT_GT(kylix().SetSMSC("+989350009999"), 0);
    EXPECT_EQ(sim().smsc(), "+989350009999");
    EXPECT_EQ(kylix().GetSMSC(), "+989350009999");
    // Restores the simulator's SMSC so that later tests, such as DeviceInformation, still see the
    // original number.
    EXPECT_GT(kylix().SetSMSC("+989350001500"), 0);
}

TEST_P(Engine, SendsGsmAndPersianTexts)
{
    // Brackets and braces are GSM extension characters: the text stays GSM and fits one part, and
    // concatRef is -1 because no concatenation header is sent.
    EXPECT_GT(kylix().SendSMS("+989121234567", "Hello [world] {1}"), 0);
    const QString persian = QStringLiteral("سلام، اعتبار شما ۱۰۰۰ ریال است");
    // A national-format number reaches the modem unchanged.
    EXPECT_GT(kylix().SendSMS("09121234567", persian), 0);
    const auto sent = sim().sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, "+989121234567");
    EXPECT_EQ(sent[0].text, "Hello [world] {1}");
    EXPECT_FALSE(sent[0].ucs2);
    EXPECT_EQ(sent[0].concatRef, -1);
    EXPECT_EQ(sent[1].number, "09121234567");
    EXPECT_TRUE(sent[1].ucs2);
    EXPECT_EQ(sent[1].text, persian);
}

TEST_P(Engine, LongTextsAreConcatenatedWithTheirOwnReference)
{
    // 200 GSM characters exceed 160 and split into two parts of at most 153. 100 Persian
    // characters exceed 70 and split into two parts of at most 67.
    const QString longText = rep(QStringLiteral("0123456789"), 20);  // 200 characters: 2 parts
    const QString longPersian = rep(QStringLiteral("ابپتث"), 20);     // 100 UCS2 characters: 2 parts
    EXPECT_GT(kylix().SendSMS("+989121234567", longText), 0);
    const QList<int> firstReferences = kylix().LastSendReferences();
    // Sent right after the first text, so a reference derived only from the clock would repeat.
    // The last check of this test requires a different one.
    EXPECT_GT(kylix().SendSMS("+989121234567", longPersian), 0);  // within the same second
    const auto sent = sim().sent();
    ASSERT_EQ(sent.size(), 4u);
    // The modem's message reference of every part, in part order.
    EXPECT_EQ(firstReferences, (QList<int>{sent[0].reference, sent[1].reference}));
    EXPECT_EQ(kylix().LastSendReferences(), (QList<int>{sent[2].reference, sent[3].reference}));
    EXPECT_EQ(sent[0].text + sent[1].text, longText);
    EXPECT_EQ(sent[2].text + sent[3].text, longPersian);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].concatTotal, 2);
        // Parts are numbered 1, 2, 1, 2 across the two messages.
        EXPECT_EQ(sent[i].concatPart, i % 2 + 1);
    }
    EXPECT_EQ(sent[0].concatRef, sent[1].concatRef);
    EXPECT_EQ(sent[2].concatRef, sent[3].concatRef);
    EXPECT_NE(sent[0].concatRef, sent[2].concatRef);
}

TEST_P(Engine, WithoutConcatenationLongTextsGoAsSeparateMessages)
{
    kylix().setIsConcatenatedSMS(0);
    // 170 letters go as 160 and 10 in two independent messages, neither with a concatenation
    // header.
    const QString text = rep(QStringLiteral("a"), 170);
    EXPECT_GT(kylix().SendSMS("+989121234567", text), 0);
    const auto sent = sim().sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text.size(), 160);
    EXPECT_EQ(sent[0].text + sent[1].text, text);  // nothing truncated
    EXPECT_EQ(sent[0].concatRef, -1);
    EXPECT_EQ(sent[1].concatRef, -1);
}

TEST_P(Engine, FlashReportAndValidityReachThePdu)
{
    // The validity octet expected in the PDU for settings 1 to 6, in order.
    const int expectedValidity[] = {0x0B, 0x47, 0xA7, 0xA9, 0xAD, 0xFF};
    for (int v = 1; v <= 6; ++v) {
        kylix().setSMSValidity(v);
        // Flash is on only for setting 2 and the delivery report only for setting 3, so each flag
        // is seen both on and off in the PDU.
        kylix().setIsFlashSMS(v == 2);
        kylix().setRequestDeliveryReport(v == 3);
        ASSERT_GT(kylix().SendSMS("+989121234567", "v"), 0);
    }
    const auto sent = sim().sent();
    ASSERT_EQ(sent.size(), 6u);
    for (int v = 1; v <= 6; ++v) {
        EXPECT_EQ(sent[v - 1].validity, expectedValidity[v - 1]) << "validity " << v;
        // A flash message carries message class 0. All others carry no class, which the simulator
        // records as -1.
        EXPECT_EQ(sent[v - 1].messageClass, v == 2 ? 0 : -1) << "validity " << v;
        EXPECT_EQ(sent[v - 1].statusReport, v == 3) << "validity " << v;
    }
}

TEST_P(Engine, RefusedMessageFailsAndRetriesHelp)
{
    // The next AT+CMGS is answered with a CMS error: with no retries the send returns 0.
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, 1, true));
    EXPECT_EQ(kylix().SendSMS("+989121234567", "refused"), 0);
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, 1, true));
    // The same fault again, but one retry lets the second attempt go through.
    kylix().setSendRetryTimes(1);
    EXPECT_GT(kylix().SendSMS("+989121234567", "second try"), 0);
    // A plain ERROR with retries back at 0 fails the send. The connection must survive it and the
    // next message must go out.
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::Error, 0, 1, false));
    kylix().setSendRetryTimes(0);
    EXPECT_EQ(kylix().SendSMS("+989121234567", "prompt refused"), 0);
    EXPECT_TRUE(kylix().IsConnected());
    EXPECT_GT(kylix().SendSMS("+989121234567", "still works"), 0);
}

TEST_P(Engine, SilentModemEndsTheSendWithinTheTimeout)
{
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::NoAnswer, 0, 1, true));
    // The modem never answers AT+CMGS. The 12-second bound leaves room for the 2-second send
    // timeout plus the engine's own recovery.
    kylix().setSendTimeout(2);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(kylix().SendSMS("+989121234567", "nobody answers"), 0);
    EXPECT_LT(t.elapsed(), 12000);
    sim().clearFaults();
    // The control recovers for the next message.
    EXPECT_GT(kylix().SendSMS("+989121234567", "after the silence"), 0);
}

TEST_P(Engine, SendIntervalSpacesConsecutiveMessages)
{
    // An interval of 1 second must hold back the second send. 950 ms allows for timer slack.
    kylix().setSendInterval(1);
    QElapsedTimer t;
    t.start();
    EXPECT_GT(kylix().SendSMS("+989121234567", "one"), 0);
    const qint64 first = t.elapsed();
    EXPECT_GT(kylix().SendSMS("+989121234567", "two"), 0);
    EXPECT_GE(t.elapsed() - first, 950);
}

TEST_P(Engine, WindowEventsRunWhileSendingAndNestedCallsQueue)
{
    // Each AT+CMGS is held back by the simulator, so the send blocks long enough for the 50 ms
    // timer to tick at least three times.
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::Delay, 400, 1, true));
    int ticks = 0;
    QString nested;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // A call made from inside the wait (as a timer of the window would) is queued behind the send.
    QTimer::singleShot(100, [&] { nested = kylix().GetManufacturer(); });
    EXPECT_GT(kylix().SendSMS("+989121234567", "slow modem"), 0);
    timer.stop();
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(nested, "Simcom");
}

TEST_P(Engine, IncomingMessagesAreRaisedThenDeleted)
{
    // In OnNewSMSReceived, argument 2 is the number, 3 the text, 5 the concatenation
    // "ref,part,total" and 6 the coding (2 for UCS2).
    QSignalSpy spy(&kylix(), &TKylixSMS::OnNewSMSReceived);
    sim().deliverSms("+989351112233", QStringLiteral("پیام تست"));
    ASSERT_TRUE(spy.wait(8000));
    EXPECT_EQ(spy.at(0).at(2).toString(), "+989351112233");
    EXPECT_EQ(spy.at(0).at(3).toString(), QStringLiteral("پیام تست"));
    EXPECT_EQ(spy.at(0).at(6).toInt(), 2);  // UCS2
    // The message left the modem's memory only after its event.
    EXPECT_TRUE(sim().waitFor([&] { return sim().stored("SM").empty(); }, 3000));

    spy.clear();
    sim().deliverPart("+989351112233", "first half ", 77, 1, 2);
    sim().deliverPart("+989351112233", "second half", 77, 2, 2);
    // Waits up to 20 × 500 ms for both parts. Each part is raised on its own, carrying reference
    // 77 and its part number.
    for (int i = 0; i < 20 && spy.size() < 2; ++i)
        spy.wait(500);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(0).at(3).toString(), "first half ");
    EXPECT_EQ(spy.at(0).at(5).toString(), "77,1,2");
    EXPECT_EQ(spy.at(1).at(5).toString(), "77,2,2");
}

TEST_P(Engine, DeliveryReports)
{
    kylix().setRequestDeliveryReport(1);
    ASSERT_GT(kylix().SendSMS("+989121234567", "report me"), 0);
    // The report must name the reference the modem gave this message, read from the simulator's
    // send log.
    const int reference = sim().sent().back().reference;
    QSignalSpy spy(&kylix(), &TKylixSMS::OnNewDeliveryReport);
    sim().deliverReport(reference, "+989121234567", 0x00);
    ASSERT_TRUE(spy.wait(8000));
    EXPECT_EQ(spy.at(0).at(2).toString(), "+989121234567");
    EXPECT_FALSE(spy.at(0).at(3).toString().isEmpty());
    EXPECT_EQ(spy.at(0).at(4).toInt(), reference);
    // Status 0x00 is raised as 1, 0x41 as 3 and 0x46 as 4.
    EXPECT_EQ(spy.at(0).at(5).toInt(), 1);

    sim().deliverReport(reference, "+989121234567", 0x41);  // failed
    ASSERT_TRUE(spy.wait(8000));
    EXPECT_EQ(spy.at(1).at(5).toInt(), 3);
    sim().deliverReport(reference, "+989121234567", 0x46);  // the validity period ran out
    ASSERT_TRUE(spy.wait(8000));
    EXPECT_EQ(spy.at(2).at(5).toInt(), 4);
}

TEST_P(Engine, UssdAndCalls)
{
    QSignalSpy ussd(&kylix(), &TKylixSMS::OnNewUSSD);
    sim().setUssdReply("Credit: 5000 Rials");
    EXPECT_GT(kylix().Dial("*140*11#"), 0);
    // The reply may already have been raised during Dial, so the spy is checked before waiting.
    ASSERT_TRUE(ussd.size() > 0 || ussd.wait(8000));
    EXPECT_EQ(ussd.at(0).at(0).toString(), "Credit: 5000 Rials");
    kylix().EndUSSD();

    // A plain number starts a voice call that the simulator sees as active until EndCall.
    EXPECT_GT(kylix().Dial("09121234567"), 0);
    EXPECT_TRUE(sim().callActive());
    EXPECT_EQ(sim().lastDialled(), "09121234567");
    EXPECT_GT(kylix().EndCall(), 0);
    EXPECT_FALSE(sim().callActive());

    QSignalSpy calls(&kylix(), &TKylixSMS::OnNewCall);
    kylix().setRejectIncomingCall(1);
    // Clears the command log so the check below sees only what the control sent after the ring.
    // Either hang-up command counts.
    sim().clearCommands();
    sim().ring("+989125556677");
    ASSERT_TRUE(calls.wait(8000));
    EXPECT_EQ(calls.at(0).at(0).toString(), "+989125556677");
    EXPECT_EQ(calls.at(0).at(1).toInt(), 1);
    EXPECT_TRUE(sim().waitFor([&] {
        for (const auto& c : sim().commands())
            if (c == "ATH" || c == "AT+CHUP")
                return true;
        return false;
    }, 5000)) << "the incoming call was not rejected";
    // Restores the shared rig's setting so later tests are not affected by call rejection.
    kylix().setRejectIncomingCall(0);
}

TEST_P(Engine, GarbageOnTheLineIsSurvived)
{
    // Raw bytes with half-finished unsolicited lines, sent while the control is idle.
    sim().sendRaw("\r\n\x01\x02+CMTI: \"XX\r\n%%%\xff\xfe\r\n+CDS: 99\r\nZZZZ\r\n");
    // Noise while idle: the control reads it away and goes on working.
    QTimer::singleShot(600, [] {});
    QElapsedTimer t;
    t.start();
    // Pumps the event loop for 600 ms so the control's polling reads the noise before the next
    // call.
    while (t.elapsed() < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // libgammu keeps noise without a final result code in its buffer and
    // garbles the next answer with it: that one answer may be lost, no more.
    const QString manufacturer = kylix().GetManufacturer();
    if (GetParam() != "gammu") {
        EXPECT_EQ(manufacturer, "Simcom");
    }
    EXPECT_TRUE(kylix().IsConnected());
    EXPECT_GT(kylix().SendSMS("+989121234567", "after the noise"), 0);
}

TEST_P(Engine, ReadsStoredMessagesOneByOne)
{
    for (const auto& s : sim().stored("SM"))
        (void)s;
    // The stored messages are read with status 2, as each loop round below requires.
    const int a = sim().storeSms("+989120000001", "stored one", true);
    const int b = sim().storeSms("+989120000002", QStringLiteral("دومی"), true);
    // ReadSMS(1) starts at the first stored message and ReadSMS(0) moves to the next. Both return
    // 0 once nothing is left, which ends the loop.
    ASSERT_GT(kylix().ReadSMS(1), 0);
    QStringList texts, numbers;
    QList<int> locations;
    int folder = 0;
    do {
        texts << kylix().LastReadSMSText();
        numbers << kylix().LastReadSMSNumber();
        locations << kylix().LastReadSMSLocation();
        folder = kylix().LastReadSMSFolder();
        EXPECT_EQ(kylix().LastReadSMSStatus(), 2);
        EXPECT_FALSE(kylix().LastReadSMSTime().isEmpty());
    } while (kylix().ReadSMS(0) > 0);
    EXPECT_TRUE(texts.contains("stored one"));
    EXPECT_TRUE(texts.contains(QStringLiteral("دومی")));
    EXPECT_TRUE(numbers.contains("+989120000002"));
    EXPECT_EQ(locations.size(), 2);
    EXPECT_FALSE(kylix().GetFolderName(folder).isEmpty());
    EXPECT_EQ(kylix().ReadSMS(0), 0);  // past the end stays at the end
    // Reading again starts from the first message.
    ASSERT_GT(kylix().ReadSMS(1), 0);
    EXPECT_EQ(kylix().LastReadSMSText(), texts.first());
    (void)a;
    (void)b;
}

// ---- connections of their own ---------------------------------------------------

TEST_P(Engine, ConnectFailuresAreQuickAndClear)
{
    // A control that never connects, reused for each case.
    TKylixSMS c;
    c.setEngineName(GetParam());
    struct Case {
        int mode;
        QString parameter;
        const char* reasonContains;
    } cases[] = {
        {2, "COM1, 9600", "infrared"},
        {1, "COM24, 9600", "no device"},
        {1, "/dev/does-not-exist, 9600", ""},
    };
    for (const Case& k : cases) {
        c.setConnectionMode(k.mode);
        c.setConnectionParameter(k.parameter);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(c.Connect(), 0) << k.parameter.toStdString();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(c.LastError().contains(k.reasonContains)) << c.LastError().toStdString();
        EXPECT_FALSE(c.IsConnected());
        // After a failed connect, each query returns its failure value at once: a negative level,
        // 0 for a send, an empty text.
        EXPECT_LT(c.GetReceptionLevel(), 0);
        EXPECT_EQ(c.SendSMS("1", "x"), 0);
        EXPECT_EQ(c.GetManufacturer(), "");
    }
}

TEST_P(Engine, SilentPortFailsToConnectQuickly)
{
    ModemSim silent;
    // The simulator echoes AT and never answers. Connect must give up within 6 seconds and say
    // why.
    silent.addFault(modemsim::makeFault("AT", FaultKind::NoAnswer));  // echoes, never answers
    TKylixSMS c;
    c.setEngineName(GetParam());
    c.setConnectionParameter(QString::fromStdString(silent.devicePath()) + ", 9600");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(c.Connect(), 0);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_FALSE(c.LastError().isEmpty());
}

TEST_P(Engine, PinIsEnteredAndWaitingMessagesAreRaisedAtConnect)
{
    Rig r(GetParam(), "4321");
    r.sim.storeSms("+989351110000", "arrived while we were away");
    r.sim.deliverReport(9, "+989121234567", 0);  // a report stored in the SIM before we came
    // A report is stored in the SIM before connecting, while the control is set to delete all
    // reports.
    r.control->setAutoDeleteAllReport(1);
    QSignalSpy spy(r.control.get(), &TKylixSMS::OnNewSMSReceived);
    r.control->setPINCode("1111");
    // The wrong code fails the connect, and the simulator does not count it as entered.
    EXPECT_EQ(r.connect(), 0);
    EXPECT_FALSE(r.sim.pinEntered());
    r.control->setPINCode("4321");
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    EXPECT_TRUE(r.sim.pinEntered());
    // The waiting message may already have been raised inside connect, so the spy is checked
    // before waiting.
    ASSERT_TRUE(spy.size() > 0 || spy.wait(8000));
    EXPECT_EQ(spy.at(0).at(3).toString(), "arrived while we were away");
    EXPECT_TRUE(r.sim.waitFor([&] { return r.sim.stored("SM").empty(); }, 3000));
    EXPECT_GT(r.control->Disconnect(), 0);
    EXPECT_FALSE(r.control->IsConnected());
}

TEST_P(Engine, WaitingMessagesAreRaisedInTheOrderOfTheirTimeStamps)
{
    Rig r(GetParam());
    // The locations do not follow the centre's time stamps.
    r.sim.storePdu(ModemSim::deliverPdu("+989350000003", "third", {}, "26121610050000"));
    r.sim.storePdu(ModemSim::deliverPdu("+989120000001", "first", {}, "26121609590000"));
    r.sim.storePdu(ModemSim::deliverPdu("+989120000001", "second", {}, "26121610010000"));
    QSignalSpy spy(r.control.get(), &TKylixSMS::OnNewSMSReceived);
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    QElapsedTimer t;
    t.start();
    while (spy.size() < 3 && t.elapsed() < 10000)
        spy.wait(200);
    QStringList texts;
    for (const QList<QVariant>& event : spy)
        texts << event.at(3).toString();
    EXPECT_EQ(texts, (QStringList{"first", "second", "third"}));
}

TEST_P(Engine, LineGoingAwayMidSendFailsWithoutHanging)
{
    Rig r(GetParam());
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    // The simulator drops the line on AT+CMGS. Both sends and the later queries must fail, all
    // within 20 seconds.
    r.sim.addFault(modemsim::makeFault("AT+CMGS", FaultKind::Hangup, 0, 1, true));
    r.control->setSendTimeout(3);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(r.control->SendSMS("+989121234567", "into the void"), 0);
    EXPECT_EQ(r.control->SendSMS("+989121234567", "again"), 0);
    EXPECT_EQ(r.control->GetManufacturer(), "");
    EXPECT_LT(r.control->GetReceptionLevel(), 0);
    EXPECT_LT(t.elapsed(), 20000);
}

// Runs the event loop for ms, so the control polls the device meanwhile.
void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    // processEvents is limited to 20 ms per call, so the elapsed time is checked often.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until pred() holds or ms run out.
template <typename Pred>
bool waitUntil(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    // The predicate is tested first: if it already holds, no events are processed and true is
    // returned.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST_P(Engine, ReceivedMessagesLeaveTheModemOnlyAfterTheirHandlerReturned)
{
    Rig r(GetParam());
    r.sim.storeSms("+989351110001", "waiting one");
    r.sim.storeSms("+989351110002", "waiting two");
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    r.sim.deliverSms("+989351110003", "arrives while connected");
    idle(1500);
    // Nothing takes messages: every one stays, unread.
    auto unread = [&] {
        int n = 0;
        for (const auto& m : r.sim.stored("SM"))
            n += m.status == 0;
        return n;
    };
    // The two stored messages and the one delivered while connected, all still unread.
    EXPECT_EQ(unread(), 3);

    // A receiver appears: every message is raised once, still in the modem
    // while its handler runs, and deleted after the handler has returned.
    QStringList texts;
    QList<size_t> heldDuringHandler;
    // Connected with the control as context, so the handler runs on its thread.
    QObject::connect(r.control.get(), &TKylixSMS::OnNewSMSReceived, r.control.get(),
                     [&](int, int, const QString&, const QString& text, const QString&, const QString&, int, int) {
                         // Records how many messages are in storage at the moment the handler
                         // runs.
                         heldDuringHandler << r.sim.stored("SM").size();
                         texts << text;
                         // The handler re-enters the event loop, as a slow handler would. Deletion
                         // must still wait until it returns.
                         idle(100);  // a handler that takes its time (it stores the message)
                     });
    r.sim.deliverSms("+989351110004", "arrives once someone listens");
    ASSERT_TRUE(waitUntil([&] { return texts.size() >= 4; }, 10000)) << texts.join(" | ").toStdString();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"arrives once someone listens", "arrives while connected", "waiting one", "waiting two"}));
    // When the first handler ran, none of the four had been deleted yet.
    EXPECT_EQ(heldDuringHandler.first(), 4u);
    EXPECT_TRUE(r.sim.waitFor([&] { return r.sim.stored("SM").empty(); }, 5000));
    idle(300);
    // After all are deleted and 300 ms more, no message may be raised a second time.
    EXPECT_EQ(texts.size(), 4) << "a message was raised twice";
}

TEST_P(Engine, AMessageItsHandlerCouldNotTakeStaysInTheModem)
{
    Rig r(GetParam());
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    QStringList texts;
    QObject::connect(r.control.get(), &TKylixSMS::OnNewSMSReceived, r.control.get(),
                     [&](int, int, const QString&, const QString& text, const QString&, const QString&, int, int) {
                         texts << text;
                         if (text == QLatin1String("cannot be recorded"))
                             r.control->keepReceivedInModem();
                     });
    r.sim.deliverSms("+989351110005", "cannot be recorded");
    r.sim.deliverSms("+989351110006", "recorded");
    ASSERT_TRUE(waitUntil([&] { return texts.size() >= 2; }, 10000)) << texts.join(" | ").toStdString();
    // The one taken leaves the modem; the one kept stays.
    EXPECT_TRUE(r.sim.waitFor([&] { return r.sim.stored("SM").size() == 1; }, 5000));
    idle(500);
    const auto left = r.sim.stored("SM");
    ASSERT_EQ(left.size(), 1u);
    // The sender +989351110005 as the PDU holds it (semi-octets swapped).
    EXPECT_NE(left.front().pdu.find("893915110050"), std::string::npos) << left.front().pdu;
}

// A message read but not taken (the handler could not record it, or a kill came
// first) is read in the modem: the next connect raises it again, as read.
TEST_P(Engine, ReadMessagesLeftInTheModemAreRaisedAgainAtTheNextConnect)
{
    Rig r(GetParam());
    // Stored already read, as a message a killed run had read but not taken. It is raised with
    // status 2.
    r.sim.storeSms("+989351110009", "read by a run that was killed", true);
    QStringList seen;
    bool keep = true;
    QObject::connect(r.control.get(), &TKylixSMS::OnNewSMSReceived, r.control.get(),
                     [&](int, int, const QString&, const QString& text, const QString&, const QString&, int, int status) {
                         seen << text + u'/' + QString::number(status);
                         if (keep && text == QLatin1String("cannot be recorded"))
                             r.control->keepReceivedInModem();
                     });
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    r.sim.deliverSms("+989351110010", "cannot be recorded");
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }, 10000)) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen.value(0), "read by a run that was killed/2");
    EXPECT_TRUE(seen.value(1).startsWith("cannot be recorded/")) << seen.value(1).toStdString();
    EXPECT_TRUE(r.sim.waitFor([&] { return r.sim.stored("SM").size() == 1; }, 5000));

    // On the next connect the kept message is taken, so it is deleted after being raised.
    keep = false;
    seen.clear();
    EXPECT_GT(r.control->Disconnect(), 0);
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 10000));
    // Only the kept message comes back, now with status 2 for read.
    EXPECT_EQ(seen, QStringList{"cannot be recorded/2"});
    EXPECT_TRUE(r.sim.waitFor([&] { return r.sim.stored("SM").empty(); }, 5000));
}

TEST_P(Engine, AMessageTheModemRefusedToDeleteIsDeletedLater)
{
    Rig r(GetParam());
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    int raised = 0;
    QObject::connect(r.control.get(), &TKylixSMS::OnNewSMSReceived, r.control.get(),
                     [&](int, int, const QString&, const QString&, const QString&, const QString&, int, int) { ++raised; });
    // The simulator refuses the deletes. The message must be deleted on a later try and must not
    // be raised again.
    r.sim.addFault(modemsim::makeFault("AT+CMGD", FaultKind::Error, 0, 2));
    r.sim.deliverSms("+989351110011", "taken, refused twice");
    ASSERT_TRUE(waitUntil([&] { return raised == 1; }, 10000));
    // Tried again after 1 and 2 seconds: the third delete goes through.
    EXPECT_TRUE(waitUntil([&] { return r.sim.stored("SM").empty(); }, 10000));
    EXPECT_EQ(raised, 1);
}

TEST_P(Engine, UnreadMessagesSurviveAConnectAndClose)
{
    Rig r(GetParam());
    r.sim.storeSms("+989351110001", "unread one");
    r.sim.storeSms("+989351110002", "unread two");
    ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
    idle(800);
    EXPECT_GT(r.control->Disconnect(), 0);
    r.control.reset();
    // After connecting, idling and closing, both unread messages are still stored.
    EXPECT_EQ(r.sim.stored("SM").size(), 2u);
}

// Stored content the engine cannot read stays in the modem; no location is
// deleted that the engine did not parse.
TEST_P(Engine, WhatCannotBeParsedIsNeverDeleted)
{
    const std::string good = ModemSim::deliverPdu("+989351110001", "readable");
    // A message centre part, a first octet and half an octet: no message can be decoded from it.
    const std::string truncated = "07918939050010F0" "04" "0";
    struct Case {
        const char* what;
        std::string pdu;
        std::string listing;  // replaces the modem's answer to AT+CMGL when set
    } cases[] = {
        {"undecodable PDU", truncated, {}},
        {"garbled +CMGL index", good, "\r\n+CMGL: 1x,0,,23\r\n" + good + "\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        if (GetParam() == "gammu" && !c.listing.empty())
            continue;  // libgammu reads each location with AT+CMGR
        SCOPED_TRACE(c.what);
        Rig r(GetParam());
        // storePdu returns the location, which must appear in the listing below.
        const int index = r.sim.storePdu(c.pdu);
        if (!c.listing.empty()) {
            // The simulator's answer to AT+CMGL is replaced with the garbled listing.
            Fault f = modemsim::makeFault("AT+CMGL", FaultKind::Answer);
            f.text = c.listing;
            r.sim.addFault(f);
        }
        QStringList texts;
        QObject::connect(r.control.get(), &TKylixSMS::OnNewSMSReceived, r.control.get(),
                         [&](int, int, const QString&, const QString& text, const QString&, const QString&, int,
                             int) { texts << text; });
        ASSERT_GT(r.connect(), 0) << r.control->LastError().toStdString();
        idle(1500);
        if (c.listing.empty()) {
            // Listed with its location, so the operator finds it on the phone.
            QList<int> locations;
            // Walks all stored messages with ReadSMS, gathering their locations.
            for (int k = r.control->ReadSMS(1); k > 0; k = r.control->ReadSMS(0))
                locations << r.control->LastReadSMSLocation();
            EXPECT_TRUE(locations.contains(index)) << "the unreadable message is not listed";
        }
        EXPECT_TRUE(texts.isEmpty()) << texts.join(" | ").toStdString();
        EXPECT_EQ(r.sim.stored("SM").size(), 1u);
        for (const std::string& command : r.sim.commands())
            EXPECT_NE(command.rfind("AT+CMGD", 0), 0u) << command;
    }
}

// Each instance is named after its engine string, so failures show which engine failed.
INSTANTIATE_TEST_SUITE_P(AllEngines, Engine, ::testing::ValuesIn(varkul::engine::availableEngines()),
                         [](const auto& info) { return info.param.toStdString(); });

// ---- where COMn points ------------------------------------------------------------

TEST(PortResolver, ComPortsComeFromThePortsFolder)
{
    using varkul::engine::resolvePort;
    QTemporaryDir dir;
    ModemSim sim;
    sim.linkAs(dir.path().toStdString(), "com3");
    // Points VARKUL_PORTS_DIR at this test's own folder. The last line points it back at g_ports,
    // so later Rigs still resolve their ports.
    qputenv("VARKUL_PORTS_DIR", dir.path().toLocal8Bit());
    auto r = resolvePort(" com3 , 115200 ");
    EXPECT_EQ(r.device, dir.path() + "/com3");
    EXPECT_EQ(r.speed, 115200);
    // COM4 has no link in the folder, so its device is empty. A path and a colon-separated address
    // pass through unchanged, and a parameter with no speed gives speed 0.
    EXPECT_TRUE(resolvePort("COM4, 9600").device.isEmpty());
    EXPECT_EQ(resolvePort("/dev/ttyUSB7, 9600").device, "/dev/ttyUSB7");
    EXPECT_EQ(resolvePort("00:11:22:33:44:55").device, "00:11:22:33:44:55");
    EXPECT_EQ(resolvePort("00:11:22:33:44:55").speed, 0);
    qputenv("VARKUL_PORTS_DIR", g_ports->path().toLocal8Bit());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The ports folder lives for the whole run and is exported before any test builds a Rig.
    QTemporaryDir ports;
    g_ports = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    std::map<QString, std::unique_ptr<Rig>> shared;
    g_shared = &shared;
    const int rc = RUN_ALL_TESTS();
    // Destroys the shared rigs, with their controls and simulators, while the ports folder and the
    // application object still exist.
    shared.clear();
    return rc;
}
