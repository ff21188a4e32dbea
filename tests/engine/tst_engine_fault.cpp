// The modem control against the simulator, for each engine: the faults a
// real modem shows during bulk sending (unsolicited lines between the prompt
// and the answer, +CMS ERROR on every other message, an answer that comes
// after the control gave up, the line going away while retries remain) and
// the clock's quarter-hour time zones.
#include "EngineFactory.h"
#include "ModemSim.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

// Readable engine names in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using modemsim::Fault;
using modemsim::FaultKind;

namespace {

// Runs the event loop until pred() holds or ms run out.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A simulator with a control connected to it, noting the messages it raises.
struct Rig {
    modemsim::ModemSim sim;
    TKylixSMS control;
    QStringList received;
    int connected = 0;

    explicit Rig(const QString& engine) {
        control.setEngineName(engine);
        control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
        QObject::connect(&control, &TKylixSMS::OnNewSMSReceived, &control,
                         [this](int, int, const QString& number, const QString& text, const QString&, const QString&,
                                int, int) { received << number + QStringLiteral(": ") + text; });
        connected = control.Connect();
    }
};

// One connected rig per engine, shared by the tests that keep the line.
Rig& shared(const QString& engine) {
    static std::map<QString, std::unique_ptr<Rig>> rigs;
    auto& slot = rigs[engine];
    if (!slot) slot = std::make_unique<Rig>(engine);
    return *slot;
}

class EngineFaults : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        ASSERT_GT(rig().connected, 0) << rig().control.LastError().toStdString();
        ASSERT_TRUE(control().IsConnected()) << "an earlier test lost the line";
        sim().clearFaults();
        sim().clearSent();
        rig().received.clear();
        control().setSendTimeout(5);
        control().setSendRetryTimes(0);
    }
    Rig& rig() { return shared(GetParam()); }
    modemsim::ModemSim& sim() { return rig().sim; }
    TKylixSMS& control() { return rig().control; }
};

TEST_P(EngineFaults, UnsolicitedLinesBetweenPromptAndAnswer) {
    const int index = sim().storeSms(QStringLiteral("+989350000001"), QStringLiteral("reply"));
    Fault f = modemsim::makeFault("AT+CMGS", FaultKind::Unsolicited, 0, 1, true);
    f.text = "\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n\r\nRING\r\n\r\n^RSSI: 12\r\n\r\nNO CARRIER\r\n";
    sim().addFault(f);
    EXPECT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("first")), 0);
    EXPECT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("second")), 0);
    EXPECT_EQ(sim().sent().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !rig().received.isEmpty(); }, 8000)) << "the announced message was not raised";
    EXPECT_EQ(rig().received, QStringList{QStringLiteral("+989350000001: reply")});
    EXPECT_TRUE(waitUntil([&] { return sim().stored().empty(); })) << "a raised message stays in the modem";
}

TEST_P(EngineFaults, CmsErrorOnEveryOtherMessage) {
    Fault f = modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, -1, true);
    f.every = 2;
    sim().addFault(f);
    QList<int> results;
    for (int i = 0; i < 4; ++i) results << (control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("m")) > 0);
    EXPECT_EQ(results, (QList<int>{0, 1, 0, 1}));
    // One further attempt inside the control carries every message through.
    control().setSendRetryTimes(1);
    results.clear();
    for (int i = 0; i < 3; ++i) results << (control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("m")) > 0);
    EXPECT_EQ(results, (QList<int>{1, 1, 1}));
    EXPECT_EQ(sim().sent().size(), 5u);
    EXPECT_TRUE(control().IsConnected());
}

TEST_P(EngineFaults, LateAnswerIsNotTakenForTheNextMessage) {
    // The modem answers the first message after the control gave up on it.
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::Delay, 3000, 1, true));
    control().setSendTimeout(1);
    EXPECT_LE(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("slow")), 0);
    control().setSendTimeout(5);
    ASSERT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("second")), 0);
    ASSERT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("third")), 0);
    const auto sent = sim().sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].text, QStringLiteral("second"));
    EXPECT_EQ(sent[2].text, QStringLiteral("third"));
}

