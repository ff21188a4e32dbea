// One set of senders: the window (the modem list, the first modem first) and
// varkul-cli build their senders in one place, so the same modem has the same
// label, SIM key and count of the day whichever way it sends; the first
// modem's own daily limit stops a window send; `modem send` counts against
// the same limit. Real engine, simulated modems and SMS centre, real files.
#include "CliRun.h"
#include "SendFixture.h"

#include "ModemBank.h"
#include "ModemSession.h"
#include "ProgramFolder.h"
#include "SenderBuilder.h"
#include "SenderPool.h"
#include "SmppSim.h"

#include <QProcess>

#include <map>

using namespace sendtest;
using varkul::modem::BankModem;
using varkul::modem::ModemBank;
using varkul::modem::ModemSession;
using varkul::sending::SendEngine;
using varkul::sending::SenderPool;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;

namespace {

QTemporaryDir* g_ports = nullptr;

const QString kImsi1 = QStringLiteral("432110000000001");
const QString kPassword = QStringLiteral("Pw7#xq");

class SendersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        varkul::setProgramFolder(pf.dir.path());
        for (int n = 1; n <= 3; ++n) {
            sims[n] = std::make_unique<modemsim::ModemSim>();
            sims[n]->setImsi(QStringLiteral("43211000000000%1").arg(n).toStdString());
            QFile::remove(g_ports->filePath(QStringLiteral("com%1").arg(n)));
            ASSERT_TRUE(sims[n]->linkAs(g_ports->path().toStdString(), "com" + std::to_string(n)));
        }
        first.setEngineName("native");
        first.setRejectIncomingCall(0);
        centre.setAccount(QStringLiteral("varkul"), kPassword);
        bank.passwords().setAsk([](const varkul::modem::SmppAccount&, bool) {
            return std::optional<varkul::modem::PasswordAnswer>({kPassword, false});
        });
    }
    void TearDown() override
    {
        bank.disconnectAll();
        firstSession.disconnect();
        varkul::setProgramFolder(QString());
    }

    // The connection page connects the first modem (and keeps its port in "cnn.vkl").
    void connectFirst()
    {
        varkul::modem::ConnectSettings s;
        s.parameter = QStringLiteral("COM1, 115200");
        ASSERT_EQ(firstSession.connectTo(s), ModemSession::ConnectResult::Connected);
    }

    // A send of the window: the senders the builder makes from the modem list.
    SendResult windowSend(const SendRequest& r)
    {
        SenderPool pool;
        for (auto& s : varkul::sending::buildSenders(bank))
            pool.add(std::move(s));
        SendHooks h;
        h.connected = [] { return true; };
        h.stamp = [] { return varkul::sending::Stamp{"1405", "09", "25", "10:30"}; };
        h.message = [this](const QString& t) { messages << t; };
        h.question = [](const QString&) { return false; };
        SendEngine engine(*pf.store, pool, h, pf.folder());
        return engine.run(r);
    }

    CliRun cli(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARKUL_PORTS_DIR"), g_ports->path());
        env.insert(QStringLiteral("VARKUL_SMPP_PASSWORD"), kPassword);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VARKUL_CLI), args);
        return finished(p, 120000);
    }

    // Recipients by sender: "sender|state" -> count.
    std::map<QString, int> recipientsBySender() const
    {
        std::map<QString, int> got;
        for (const QString& row :
             pf.column("select sender, state from recipients", pf.store->ADOConnection2()))
            ++got[row];
        return got;
    }
    qint64 today(const QString& key) const { return pf.store->simSentToday(key).value_or(0); }

    ProgramFolder pf;
    std::map<int, std::unique_ptr<modemsim::ModemSim>> sims;
    smppsim::SmppSim centre;
    TKylixSMS first;
    ModemSession firstSession{&first};
    ModemBank bank{&first, &firstSession};
    QStringList messages;
};

