// The modem bank without widgets: "modems.txt" read and written, damaged lines
// skipped, and the further modems connected, searched for and lost through the
// real engine against modem simulators on pseudo-terminals.
#include "ModemBank.h"
#include "SenderBuilder.h"

#include "ModemSim.h"
#include "SimPorts.h"
#include "ProgramFolder.h"
#include "TKylixSMS.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

// The same Qt printers as in the fixture header; this file does not include that header.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

using varkul::modem::BankModem;
using varkul::modem::ConnectSettings;
using varkul::modem::ModemBank;
using varkul::modem::ModemSession;

namespace {

// A list entry with only the port, interval and daily limit set; the other fields keep BankModem's
// defaults.
BankModem modemOn(const QString& parameter, int interval = 0, int limit = 0)
{
    BankModem m;
    m.parameter = parameter;
    m.intervalSec = interval;
    m.dailyLimit = limit;
    return m;
}

// ---------------------------------------------------------------------------
// The side file

TEST(ModemList, RoundTripKeepsEveryFieldButThePin)
{
    // Covers a device path and an address-like parameter next to a COM port, and large interval
    // and limit values. Only the PIN is expected to change on the round trip.
    const QList<BankModem> list{
        {QStringLiteral("COM3, 9600"), 1, 1, QString(), 8, 200},
        {QStringLiteral("/dev/ttyUSB4, 115200"), 4, 1, QStringLiteral("1234"), 0, 0},
        {QStringLiteral("00:11:22:33:44:55, 0"), 3, 2, QString(), 86400, 1000000},
    };
    const QString text = varkul::modem::formatModemList(list);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Varkul modems 1\r\n")));
    QStringList problems;
    QList<BankModem> expected = list;
    expected[1].pin.clear();  // a PIN is never written to the file
    EXPECT_FALSE(text.contains(QStringLiteral("1234")));
    EXPECT_EQ(varkul::modem::parseModemList(text, &problems), expected);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST(ModemList, DamagedLinesAreSkippedAndNamed)
{
    // A line holds the parameter, two numbers, interval, limit, then an optional PIN. A trailing
    // tab leaves the PIN empty.
    const QString text = QStringLiteral(
        "Varkul modems 1\n"
        "COM3, 9600\t1\t1\t5\t100\t\n"         // good
        "COM4, 9600\t9\t1\t5\t100\t\n"         // mode out of range
        "COM5, 9600\t1\t1\t-5\t100\n"          // negative interval
        "COM6, 9600\t1\t1\tabc\t100\n"         // not a number
        "garbage without tabs\n"
        "\t1\t1\t0\t0\n"                        // no port
        "com3, 115200\t1\t1\t0\t0\n"           // same port again
        "COM7, 9600\t1\t1\t0\t99999999999\t\n"  // limit too large
        "\n"
        "COM8, 9600\t2\t3\t0\t0\t0000\n");     // good
    QStringList problems;
    const QList<BankModem> list = varkul::modem::parseModemList(text, &problems);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].parameter, QStringLiteral("COM3, 9600"));
    EXPECT_EQ(list[1], (BankModem{QStringLiteral("COM8, 9600"), 2, 3, QStringLiteral("0000"), 0, 0}));
    ASSERT_EQ(problems.size(), 7);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("سطر 3"))) << problems[0].toStdString();
    EXPECT_TRUE(problems[5].contains(QStringLiteral("سطر 8"))) << problems[5].toStdString();
}

TEST(ModemList, AtMostSixtyFourModems)
{
    QString text;
    // There is no header line here. Of the 66 lines, 64 are kept and the 2 beyond the limit are
    // reported.
    for (int i = 1; i <= 66; ++i)
        text += QStringLiteral("COM%1, 9600\t1\t1\t0\t0\n").arg(i);
    QStringList problems;
    EXPECT_EQ(varkul::modem::parseModemList(text, &problems).size(), varkul::modem::kMaxBankModems);
    EXPECT_EQ(problems.size(), 2);
}

class Bank : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && ports.isValid());
        varkul::setProgramFolder(folder.path());
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // The bank goes before the ports variable is unset.
        bank.reset();
        qunsetenv("VARKUL_PORTS_DIR");
    }

    modemsim::ModemSim& simOn(int n) { return simOnPort(sims, ports, n); }

    QTemporaryDir folder, ports;
    std::map<int, std::unique_ptr<modemsim::ModemSim>> sims;
    // Order matters: the bank is built from the control and the session above it, and members are
    // destroyed in reverse, so the bank goes first.
    TKylixSMS first;
    ModemSession firstSession{&first};
    std::unique_ptr<ModemBank> bank = std::make_unique<ModemBank>(&first, &firstSession);
};

