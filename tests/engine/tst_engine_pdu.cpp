// PDUs through the real engines against the simulated modem: long texts go
// out in exactly the parts the coding information counts or not at all,
// delivery reports give the discharge time, and broken PDUs on the line
// neither stop the control nor varkul-cli.
#include "EngineFactory.h"
#include "MalformedPdus.h"
#include "ModemSim.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <memory>

// Lets gtest print QString values, such as the engine parameter, as quoted text in failure
// messages instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A simulated modem with a control connected to it through the simulator's device path at 115200.
struct Rig {
    modemsim::ModemSim sim;
    TKylixSMS control;
    int connected = 0;

    explicit Rig(const QString& engine) {
        control.setEngineName(engine);
        control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
        // The result of Connect() is kept rather than asserted here. Each test checks it, so a
        // failed connection shows the control's last error.
        connected = control.Connect();
    }
};

// One Rig per engine name, built on first use and kept in a function-local static until the
// process ends, so all tests of one engine share a line. A test that loses the line spoils the
// later ones, which SetUp catches.
Rig& shared(const QString& engine) {
    static std::map<QString, std::unique_ptr<Rig>> rigs;
    auto& slot = rigs[engine];
    if (!slot) slot = std::make_unique<Rig>(engine);
    return *slot;
}

// Tests outside the parameterised suite use this to skip when the native engine is not among
// availableEngines().
bool haveNative() { return varkul::engine::availableEngines().contains(QStringLiteral("native")); }

// The TPDU length a +CMT or +CDS line announces for a PDU.
QByteArray cmtLength(const QByteArray& hex) {
    const QByteArray bin = QByteArray::fromHex(hex);
    // The first octet is the length of the centre field in front of the TPDU, so the TPDU length
    // is the total minus that octet and that field. For example, 30 bytes starting with 7 give 30
    // - 1 - 7 = 22. The max with 0 keeps a short or empty PDU from giving a negative length.
    return QByteArray::number(std::max<qsizetype>(0, bin.size() - 1 - (bin.isEmpty() ? 0 : uchar(bin[0]))));
}

// Every broken PDU of the table as +CMT, some as +CDS, then the good message.
void sendBrokenThenGood(modemsim::ModemSim& sim) {
    for (const pdus::Malformed& m : pdus::kMalformed) {
        sim.sendUnsolicited("+CMT: ," + cmtLength(m.hex).toStdString() + "\r\n" + m.hex.toStdString());
        // Only PDUs whose first octet is 00 or 07 are also sent as +CDS, so the status-report path
        // sees broken input too.
        if (m.hex.startsWith("00") || m.hex.startsWith("07"))
            sim.sendUnsolicited("+CDS: " + cmtLength(m.hex).toStdString() + "\r\n" + m.hex.toStdString());
    }
    // The good message comes last, so its arrival shows that the reader got past every broken PDU
    // before it.
    sim.sendUnsolicited("+CMT: ," + cmtLength(pdus::kDeliver).toStdString() + "\r\n" + pdus::kDeliver.toStdString());
}

class EnginePdu : public ::testing::TestWithParam<QString> {
protected:
    // The rig outlives each test, so SetUp clears the faults, sent log and command log and
    // restores concatenation, a 5 s timeout, no retries and no send interval. Every test then
    // starts from the same settings, whatever an earlier test changed.
    void SetUp() override {
        ASSERT_GT(rig().connected, 0) << rig().control.LastError().toStdString();
        ASSERT_TRUE(control().IsConnected());
        sim().clearFaults();
        sim().clearSent();
        sim().clearCommands();
        control().setIsConcatenatedSMS(1);
        control().setSendTimeout(5);
        control().setSendRetryTimes(0);
        control().setSendInterval(0);
    }
    Rig& rig() { return shared(GetParam()); }
    modemsim::ModemSim& sim() { return rig().sim; }
    TKylixSMS& control() { return rig().control; }
};

