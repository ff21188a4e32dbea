// The modem control against the simulator, for each engine: the faults a
// real modem shows during bulk sending (unsolicited lines between the prompt
// and the answer, +CMS ERROR on every other message, an answer that comes
// after the control gave up, the line going away while retries remain) and
// the clock's quarter-hour time zones.
#include "EngineFactory.h"
#include "SmsCoding.h"
#include "ModemSim.h"
#include "TKylixSMS.h"

#include "AtLineReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>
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
    // The modem answers the first message after the control gave up on it
    // (after a second timeout's wait): its outcome is unknown.
    sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::Delay, 5000, 1, true));
    control().setSendTimeout(1);
    EXPECT_LE(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("slow")), 0);
    EXPECT_TRUE(control().SendUnanswered());
    // The next message goes out once the modem is done with the first.
    ASSERT_TRUE(sim().waitFor([&] { return !sim().sent().empty(); }, 10000));
    control().setSendTimeout(5);
    ASSERT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("second")), 0);
    ASSERT_GT(control().SendSMS(QStringLiteral("+989121111111"), QStringLiteral("third")), 0);
    EXPECT_FALSE(control().SendUnanswered());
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

// USSD answers as modems in the field write them: the operator reads the text.
TEST_P(EngineFaults, UssdAnswersInEveryCodingModemsUse) {
    struct Case {
        const char* what;
        std::string line;
        QString text;
    };
    const QString persian = QStringLiteral("موجودی شما ۵۰۰۰ ریال است");
    QByteArray ucs2;  // big-endian
    for (QChar c : persian) ucs2 += char(c.unicode() >> 8), ucs2 += char(c.unicode() & 0xFF);
    const std::string ucs2Hex = ucs2.toHex().toUpper().toStdString();
    const QList<Case> cases = {
        {"DCS 15, packed septets in quotes", "+CUSD: 0,\"4379999CA6EB4035180C0692A6C3EC39\",15",
         QStringLiteral("Credit: 5000 Rials")},
        {"DCS 15, packed septets without quotes",
         "+CUSD: 0,49B41C74ACD3D16171D9AD03C564AC1A0C54AC4A5D20619A4E2F83EE7B34BBEC064DD365500C,15",
         QStringLiteral("Ihr Guthaben: 12,50 EUR. Bitte wählen Sie 1")},
        {"DCS 72, UCS2 Persian", "+CUSD: 0,\"" + ucs2Hex + "\",72", persian},
        {"DCS 15, text in the GSM character set", "+CUSD: 1,\"Bitte w{hlen Sie 1\",15",
         QStringLiteral("Bitte wählen Sie 1")},
        {"status 2 with text", "+CUSD: 2,\"Session ended\",15", QStringLiteral("Session ended")},
        {"digits stay digits", "+CUSD: 0,\"12345678\",15", QStringLiteral("12345678")},
        {"UCS2 Persian without a data coding scheme", "+CUSD: 2,\"" + ucs2Hex + "\"", persian},
        {"DCS 17, UCS2 after a language mark", "+CUSD: 0,\"6661" + ucs2Hex + "\",17", persian},
    };
    QStringList replies;
    auto c = QObject::connect(&control(), &TKylixSMS::OnNewUSSD, [&](const QString& t) { replies << t; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        replies.clear();
        sim().setUssdAnswerLine(k.line);
        EXPECT_GT(control().Dial(QStringLiteral("*140*11#")), 0);
        EXPECT_TRUE(waitUntil([&] { return !replies.isEmpty(); }, 5000));
        EXPECT_EQ(replies.value(0), k.text);
        control().EndUSSD();
    }
    sim().setUssdAnswerLine({});
    QObject::disconnect(c);
}

// An answer the modem sent just before the line is closed (the end of a listen)
// is raised before the disconnect, not dropped with the line.
TEST_P(EngineFaults, AnAnswerThatCameBeforeTheDisconnectIsRaised) {
    Rig own(GetParam());
    ASSERT_GT(own.connected, 0) << own.control.LastError().toStdString();
    QStringList replies;
    QObject::connect(&own.control, &TKylixSMS::OnNewUSSD, [&](const QString& t) { replies << t; });
    own.sim.sendUnsolicited("+CUSD: 0,\"4379999CA6EB4035180C0692A6C3EC39\",15");
    QThread::msleep(5);  // in the port, before the control's next look at it
    own.control.Disconnect();
    EXPECT_EQ(replies, QStringList{QStringLiteral("Credit: 5000 Rials")});
}

// A WAP push (8-bit data to port 2948) is kept with a note, not its bytes as text.
TEST_P(EngineFaults, BinaryMessagesArriveAsANote) {
    QList<std::pair<QString, int>> got;
    auto c = QObject::connect(&control(), &TKylixSMS::OnNewSMSReceived,
                              [&](int, int, const QString&, const QString& text, const QString&, const QString&,
                                  int coding, int) { got.append({text, coding}); });
    const std::string data = "0106246170706C69636174696F6E2F766E642E7761702E6D6D732D6D65737361676500AF848C82";
    const std::string ud = "0605040B8423F0" + data;
    char udl[3];
    std::snprintf(udl, sizeof udl, "%02X", int(ud.size() / 2));
    const std::string pdu = "00440C91891921436587000462211601000000" + std::string(udl) + ud;
    const int index = sim().storePdu(pdu);
    sim().sendUnsolicited("+CMTI: \"SM\"," + std::to_string(index));
    EXPECT_TRUE(waitUntil([&] { return !got.isEmpty(); }, 8000));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].first, varkul::engine::kBinaryMessageNote);
    EXPECT_EQ(got[0].second, 3);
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