TEST_F(Bank, EditsAreSavedAndLoadBack)
{
    QString error;
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral(" COM3, 9600 "), 6, 300), &error)) << error.toStdString();
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM4, 9600")), &error));
    // "com3, 115200" is refused as taken: ports compare without case and without the speed. A
    // negative interval is refused as well.
    EXPECT_FALSE(bank->add(modemOn(QStringLiteral("com3, 115200")), &error));
    EXPECT_EQ(error, varkul::modem::kModemPortTaken);
    EXPECT_FALSE(bank->add(modemOn(QStringLiteral("COM5, 9600"), -1), &error));
    // Index 1 (COM4) becomes COM6, COM7 is added, and index 0 (COM3) is removed. That leaves COM6
    // and COM7.
    ASSERT_TRUE(bank->update(1, modemOn(QStringLiteral("COM6, 9600"), 0, 50), &error));
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM7, 9600")), &error));
    ASSERT_TRUE(bank->remove(0, &error));

    QByteArray bytes;
    {
        QFile f(ModemBank::listFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    // The saved file begins with a UTF-8 byte order mark, then the header line with CRLF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFVarkul modems 1\r\n"));

    // A second bank over the same folder reads back exactly what the first one wrote.
    ModemBank again(&first, &firstSession);
    QStringList problems;
    ASSERT_TRUE(again.load(&error, &problems));
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.modem(0), modemOn(QStringLiteral("COM6, 9600"), 0, 50));
    EXPECT_EQ(again.modem(1).parameter, QStringLiteral("COM7, 9600"));
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(Bank, DamagedFileLoadsItsGoodLines)
{
    // A line of control bytes between the header and a good line gives one problem; the good line
    // still loads.
    ASSERT_EQ(varkul::TextFile::write(ModemBank::listFile(),
                                      QStringLiteral("Varkul modems 1\n\x01\x02\xff garbage\nCOM3, 9600\t1\t1\t4\t10\n")),
              varkul::TextFile::Status::Ok);
    QString error;
    QStringList problems;
    ASSERT_TRUE(bank->load(&error, &problems));
    ASSERT_EQ(bank->count(), 1);
    EXPECT_EQ(bank->modem(0).intervalSec, 4);
    EXPECT_EQ(problems.size(), 1);

    // A file that is no regular file is refused with its reason, the list untouched.
    QFile::remove(ModemBank::listFile());
    // With /dev/zero behind the list name, load fails with a reason and keeps the one modem
    // already loaded.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), ModemBank::listFile()));
    EXPECT_FALSE(bank->load(&error, &problems));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bank->count(), 1);
}

