// The modem session without widgets, through the real engine against the
// modem simulator: connect by port, port search, cancel, the device
// information, clock and message centre, and a device that goes away.
#include "ModemSession.h"

#include "ModemSim.h"
#include "SimPorts.h"
#include "ProgramFolder.h"
#include "TKylixSMS.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// gtest finds these PrintTo overloads through Qt's namespace, so a failed comparison prints the
// text of a QString or QStringList, not its bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

using varkul::modem::ConnectSettings;
using varkul::modem::DeviceInfo;
using varkul::modem::ModemSession;
using varkul::modem::searchOrder;
using Result = ModemSession::ConnectResult;
using modemsim::FaultKind;

namespace {

// Each test gets a fresh session on its own control, with an empty program folder and an empty
// ports folder. Every signal the session emits is appended to events in the order it fires, so a
// test can check both which signals fired and their order.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && ports.isValid());
        // The saved connection file lives in the program folder: the unwritable-file test blocks
        // it by making a directory named cnn.vkl there.
        varkul::setProgramFolder(folder.path());
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
        // The attempt signal records each port tried. The optional onAttempt hook lets a test act
        // in the middle of a search, for example by cancelling it or by starting a second connect.
        QObject::connect(&session, &ModemSession::attempt, [this](const QString& p) {
            attempts << p;
            if (onAttempt)
                onAttempt(p);
        });
        QObject::connect(&session, &ModemSession::connected, [this] { events << "connected"; });
        QObject::connect(&session, &ModemSession::disconnected, [this] { events << "disconnected"; });
        QObject::connect(&session, &ModemSession::lineLost, [this] { events << "lineLost"; });
        QObject::connect(&session, &ModemSession::portRejected, [this](const QString& p) { events << "rejected " + p; });
        // shown keeps the last DeviceInfo that was emitted, so a test can compare it with
        // session.info().
        QObject::connect(&session, &ModemSession::infoChanged, [this](const DeviceInfo& i) {
            events << "info";
            shown = i;
        });
    }

    // Unsetting the variable keeps one test's ports folder from reaching the tests after it.
    void TearDown() override { qunsetenv("VARKUL_PORTS_DIR"); }

    // The simulators are owned by sims. Clearing the map, as SearchResults does between cases,
    // drops every simulator.
    modemsim::ModemSim& simOn(int n) { return simOnPort(sims, ports, n); }

    // Only the port parameter is set; pin and rememberPort keep their default values.
    static ConnectSettings on(const QString& parameter)
    {
        ConnectSettings s;
        s.parameter = parameter;
        return s;
    }

    QString cnn() const { return ModemSession::savedParameter().value_or(QStringLiteral("<none>")); }

    QTemporaryDir folder, ports;
    TKylixSMS control;
    // session is declared after control, so it is destroyed first and never outlives the control
    // it holds.
    ModemSession session{&control};
    std::map<int, std::unique_ptr<modemsim::ModemSim>> sims;
    QStringList attempts, events;
    DeviceInfo shown;
    std::function<void(const QString&)> onAttempt;
};

}  // namespace

