// The modem control against the simulator, for each engine: the faults a
// real modem shows during bulk sending (unsolicited lines between the prompt
// and the answer, +CMS ERROR on every other message, a silent modem, the line
// going away mid-send), long messages and their references, and the clock's
// quarter-hour time zones.
#include "ModemSim.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using modemsim::Fault;
using modemsim::FaultKind;

namespace {

// Text that needs UCS2. Three repeats must go out as three concatenated parts, so two sends of it
// make six.
const QString kPersian = QStringLiteral("سلام، این پیام آزمایشی برای مشترکان گرامی است. ");

// Runs the event loop until pred() holds or ms run out.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    // Events are pumped in short slices so that queued signals from the control, such as a
    // received message, reach their slots. The short sleep keeps the loop from spinning while the
    // simulator answers.
    while (!pred()) {
        // pred is tested before each slice, so a condition that already holds returns at once.
        // Only a wait longer than ms returns false.
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Parameterised by engine name. Each test gets a fresh simulator and a control connected to it,
// and raised incoming messages are collected as "number: text".
class EngineFaults : public ::testing::TestWithParam<const char*> {
protected:
    // The engine, the connection parameter (the simulator's device path plus the speed) and the
    // slot are all set before Connect, so messages are collected from the first moment of the
    // connection.
    void SetUp() override {
        control.setEngineName(QString::fromLatin1(GetParam()));
        control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
        // Tests that make the modem slow or silent lower this to 1 and put it back afterwards.
        control.setSendTimeout(5);
        // With control as the context object, the lambda is disconnected when the control is
        // destroyed.
        QObject::connect(&control, &TKylixSMS::OnNewSMSReceived, &control,
                         [this](int, int, const QString& number, const QString& text, const QString&, const QString&,
                                int, int) { received << number + QStringLiteral(": ") + text; });
        // An ASSERT in SetUp ends the test when connecting fails and prints the control's last
        // error.
        ASSERT_GT(control.Connect(), 0) << control.LastError().toStdString();
    }

    // sim is declared before control, so the device exists before the control is built and
    // outlives it at teardown, since members are destroyed in reverse order.
    modemsim::ModemSim sim;
    TKylixSMS control;
    QStringList received;
};

// Each of the first three records must be UCS2, numbered 1 to 3 of 3, and share one reference, and
// their texts must join back into the whole message.
TEST_P(EngineFaults, LongMessagesGoOutAsPartsWithTheirOwnReference) {
    ASSERT_GT(control.SendSMS(QStringLiteral("+989121111111"), kPersian.repeated(3)), 0);
    ASSERT_GT(control.SendSMS(QStringLiteral("+989121111111"), kPersian.repeated(3)), 0);
    const auto sent = sim.sent();
    ASSERT_EQ(sent.size(), 6u);
    QString joined;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sent[i].ucs2);
        EXPECT_EQ(sent[i].concatPart, i + 1);
        EXPECT_EQ(sent[i].concatTotal, 3);
        EXPECT_EQ(sent[i].concatRef, sent[0].concatRef);
        joined += sent[i].text;
    }
    EXPECT_EQ(joined, kPersian.repeated(3));
    EXPECT_NE(sent[3].concatRef, sent[0].concatRef);  // the second message must not join the first on the handset

    // Without concatenation: whole plain messages, nothing cut off.
    sim.clearSent();
    control.setIsConcatenatedSMS(0);
    // 161 characters exceed one 7-bit message of 160, so with concatenation off, two unlinked
    // messages (reference -1) are expected.
    const QString latin = QString(161, u'x');
    ASSERT_GT(control.SendSMS(QStringLiteral("09121111111"), latin), 0);
    const auto plain = sim.sent();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].concatRef, -1);
    EXPECT_EQ(plain[0].text + plain[1].text, latin);
}

TEST_P(EngineFaults, FlashReportAndValidityReachTheMessage) {
    control.setIsFlashSMS(1);
    control.setRequestDeliveryReport(1);
    control.setSMSValidity(3);
    ASSERT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("hi")), 0);
    const auto sent = sim.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The flash setting must show as message class 0, and the report request as the status-report
    // flag.
    EXPECT_EQ(sent[0].messageClass, 0);
    EXPECT_TRUE(sent[0].statusReport);
    EXPECT_EQ(sent[0].validity, 0xA7);  // one day
}