// A send the modem answers late or not at all: a late acceptance (within a
// second timeout) counts as sent (a retry would send it twice), and sends that ran out of time do not
// stop the following ones from being tried, even when the modem does not
// answer at once afterwards.
TEST_P(EngineFaults, SendsThatRunOutOfTime) {
    struct Case {
        const char* what;
        std::vector<Fault> faults;
        int retries;
        QList<int> expected;  // results of consecutive sends: 1 sent, 0 failed, -1 either
        int transmitted;      // messages the modem sent
    } cases[] = {
        {"answer after the timeout, one retry left",
         {modemsim::makeFault("AT+CMGS", FaultKind::Delay, 1800, 1, true)}, 1, {1, 1}, 2},
        // The modem is busy until it answers: the answer gets one more timeout
        // even without a retry to come.
        {"answer after the timeout, no retry left",
         {modemsim::makeFault("AT+CMGS", FaultKind::Delay, 1800, 1, true)}, 0, {1, 1}, 2},
        {"no answer, then a modem that is slow to answer again",
         {modemsim::makeFault("AT+CMGS", FaultKind::NoAnswer, 0, 1, true),
          [] {
              Fault f = modemsim::makeFault("AT", FaultKind::NoAnswer, 0, 3);
              f.whole = true;
              return f;
          }()},
         0, {0, -1, 1, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig own(GetParam());
        ASSERT_GT(own.connected, 0) << own.control.LastError().toStdString();
        for (const Fault& f : c.faults) own.sim.addFault(f);
        own.control.setSendTimeout(1);
        own.control.setSendRetryTimes(c.retries);
        for (int i = 0; i < c.expected.size(); ++i) {
            const int sent = own.control.SendSMS(QStringLiteral("+989121111111"), QStringLiteral("m%1").arg(i)) > 0;
            if (c.expected[i] >= 0) EXPECT_EQ(sent, c.expected[i]) << "message " << i;
        }
        if (c.transmitted >= 0) EXPECT_EQ(int(own.sim.sent().size()), c.transmitted);
        EXPECT_TRUE(own.control.IsConnected());
    }
}

// Only a terminal device is ever opened as a port: nothing is written into
// anything else.
TEST_P(EngineFaults, PortsThatAreNoTerminalDevice) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-port"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString ports[] = {file, dir.path(), QStringLiteral("/dev/null")};
    for (const QString& port : ports) {
        SCOPED_TRACE(port.toStdString());
        TKylixSMS c;
        c.setEngineName(GetParam());
        c.setConnectionParameter(port + QStringLiteral(", 9600"));
        EXPECT_EQ(c.Connect(), 0);
        EXPECT_TRUE(c.LastError().contains(QStringLiteral("not a serial port"))) << c.LastError().toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

// The application quits while an operation waits for a silent device: the
// operation ends at once with its failure result, and so does every later one.
TEST_P(EngineFaults, QuittingEndsAWaitingOperation) {
    modemsim::ModemSim silent;
    silent.addFault(modemsim::makeFault("AT", FaultKind::NoAnswer));
    QElapsedTimer t;
    int result = -1, later = -1;
    qint64 returnedAfterQuit = -1, quitAt = -1;
    {
        TKylixSMS c;
        c.setEngineName(GetParam());
        c.setConnectionParameter(QString::fromStdString(silent.devicePath()) + QStringLiteral(", 9600"));
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(300, [&] {
                quitAt = t.elapsed();
                QCoreApplication::exit(0);
            });
            t.start();
            result = c.Connect();
            returnedAfterQuit = t.elapsed() - quitAt;
            later = c.Connect();
        });
        QCoreApplication::exec();
    }
    // The device work that was under way has ended with the control.
    const qint64 closedAfterQuit = t.elapsed() - quitAt;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(later, 0);
    EXPECT_GE(quitAt, 0);
    EXPECT_LT(returnedAfterQuit, 200);  // both calls
    EXPECT_LT(closedAfterQuit, 5000);
}

// The native engine's line reader: a line end that never comes does not
// make it hold more than one line's worth, and it finds the next line.
TEST(AtLineReader, OverlongLineIsDroppedUpToItsEnd) {
    using varkul::engine::native::AtLineReader;
    struct Case {
        const char* what;
        QByteArray before;  // fed in 4 KB pieces before "\r\nOK\r\n"
    } cases[] = {
        {"1 MB without a line end", QByteArray(1 << 20, 'A')},
        {"a line, then 200 KB of noise", "+CSQ: 20,0\r\n" + QByteArray(200 * 1024, '\x7f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtLineReader reader;
        QStringList lines;
        for (qsizetype at = 0; at < c.before.size(); at += 4096) {
            reader.feed(c.before.mid(at, 4096));
            EXPECT_LE(reader.buffered(), AtLineReader::kMaxLine + 4096);
            while (auto item = reader.next(false))
                lines << QString::fromLatin1(item->text.left(20));
        }
        reader.feed(QByteArray("\r\nOK\r\n"));
        while (auto item = reader.next(false))
            lines << QString::fromLatin1(item->text.left(20));
        EXPECT_EQ(lines.last(), QStringLiteral("OK"));
        EXPECT_LE(lines.size(), 2);
    }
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