TEST_F(Session, ConnectByPortReadsTheDeviceAndSavesThePort)
{
    auto& sim = simOn(3);
    sim.setPinRequired("4321");
    ConnectSettings s = on("COM3, 9600");
    s.pin = "4321";
    // Connecting sets the control's log, mode and protocol properties to 1, and it tries only the
    // port it is given.
    EXPECT_EQ(session.connectTo(s), Result::Connected);

    EXPECT_TRUE(session.isConnected());
    EXPECT_FALSE(session.isConnecting());
    EXPECT_TRUE(sim.pinEntered());
    EXPECT_EQ(attempts, QStringList{"COM3, 9600"});
    EXPECT_EQ(events, (QStringList{"connected", "info"}));
    EXPECT_EQ(control.NeedLog(), 1);
    EXPECT_EQ(control.ConnectionMode(), 1);
    EXPECT_EQ(control.ConnectionProtocol(), 1);

    const DeviceInfo& i = session.info();
    EXPECT_EQ(i, shown);
    EXPECT_EQ(i.manufacturer, "Simcom");
    EXPECT_EQ(i.model, "SIM800");
    EXPECT_EQ(i.imei, "356938035643809");
    EXPECT_EQ(i.networkInfo, "IR-MCI");
    EXPECT_EQ(i.battery, 80);
    EXPECT_EQ(i.batteryGauge, 80);
    EXPECT_EQ(i.reception, 64);
    EXPECT_EQ(i.receptionGauge, 64);
    EXPECT_EQ(i.firmware, "1418B05SIM800L24");
    EXPECT_EQ(i.time, "2026-12-16 10:00:00");
    EXPECT_EQ(i.smsc, "+989350001500");
    EXPECT_EQ(cnn(), "COM3, 9600");

    sim.setBattery(35);
    // refresh reads the device again, so the battery change set on the simulator is visible in
    // info() afterwards.
    EXPECT_TRUE(session.refresh());
    EXPECT_EQ(session.info().battery, 35);

    events.clear();
    EXPECT_TRUE(session.disconnect());
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(events, QStringList{"disconnected"});
    EXPECT_EQ(session.info(), DeviceInfo{});
    EXPECT_EQ(cnn(), "COM3, 9600");  // kept for the next run
    EXPECT_FALSE(session.refresh());
}