// A refused case must fail before the first part. No part may arrive, and the command log may hold
// no AT+CMGS at all.
TEST_P(EnginePdu, LongTextsGoOutInTheCountedPartsOrNotAtAll) {
    const QString latin = QStringLiteral("abcdefghij").repeated(1000);
    const QString persian = QStringLiteral("سلام دنیا ").repeated(4000);
    struct Case {
        const char* name;
        QString text;
        bool concat;
        int parts;  // 0: refused
    } cases[] = {
        {"10,000 characters", latin, true, 66},
        {"1,000 characters without concatenation", latin.left(1000), false, 7},
        {"40,000 characters", latin.repeated(4), true, 0},
        {"40,000 Persian characters without concatenation", persian, false, 0},
    };
    for (const Case& c : cases) {
        sim().clearSent();
        sim().clearCommands();
        // Concatenation is set per case, because SetUp runs only once for this whole table.
        control().setIsConcatenatedSMS(c.concat ? 1 : 0);
        const int result = control().SendSMS(QStringLiteral("+989121234567"), c.text);
        const std::vector<modemsim::SentMessage> sent = sim().sent();
        if (c.parts == 0) {
            EXPECT_LE(result, 0) << c.name;
            EXPECT_TRUE(sent.empty()) << c.name << ": " << sent.size() << " parts went out";
            // rfind with position 0 only matches at the start, so this tests whether a command
            // begins with AT+CMGS.
            for (const std::string& command : sim().commands())
                EXPECT_NE(command.rfind("AT+CMGS", 0), 0u) << c.name;
            continue;
        }
        EXPECT_GT(result, 0) << c.name;
        // The part count that GetSMSCodingInfo reports before sending must equal the number of
        // parts actually sent.
        EXPECT_TRUE(control().GetSMSCodingInfo(c.text).startsWith(QString::number(c.parts) + ',')) << c.name;
        ASSERT_EQ(int(sent.size()), c.parts) << c.name;
        QString joined;
        for (size_t i = 0; i < sent.size(); ++i) {
            // Without concatenation the parts carry no header, so total and part number are both
            // 0. With it, parts are numbered from 1 up to the total.
            EXPECT_EQ(sent[i].concatTotal, c.concat ? c.parts : 0) << c.name << " part " << i;
            EXPECT_EQ(sent[i].concatPart, c.concat ? int(i) + 1 : 0) << c.name << " part " << i;
            joined += sent[i].text;
        }
        // Joining the parts gives back the whole text, so splitting neither drops nor repeats
        // characters.
        EXPECT_EQ(joined, c.text) << c.name;
    }
}

TEST_P(EnginePdu, DeliveryReportGivesTheDischargeTime) {
    // QSignalSpy keeps the arguments of each emission. Index 3 is checked as the discharge time
    // and index 4 as the status.
    QSignalSpy spy(&control(), &TKylixSMS::OnNewDeliveryReport);
    // Centre time stamp 2026-12-16 10:00:00, discharge time 10:00:05.
    sim().deliverReport(5, QStringLiteral("+989121234567"), 0);
    // wait() runs the event loop until the report is raised or 8 s pass.
    ASSERT_TRUE(spy.wait(8000));
    EXPECT_EQ(spy.at(0).at(3).toString(), QStringLiteral("2026-12-16 10:00:05"));
    EXPECT_EQ(spy.at(0).at(4).toInt(), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, EnginePdu, ::testing::ValuesIn(varkul::engine::availableEngines()),
                         [](const auto& info) { return info.param.toStdString(); });

// libgammu's own driver parses +CMT for the gammu engine, so only the native
// engine can check a PDU from the line before it is decoded.
TEST(NativeLine, BrokenPdusRaiseNothingAndKeepTheLine) {
    if (!haveNative()) GTEST_SKIP() << "the native engine is not built in";
    // Uses the shared native rig, so the line this test must keep is also the one later native
    // tests use.
    Rig& rig = shared(QStringLiteral("native"));
    ASSERT_GT(rig.connected, 0);
    QSignalSpy sms(&rig.control, &TKylixSMS::OnNewSMSReceived);
    QSignalSpy reports(&rig.control, &TKylixSMS::OnNewDeliveryReport);
    sendBrokenThenGood(rig.sim);
    // wait() returns at the first message. The sleep and processEvents give a report or message
    // from a broken PDU time to arrive, so the size checks below would see it.
    ASSERT_TRUE(sms.wait(8000));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(sms.size(), 1);
    EXPECT_EQ(sms.at(0).at(2).toString(), QStringLiteral("+31641600986"));
    EXPECT_EQ(sms.at(0).at(3).toString(), QStringLiteral("How are you?"));
    EXPECT_EQ(reports.size(), 0);
    EXPECT_TRUE(rig.control.IsConnected());
    // A positive reception level shows the control still answers commands after the broken lines,
    // not just that it reports being connected.
    EXPECT_GT(rig.control.GetReceptionLevel(), 0);
}

TEST(NativeLine, CliListenSurvivesBrokenPdus) {
    if (!haveNative()) GTEST_SKIP() << "the native engine is not built in";
    modemsim::ModemSim sim;
    QProcess p;
    // VARKUL_CLI is a macro holding the program's path. It runs the listen command with argument 4
    // on the native engine against this simulator.
    p.start(QStringLiteral(VARKUL_CLI),
            {"modem", "--engine", "native", "--port", QString::fromStdString(sim.devicePath()) + ", 115200", "listen",
             "4"});
    // The PDUs are only sent once the CLI has changed the indication setting from "0,0,0,0,0".
    // Sent earlier, they would reach a modem not yet set to pass them on.
    ASSERT_TRUE(sim.waitFor([&] { return sim.cnmi() != "0,0,0,0,0"; }, 15000));
    QThread::msleep(300);
    sendBrokenThenGood(sim);
    // The CLI must end by itself within 30 s, with exit code 0, despite the broken PDUs.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Each message is printed as a line starting "sms\t". Exactly one must appear, from the good
    // message, and no "report\t" line from the +CDS copies.
    EXPECT_EQ(out.count(QStringLiteral("sms\t")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("sms\t+31641600986\tHow are you?\t"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("report\t"))) << out.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // The QCoreApplication must exist before the tests run, since QSignalSpy::wait, QProcess and
    // processEvents use its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