TEST_F(Bank, ConnectsTwoModemsAndLosesOne)
{
    auto& a = simOn(3);
    auto& b = simOn(4);
    b.setImsi("");  // this SIM does not tell its IMSI: its count goes by the port
    simOn(5);
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM3, 9600"), 5, 100)));
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM4, 9600"))));
    // COM9 has no simulator, so connectAll connects 2 of the 3.
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM9, 9600"))));  // nothing there
    QSignalSpy lost(bank.get(), &ModemBank::modemLost);
    // The first modem's options go with every modem.
    first.setRejectIncomingCall(1);
    first.setSMSValidity(3);
    first.setIsFlashSMS(1);

    EXPECT_EQ(bank->connectAll(), 2);
    EXPECT_EQ(bank->control(0)->RejectIncomingCall(), 1);
    EXPECT_EQ(bank->control(1)->SMSValidity(), 3);
    EXPECT_EQ(bank->control(1)->IsFlashSMS(), 1);
    EXPECT_EQ(bank->state(0), ModemBank::State::Connected);
    EXPECT_EQ(bank->state(1), ModemBank::State::Connected);
    EXPECT_EQ(bank->state(2), ModemBank::State::Disconnected);
    EXPECT_EQ(bank->imsi(0), QStringLiteral("432110123456789"));
    EXPECT_EQ(bank->simKey(1), QStringLiteral("COM4"));
    EXPECT_GE(bank->session(0)->info().reception, 0);
    EXPECT_EQ(bank->session(0)->info().imei, QStringLiteral("356938035643809"));
    // "cnn.vkl" belongs to the first modem: the bank never writes it.
    EXPECT_FALSE(ModemSession::hasSavedParameter());

    // Without the first modem the bank's modems are the senders, in list order.
    auto controlOf = [](const std::shared_ptr<varkul::sending::Sender>& s) {
        // Senders built from a bank are ControlSender objects here; the cast reaches the control
        // each one drives.
        return static_cast<varkul::sending::ControlSender&>(*s).control();
    };
    // COM9 is disconnected and the first modem is not connected yet, so there are two senders.
    auto senders = varkul::sending::buildSenders(*bank);
    ASSERT_EQ(senders.size(), 2);
    EXPECT_EQ(controlOf(senders[0]), bank->control(0));
    EXPECT_EQ(senders[0]->label(), QStringLiteral("COM3"));
    EXPECT_EQ(senders[0]->profile().intervalSec, 5);
    EXPECT_EQ(senders[0]->profile().dailyLimit, 100);
    EXPECT_EQ(senders[0]->simKey(), QStringLiteral("432110123456789"));

    // The first modem connected: it leads the list, with the pacing the list keeps for it.
    auto& c = simOn(1);
    c.setImsi("432119999999999");
    ConnectSettings s;
    s.parameter = QStringLiteral("COM1, 9600");
    ASSERT_EQ(firstSession.connectTo(s), ModemSession::ConnectResult::Connected);
    // Only the interval 2 and limit 40 of this entry are checked, on the first sender and after
    // reloading.
    ASSERT_TRUE(bank->setFirstPacing(BankModem{QString(), 1, 1, QString(), 2, 40}));
    senders = varkul::sending::buildSenders(*bank);
    ASSERT_EQ(senders.size(), 3);
    EXPECT_EQ(controlOf(senders[0]), &first);
    EXPECT_EQ(senders[0]->label(), QStringLiteral("COM1"));
    EXPECT_EQ(senders[0]->simKey(), QStringLiteral("432119999999999"));
    EXPECT_EQ(senders[0]->profile().intervalSec, 2);
    EXPECT_EQ(senders[0]->profile().dailyLimit, 40);
    // Its port cannot be listed while it is connected.
    QString error;
    // COM1 at another speed still counts as the first modem's port.
    EXPECT_FALSE(bank->add(modemOn(QStringLiteral("COM1, 115200")), &error));

    // While a send holds them, a modem of the list is neither removed, nor
    // disconnected, nor moved to another port; afterwards it is.
    EXPECT_TRUE(bank->inSend(0));
    EXPECT_TRUE(bank->inSend(-1));
    EXPECT_FALSE(bank->remove(0, &error));
    EXPECT_EQ(error, varkul::modem::kModemInSend);
    EXPECT_FALSE(bank->disconnectModem(1, &error));
    EXPECT_EQ(error, varkul::modem::kModemInSend);
    BankModem moved = bank->modem(1);
    moved.parameter = QStringLiteral("COM9, 9600");
    EXPECT_FALSE(bank->update(1, moved, &error));
    // disconnectAll leaves the held modem 1 connected; clearing the senders releases the hold.
    bank->disconnectAll();
    EXPECT_EQ(bank->state(1), ModemBank::State::Connected);
    senders.clear();
    EXPECT_FALSE(bank->inSend(0));

    a.hangup();  // the first listed modem is unplugged
    // The loss of COM3 is noticed without any call from the test, within 10 s, and modemLost
    // carries the port name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 10000));
    EXPECT_EQ(lost.first().first().toString(), QStringLiteral("COM3"));
    EXPECT_EQ(bank->state(0), ModemBank::State::Disconnected);
    EXPECT_EQ(bank->state(1), ModemBank::State::Connected);
    // The senders are the first modem and COM4, so index 1 is COM4's control.
    senders = varkul::sending::buildSenders(*bank);
    ASSERT_EQ(senders.size(), 2);
    EXPECT_EQ(controlOf(senders[1]), bank->control(1));
    senders.clear();

    bank->disconnectAll();
    EXPECT_EQ(bank->state(1), ModemBank::State::Disconnected);
    // Only the first modem's sender remains.
    EXPECT_EQ(varkul::sending::buildSenders(*bank).size(), 1);

    // The first modem's pacing is kept in the list file and read back with it.
    ModemBank again(&first, &firstSession);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.firstModem().intervalSec, 2);
    EXPECT_EQ(again.firstModem().dailyLimit, 40);
    EXPECT_EQ(again.count(), bank->count());
}

TEST_F(Bank, SearchFindsModemsNotInUse)
{
    simOn(1);
    simOn(3);
    simOn(6);
    // COM8 answers but reports no reception.
    simOn(8).addFault(modemsim::makeFault("AT+CSQ", modemsim::FaultKind::Error));  // answers, no reception
    ConnectSettings s;
    s.parameter = QStringLiteral("COM1, 9600");
    ASSERT_EQ(firstSession.connectTo(s), ModemSession::ConnectResult::Connected);
    ASSERT_TRUE(bank->add(modemOn(QStringLiteral("COM6, 9600"))));
    QStringList tried;
    QObject::connect(bank.get(), &ModemBank::searchAttempt, [&](const QString& p) { tried << p; });

    // Only COM3 is returned. COM1 belongs to the connected first modem and COM6 is listed, so
    // neither is tried. COM8 is tried and rejected for reception. The search leaves the first
    // modem connected and the listed COM6 disconnected.
    EXPECT_EQ(bank->searchPorts(), QStringList{QStringLiteral("COM3, 9600")});
    EXPECT_FALSE(tried.contains(QStringLiteral("COM1, 9600")));
    EXPECT_FALSE(tried.contains(QStringLiteral("COM6, 9600")));
    EXPECT_TRUE(tried.contains(QStringLiteral("COM8, 9600")));
    EXPECT_TRUE(firstSession.isConnected());
    EXPECT_EQ(bank->state(0), ModemBank::State::Disconnected);

    // Cancelled at its first port, the search ends there.
    tried.clear();
    // The earlier recorder still runs; this second handler cancels at the first port, so exactly
    // one port is tried.
    QObject::connect(bank.get(), &ModemBank::searchAttempt, [&] { bank->cancelSearch(); });
    bank->searchPorts();
    EXPECT_EQ(tried.size(), 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // No widgets are built, so a QCoreApplication is enough for the event processing that qWaitFor
    // and the timers use.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