TEST_F(Session, FailedConnectsLeaveItDisconnected)
{
    struct Case {
        const char* what;
        // Each case uses its own port, so a simulator left by an earlier case is never the one
        // being asked. Port 0 falls back to COM7, where no simulator is set up in this test.
        int port;  // 0: nothing on the port
        std::function<void(modemsim::ModemSim&)> setUp;
    };
    const Case cases[] = {
        {"no such port", 0, {}},
        {"refuses AT commands", 4, [](modemsim::ModemSim& s) { s.addFault(modemsim::makeFault("AT", FaultKind::Error)); }},
        {"wrong PIN", 5, [](modemsim::ModemSim& s) { s.setPinRequired("1111"); }},
        {"line gone while connecting", 6, [](modemsim::ModemSim& s) { s.addFault(modemsim::makeFault("ATE0", FaultKind::Hangup)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.port)
            c.setUp(simOn(c.port));
        events.clear();
        ConnectSettings s = on(QStringLiteral("COM%1, 9600").arg(c.port ? c.port : 7));
        s.pin = "2222";
        // Every kind of failure gives NotFound, emits no signal and saves nothing.
        EXPECT_EQ(session.connectTo(s), Result::NotFound);
        EXPECT_FALSE(session.isConnected());
        EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
        EXPECT_EQ(cnn(), "<none>");
    }
}

TEST_F(Session, SearchResults)
{
    // Each case expects the attempts to be the first N entries of searchOrder(). A modem on COM3
    // is found at entry 25, and with no modem anywhere the first 26 entries are tried.
    const QStringList order = searchOrder();

    struct Case {
        const char* what;
        std::function<void()> setUp;
        Result result;
        int attempts;
        QString saved;
    };
    const Case cases[] = {
        {"COM1 answers at once", [&] { simOn(1); }, Result::ConnectedOnCom1, 1, "COM1, 9600"},
        {"COM1 only at 115200",
         [&] {
             auto f = modemsim::makeFault("AT", FaultKind::Error);
             // With both commands refused, the first attempt on COM1 fails. The second attempt, at
             // 115200, succeeds, and that is the parameter saved.
             f.times = 2;  // ATE0 and AT of the first attempt
             simOn(1).addFault(f);
         },
         Result::ConnectedOnCom1, 2, "COM1, 115200"},
        {"modem on COM3", [&] { simOn(3); }, Result::Connected, 25, "COM3, 9600"},
        {"nothing anywhere", [] {}, Result::NotFound, 26, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sims.clear();
        // Each entry that QDir::System lists in the ports folder is removed, together with the
        // saved file, so no port or saved parameter from the case before remains.
        for (const QString& link : QDir(ports.path()).entryList(QDir::System))
            QFile::remove(ports.filePath(link));
        QFile::remove(ModemSession::connectionFile());
        attempts.clear();
        c.setUp();
        // The attempts follow searchOrder from its start whatever port is passed in: COM9 is not
        // tried first.
        EXPECT_EQ(session.search(on("COM9, 9600")), c.result);
        EXPECT_EQ(attempts, order.mid(0, c.attempts));
        EXPECT_EQ(cnn(), c.saved);
        EXPECT_EQ(session.isConnected(), c.result != Result::NotFound);
        // The session is disconnected so the next case starts from no connection.
        session.disconnect();
    }
}

TEST_F(Session, SearchDropsAPortWithoutReceptionAndGoesOn)
{
    simOn(25).addFault(modemsim::makeFault("AT+CSQ", FaultKind::Error));
    simOn(3);
    EXPECT_EQ(session.search(on("COM1, 9600")), Result::Connected);
    EXPECT_EQ(attempts, searchOrder().mid(0, 25));
    // The session connects on COM25 but refuses it when the reception read fails. It then
    // disconnects, reports the port as rejected and goes on to COM3.
    EXPECT_EQ(events.mid(0, 4), (QStringList{"connected", "info", "disconnected", "rejected COM25, 9600"}));
    EXPECT_EQ(cnn(), "COM3, 9600");
    EXPECT_EQ(session.info().reception, 64);
}

TEST_F(Session, CancelStopsTheSearchAfterTheCurrentPort)
{
    simOn(24);
    // A second connect while the search runs is refused.
    Result second = Result::Connected;
    // COM25 is the third entry of searchOrder. Cancelling while it is tried still lets that
    // attempt finish, but COM24 is never reached, so its simulator stays unconnected.
    onAttempt = [&](const QString& p) {
        if (p.startsWith("COM25")) {
            second = session.connectTo(on("COM24, 9600"));
            session.cancelSearch();
        }
    };
    EXPECT_EQ(session.search(on("COM1, 9600")), Result::NotFound);
    EXPECT_EQ(second, Result::Busy);
    EXPECT_EQ(attempts, searchOrder().mid(0, 3));
    EXPECT_FALSE(session.isConnected());

    // Cancelled during the COM1 attempts: COM25 and below are never tried.
    attempts.clear();
    // Cancelling on the first attempt still lets the second attempt on COM1 run, which gives two
    // attempts.
    onAttempt = [&](const QString&) { session.cancelSearch(); };
    EXPECT_EQ(session.search(on("COM1, 9600")), Result::NotFound);
    EXPECT_EQ(attempts, searchOrder().mid(0, 2));

    // The next search starts afresh.
    attempts.clear();
    onAttempt = {};
    // Without a hook the search runs to COM24, so a cancel does not carry over to the next search.
    EXPECT_EQ(session.search(on("COM1, 9600")), Result::Connected);
    EXPECT_EQ(attempts.last(), "COM24, 9600");
}

TEST_F(Session, ClockAndMessageCentre)
{
    EXPECT_FALSE(session.setDeviceTime("2027-01-02 03:04:05"));  // not connected
    auto& sim = simOn(3);
    ASSERT_EQ(session.connectTo(on("COM3, 9600")), Result::Connected);
    EXPECT_TRUE(session.setDeviceTime("2027-01-02 03:04:05"));
    // The time given as "yyyy-MM-dd hh:mm:ss" reaches the simulator as "yy/MM/dd,hh:mm:ss". Only
    // the first 17 characters are compared.
    EXPECT_EQ(sim.clock().substr(0, 17), "27/01/02,03:04:05");
    EXPECT_TRUE(session.setMessageCentre("+989120000000"));
    EXPECT_EQ(sim.smsc(), "+989120000000");

    // When the device refuses a command, the call returns false and nothing more, unlike a hangup,
    // which ends the connection.
    sim.addFault(modemsim::makeFault("AT+CCLK=", FaultKind::CmeError, 3));
    sim.addFault(modemsim::makeFault("AT+CSCA=", FaultKind::Error));
    EXPECT_FALSE(session.setDeviceTime("2027-01-02 03:04:05"));
    EXPECT_FALSE(session.setMessageCentre("+989350001500"));
    EXPECT_TRUE(session.isConnected());  // refused, but the device is there
}

TEST_F(Session, DeviceThatGoesAwayEndsTheConnection)
{
    struct Case {
        const char* what;
        std::function<bool()> operation;
    };
    const Case cases[] = {
        {"refresh", [&] { return session.refresh(); }},
        {"set clock", [&] { return session.setDeviceTime("2027-01-02 03:04:05"); }},
        {"set message centre", [&] { return session.setMessageCentre("+989120000000"); }},
        {"a send by a user of the control, then checkLine",
         [&] {
             // The case passes if either the send or checkLine fails; the events must still show
             // the loss.
             const bool sent = control.SendSMS("09120000000", "hello") > 0;
             return session.checkLine() && sent;
         }},
    };
    // Each case connects a fresh simulator on the next port, starting at COM3.
    int port = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& sim = simOn(port);
        ASSERT_EQ(session.connectTo(on(QStringLiteral("COM%1, 9600").arg(port))), Result::Connected);
        ++port;
        events.clear();
        sim.hangup();
        // The failed operation emits disconnected and then lineLost, exactly once each.
        EXPECT_FALSE(c.operation());
        EXPECT_EQ(events, (QStringList{"disconnected", "lineLost"}));
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(session.info(), DeviceInfo{});
        // Nothing more happens afterwards.
        events.clear();
        EXPECT_FALSE(session.refresh());
        // Once the session is disconnected, checkLine returns true and emits nothing, so a lost
        // line is reported only once.
        EXPECT_TRUE(session.checkLine());
        EXPECT_TRUE(events.isEmpty());
    }
}

TEST_F(Session, AnIdleLineThatGoesAwayIsNoticedAtOnce)
{
    auto& sim = simOn(3);
    ASSERT_EQ(session.connectTo(on("COM3, 9600")), Result::Connected);
    events.clear();
    QElapsedTimer since;
    since.start();
    sim.hangup();  // unplugged while nothing is asked of it
    // qWaitFor runs the event loop, so the loss is noticed by the session itself with no call made
    // on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
    EXPECT_LT(since.elapsed(), 3000);  // not at the next refresh, 60 s later
    EXPECT_EQ(events, (QStringList{"disconnected", "lineLost"}));
    EXPECT_FALSE(session.isConnected());
}

TEST_F(Session, UnwritableConnectionFileLeavesItConnected)
{
    simOn(3);
    // A directory in place of cnn.vkl makes the save fail. connectTo then returns SaveFailed but
    // keeps the connection and sets saveError.
    ASSERT_TRUE(QDir(folder.path()).mkdir("cnn.vkl"));
    EXPECT_EQ(session.connectTo(on("COM3, 9600")), Result::SaveFailed);
    EXPECT_TRUE(session.isConnected());
    EXPECT_FALSE(session.saveError().isEmpty());
}

TEST_F(Session, ConnectWithoutRememberingLeavesTheSavedPort)
{
    simOn(3);
    // The saved parameter is read back without the "\r\n" line end written here.
    ASSERT_EQ(varkul::TextFile::write(ModemSession::connectionFile(), "COM7, 9600\r\n"), varkul::TextFile::Status::Ok);
    ConnectSettings s = on("COM3, 9600");
    s.rememberPort = false;
    EXPECT_EQ(session.connectTo(s), Result::Connected);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(events, (QStringList{"connected", "info"}));
    EXPECT_EQ(session.info().model, "SIM800");
    // With rememberPort off, the connection still happens in full and the earlier saved port is
    // left as it was.
    EXPECT_EQ(cnn(), "COM7, 9600");
}

TEST(LevelText, NegativeLevelsAreNotShown)
{
    // A negative level gives empty text, while 0 is still shown as "0".
    EXPECT_EQ(varkul::modem::levelText(-1), "");
    EXPECT_EQ(varkul::modem::levelText(0), "0");
    EXPECT_EQ(varkul::modem::levelText(64), "64");
}

int main(int argc, char** argv)
{
    // No widgets are created, but the core application is needed for the event loop that signals
    // and qWaitFor use.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