// The same modem (COM1, its SIM 432110000000001) sends from the window alone,
// from the window beside two listed modems, and from the command line; an SMS
// centre sends from the window's list and from the command line. Each way its
// recipients name the same sender, and its SIM's count of the day grows by
// exactly what it sent, under the same key.
TEST_F(SendersTest, TheSameModemHasTheSameLabelKeyAndCountWhicheverWaySends)
{
    const QString account = QStringLiteral("varkul@127.0.0.1:%1").arg(centre.port());
    const QString centreParameter = centre.parameter(QStringLiteral("?window=4"));
    ASSERT_TRUE(bank.add(BankModem{QStringLiteral("COM2, 115200"), 1, 1, {}, 0, 0}));
    ASSERT_TRUE(bank.add(BankModem{QStringLiteral("COM3, 115200"), 1, 1, {}, 0, 0}));
    ASSERT_TRUE(bank.add(BankModem{centreParameter, 1, 1, {}, 0, 0}));
    pf.addGroup("g", people(9));

    struct Way {
        const char* name;
        std::function<void()> send;
        QString sender, key;  // the sender and SIM key its recipients show
        std::function<int()> sentBy;  // messages the sender got out so far
    };
    auto modem1 = [this] { return int(sims[1]->sent().size()); };
    auto submits = [this] { return int(centre.submits().size()); };
    const Way ways[] = {
        {"window, one modem",
         [&] {
             connectFirst();
             SendRequest r = request(SendMode::Number, QStringLiteral("one"));
             r.number = QStringLiteral("09120000001");
             EXPECT_EQ(windowSend(r), SendResult::Completed) << messages.join(" | ").toStdString();
         },
         "COM1", kImsi1, modem1},
        {"window, three modems",
         [&] {
             ASSERT_EQ(bank.connectModem(0), true);
             ASSERT_EQ(bank.connectModem(1), true);
             SendRequest r = request(SendMode::Group, QStringLiteral("hi **"));
             r.groupName = QStringLiteral("g");
             EXPECT_EQ(windowSend(r), SendResult::Completed) << messages.join(" | ").toStdString();
             bank.disconnectAll();
             firstSession.disconnect();
         },
         "COM1", kImsi1, modem1},
        {"command line",
         [&] {
             const CliRun r = cli({"send", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine", "native",
                                   "--interval", "0", "--range", "9120000010", "9120000012", "cli"});
             EXPECT_EQ(r.code, 0) << r.err.toStdString();
         },
         "COM1", kImsi1, modem1},
        {"window, SMS centre",
         [&] {
             QString error;
             ASSERT_TRUE(bank.connectModem(2, &error)) << error.toStdString();
             SendRequest r = request(SendMode::Range, QStringLiteral("centre"));
             r.rangeStart = 9120000020;
             r.rangeEnd = 9120000023;
             EXPECT_EQ(windowSend(r), SendResult::Completed) << messages.join(" | ").toStdString();
             bank.disconnectAll();
         },
         account, account, submits},
        {"command line, SMS centre",
         [&] {
             const CliRun r = cli({"send", "--folder", pf.dir.path(), "--port", centreParameter, "--number",
                                   "09120000030", "cli centre"});
             EXPECT_EQ(r.code, 0) << r.err.toStdString();
         },
         account, account, submits},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const int before = way.sentBy();
        const auto rowsBefore = recipientsBySender();
        const qint64 countBefore = today(way.key);
        way.send();
        const int sent = way.sentBy() - before;
        EXPECT_GE(sent, 1);
        pf.store->close();  // what the command line wrote, read afresh
        ASSERT_TRUE(pf.store->open());
        pf.store->ADOQuery1()->refresh();
        auto rows = recipientsBySender();
        const QString sentRow = way.sender + QStringLiteral("|sent");
        EXPECT_EQ(rows[sentRow] - (rowsBefore.count(sentRow) ? rowsBefore.at(sentRow) : 0), sent);
        EXPECT_EQ(today(way.key) - countBefore, sent);
    }
    // Every recipient names a modem or the centre by label, never a parameter.
    for (const auto& [row, n] : recipientsBySender())
        EXPECT_TRUE(QStringList({"COM1|sent", "COM2|sent", "COM3|sent", account + "|sent"}).contains(row))
            << row.toStdString();
    // The listed modems counted under their own SIMs.
    EXPECT_EQ(today(QStringLiteral("432110000000002")), qint64(sims[2]->sent().size()));
    EXPECT_EQ(today(QStringLiteral("432110000000003")), qint64(sims[3]->sent().size()));
}

// The first modem's own daily limit, kept in the modem list, stops a window
// send of the first modem alone as it stops one of several; `modem send` and
// `send` on its port count against the same limit.
TEST_F(SendersTest, TheFirstModemsLimitStopsAWindowSendAndTheCommandLineCountsAgainstIt)
{
    ASSERT_TRUE(bank.setFirstPacing(BankModem{QString(), 1, 1, {}, 0, 3}));
    const QList<Person> members = people(5);
    pf.addGroup("g", members);
    connectFirst();
    SendRequest r = request(SendMode::Group, QStringLiteral("hi **"));
    r.groupName = QStringLiteral("g");
    EXPECT_EQ(windowSend(r), SendResult::Stopped);
    EXPECT_TRUE(messages.contains(msg::kAllResting)) << messages.join(" | ").toStdString();
    EXPECT_EQ(sims[1]->sent().size(), 3u);
    EXPECT_EQ(pf.unsentNumbers(), (QStringList{members[3].num, members[4].num}));
    EXPECT_EQ(today(kImsi1), 3);
    firstSession.disconnect();

    // A higher limit (in the list file, as the modems page writes it) leaves room for two more.
    ASSERT_TRUE(bank.setFirstPacing(BankModem{QString(), 1, 1, {}, 0, 5}));
    CliRun run = cli({"modem", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine", "native", "send",
                      "09121000001,09121000002,09121000003", "hello"});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, "09121000001\tsent\n09121000002\tsent\n09121000003\tfailed\n");
    EXPECT_TRUE(run.err.contains(msg::kAllResting)) << run.err.toStdString();
    EXPECT_EQ(sims[1]->sent().size(), 5u);
    pf.store->close();
    ASSERT_TRUE(pf.store->open());
    EXPECT_EQ(today(kImsi1), 5);
    // The one-number sends are logged as the window logs them.
    EXPECT_EQ(pf.column("select num, pos from send where num like '0912100%'", pf.store->ADOConnection2()),
              (QStringList{"09121000001|ارسال", "09121000002|ارسال", "09121000003|عدم ارسال"}));

    run = cli({"send", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine", "native", "--number",
               "09121000004", "more"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(msg::kAllResting)) << run.err.toStdString();
    EXPECT_EQ(sims[1]->sent().size(), 5u);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