TEST_P(EngineFaults, ClockKeepsQuarterHourZones) {
    if (GetParam() == u"gammu")
        GTEST_SKIP() << "libgammu 1.42 writes the clock's zone in whole hours";
    ASSERT_GT(control().SetDeviceTime(QStringLiteral("2026-12-16 11:04:05")), 0);
    EXPECT_EQ(sim().clock(), "26/12/16,11:04:05+14");  // Tehran, +3:30
    EXPECT_EQ(control().GetDeviceTime(), QStringLiteral("2026-12-16 11:04:05"));
}

TEST_P(EngineFaults, ModemThatTakesUssdOnlyAsPackedSeptets) {
    if (GetParam() == u"gammu")
        GTEST_SKIP() << "the gammu engine hands the code to libgammu as it is";
    QStringList replies;
    auto c = QObject::connect(&control(), &TKylixSMS::OnNewUSSD, [&](const QString& t) { replies << t; });
    sim().setUssdPacked(true);
    sim().setUssdReply("Credit: 5000 Rials");
    EXPECT_GT(control().Dial(QStringLiteral("*140*11#")), 0);
    EXPECT_EQ(sim().lastUssdCode(), "*140*11#");
    EXPECT_TRUE(waitUntil([&] { return !replies.isEmpty(); }, 5000));
    EXPECT_EQ(replies, QStringList{QStringLiteral("Credit: 5000 Rials")});
    sim().setUssdPacked(false);
    QObject::disconnect(c);
}

TEST_P(EngineFaults, ModemThatKeepsEchoing) {
    modemsim::ModemSim sim;
    sim.addFault(modemsim::makeFault("ATE0", FaultKind::Error));  // echo stays on
    TKylixSMS c;
    c.setEngineName(GetParam());
    c.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    ASSERT_GT(c.Connect(), 0) << c.LastError().toStdString();
    EXPECT_EQ(c.GetManufacturer(), QStringLiteral("Simcom"));
    const QString text = QStringLiteral("سلام، این پیام آزمایشی برای مشترکان گرامی است. ").repeated(2);
    EXPECT_GT(c.SendSMS(QStringLiteral("+989121111111"), text), 0);
    const auto sent = sim.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text + sent[1].text, text);
}

TEST_P(EngineFaults, PinCannotCarryCommands) {
    modemsim::ModemSim sim;
    sim.setPinRequired("1234");
    TKylixSMS c;
    c.setEngineName(GetParam());
    c.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    c.setPINCode(QStringLiteral("1234\"\rATD09121234567;\rAT+CPIN=\"1234"));
    EXPECT_EQ(c.Connect(), 0);
    for (const std::string& command : sim.commands()) EXPECT_NE(command.rfind("ATD", 0), 0u) << command;
    EXPECT_FALSE(sim.callActive());
}

TEST_P(EngineFaults, LineGoneWhileRetriesRemain) {
    Rig own(GetParam());
    ASSERT_GT(own.connected, 0) << own.control.LastError().toStdString();
    own.sim.addFault(modemsim::makeFault("AT+CMGS", FaultKind::Hangup, 0, 1, true));
    own.control.setSendTimeout(2);
    own.control.setSendRetryTimes(2);
    QElapsedTimer t;
    t.start();
    const QString twoParts = QStringLiteral("سلام، این پیام آزمایشی برای مشترکان گرامی است. ").repeated(2);
    EXPECT_LE(own.control.SendSMS(QStringLiteral("+989121111111"), twoParts), 0);
    // No waiting beyond the timeout of each attempt on a line that is gone.
    EXPECT_LT(t.elapsed(), 3 * 2000 + 5000);
    EXPECT_LE(own.control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("after")), 0);
    EXPECT_LT(own.control.GetReceptionLevel(), 0);
    EXPECT_TRUE(waitUntil([&] { return !own.control.IsConnected(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineFaults, ::testing::ValuesIn(varkul::engine::availableEngines()),
                         [](const auto& info) { return info.param.toStdString(); });

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "Asia/Tehran", 1);
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