TEST_P(EngineFaults, UnsolicitedLinesBetweenPromptAndAnswer) {
    // storeSms returns the storage index that the injected notice refers to.
    const int index = sim.storeSms(QStringLiteral("+989350000001"), QStringLiteral("reply"));
    Fault f{"AT+CMGS", FaultKind::Unsolicited, 0, 1, true};
    // An incoming-message notice, a ring and a signal line are pushed around the first AT+CMGS.
    // Both sends must still succeed, and the announced message must be raised exactly once.
    f.text = "\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n\r\nRING\r\n\r\n^RSSI: 12\r\n";
    sim.addFault(f);
    EXPECT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("first")), 0);
    EXPECT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("second")), 0);
    EXPECT_EQ(sim.sent().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); })) << "the announced message was not raised";
    EXPECT_EQ(received, QStringList{QStringLiteral("+989350000001: reply")});
    EXPECT_TRUE(waitUntil([&] { return sim.stored().empty(); })) << "a raised message stays in the modem";
}

TEST_P(EngineFaults, CmsErrorOnEveryOtherMessage) {
    // Every second AT+CMGS is answered with +CMS ERROR 500, so without retries the four results
    // alternate between failure and success.
    Fault f{"AT+CMGS", FaultKind::CmsError, 500, -1, true};
    f.every = 2;
    sim.addFault(f);
    QList<int> results;
    for (int i = 0; i < 4; ++i) results << (control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("m")) > 0);
    EXPECT_EQ(results, (QList<int>{0, 1, 0, 1}));
    // One further attempt inside the control carries every message through.
    control.setSendRetryTimes(1);
    results.clear();
    for (int i = 0; i < 3; ++i) results << (control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("m")) > 0);
    EXPECT_EQ(results, (QList<int>{1, 1, 1}));
    // 2 successes from the first loop and 3 from the second make 5 sent messages; refused attempts
    // are not counted.
    EXPECT_EQ(sim.sent().size(), 5u);
}

TEST_P(EngineFaults, SilentModemEndsTheSendWithinTheTimeout) {
    // The modem stays silent on one AT+CMGS. With timeout 1, the send must fail and return well
    // under 3000 ms.
    sim.addFault({"AT+CMGS", FaultKind::NoAnswer, 0, 1, true});
    control.setSendTimeout(1);
    QElapsedTimer t;
    t.start();
    EXPECT_LE(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("lost")), 0);
    EXPECT_LT(t.elapsed(), 3000);
    // The modem speaks again: the next message goes out.
    control.setSendTimeout(5);
    EXPECT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("next")), 0);
}

TEST_P(EngineFaults, LateAnswerIsNotTakenForTheNextMessage) {
    // The modem answers the first message after the control gave up on it.
    sim.addFault({"AT+CMGS", FaultKind::Delay, 1500, 1, true});
    control.setSendTimeout(1);
    EXPECT_LE(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("slow")), 0);
    control.setSendTimeout(5);
    ASSERT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("second")), 0);
    ASSERT_GT(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("third")), 0);
    const auto sent = sim.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].text, QStringLiteral("second"));
    EXPECT_EQ(sent[2].text, QStringLiteral("third"));
}

TEST_P(EngineFaults, LineGoneMidSend) {
    // The line drops during the first AT+CMGS. Even with two retries, the multi-part send must
    // fail quickly, later sends must fail, the reception level must read negative, and the control
    // must report itself disconnected within 2000 ms.
    sim.addFault({"AT+CMGS", FaultKind::Hangup, 0, 1, true});
    control.setSendRetryTimes(2);
    QElapsedTimer t;
    t.start();
    EXPECT_LE(control.SendSMS(QStringLiteral("+989121111111"), kPersian.repeated(2)), 0);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_LE(control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("after")), 0);
    EXPECT_LT(control.GetReceptionLevel(), 0);
    EXPECT_TRUE(waitUntil([&] { return !control.IsConnected(); }, 2000));
}

TEST_P(EngineFaults, ClockKeepsQuarterHourZones) {
    // The device clock holds the local time with the zone in quarter hours: 14 quarters make 210
    // minutes, that is +3:30, the zone main() sets. Reading it back must give the same local time.
    ASSERT_GT(control.SetDeviceTime(QStringLiteral("2026-12-16 11:04:05")), 0);
    EXPECT_EQ(sim.clock(), "26/12/16,11:04:05+14");  // Tehran, +3:30
    EXPECT_EQ(control.GetDeviceTime(), QStringLiteral("2026-12-16 11:04:05"));
    EXPECT_LE(control.SetDeviceTime(QStringLiteral("not a time")), 0);
}

// Only the native engine runs here. The name generator turns the parameter into the suffix of the
// test names.
INSTANTIATE_TEST_SUITE_P(Engines, EngineFaults, ::testing::Values("native"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

int main(int argc, char** argv) {
    // TZ is set and tzset is called before any test runs, so the clock test's +14 holds whatever
    // zone the machine itself uses.
    setenv("TZ", "Asia/Tehran", 1);
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
