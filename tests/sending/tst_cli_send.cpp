// varkul-cli send as a process against the simulated modem, on a program
// folder of real SQLite files: output, exit status, log row, unsent numbers,
// the lock, SIGTERM, and kill -9 in the middle of a group send.
#include "CliRun.h"
#include "SendFixture.h"
#include "SmallDisk.h"
#include "SmppSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <unistd.h>

#include <QMap>
#include <QSqlQuery>

using namespace sendtest;

namespace {

QTemporaryDir* g_ports = nullptr;
const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

class CliSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.linkAs(g_ports->path().toStdString(), "com1"));
        // The CLI works on the files; the fixture's own connections stay closed meanwhile.
        pf.store->close();
    }

    QStringList base() const
    {
        return {"send", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine", "native",
                "--retries", "0", "--interval", "0", "--timeout", "5"};
    }
    void start(QProcess& p, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VARKUL_PORTS_DIR", g_ports->path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VARKUL_CLI), base() + args);
        ASSERT_TRUE(p.waitForStarted());
    }
    CliRun cli(const QStringList& args)
    {
        QProcess p;
        start(p, args);
        return finished(p, 60000);
    }
    // Waits until the process printed `lines` recipient lines; returns what it printed.
    QString waitForLines(QProcess& p, int lines)
    {
        QString out;
        while (out.count('\n') < lines && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        return out;
    }
    // varkul-cli with exactly these arguments (an SMS centre needs no modem ports).
    static CliRun run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(VARKUL_CLI), args);
        return finished(p, 60000);
    }
    void addGroup(const QString& name, const QList<Person>& members)
    {
        pf.store->open();
        pf.addGroup(name, members);
        pf.store->close();
    }
    QStringList log()
    {
        pf.store->open();
        const QStringList rows = pf.logRows();
        pf.store->close();
        return rows;
    }
    QStringList unsentNumbers()
    {
        pf.store->open();
        const QStringList nums = pf.unsentNumbers();
        pf.store->close();
        return nums;
    }
    QStringList sentNumbers() const
    {
        QStringList out;
        for (const auto& m : sim.sent())
            out << m.number;
        return out;
    }

    modemsim::ModemSim sim;
    ProgramFolder pf;
};

bool waitUntilUnbound(const smppsim::SmppSim& centre)
{
    return smppsim::waitUntil([&] { return centre.openConnections() == 0; }, 5000);
}

}  // namespace

TEST_F(CliSend, BadInputIsAUsageErrorAndTouchesNothing)
{
    addGroup("g", people(2));
    const QString empty = pf.file("empty.txt");
    varkul::TextFile::write(empty, "  \r\n");
    const QStringList cases[] = {
        {},
        {"hello"},
        {"--group"},
        {"--group", "", "t"},
        {"--group", "nope", "t"},
        {"--number", "0912", "--all", "t"},
        {"--number", "09x2", "t"},
        {"--group", "g", "--birthday", "13/01", "t"},
        {"--group", "g", "--birthday", "3/8", "t"},
        {"--group", "g", "--contract", "07/31", "t"},
        {"--group", "g", "--birthday", "01/01", "--contract", "01/01", "t"},
        {"--number", "0912", "--birthday", "01/01", "t"},
        {"--all", "--tolerance", "21", "t"},
        {"--all", "--tolerance", "3", "--no-error-control", "t"},
        {"--number", "0912", "--text-file", empty},
        {"--number", "0912", "--text-file", pf.file("missing.txt")},
        {"--number", "0912", "--text-file", pf.file("empty.txt"), "t"},
        {"--range", "1a", "5", "t"},
        {"--range", "5", "t"},
        {"--range", "5", "4", "t"},
        {"--range", "0", "9999999999", "t"},
        {"--number", "0912", QString(100000, QLatin1Char('x'))},
        {"--number", "0912", "--validity", "9", "t"},
    };
    for (const QStringList& args : cases) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').left(80).toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("usage: varkul-cli send")) << args.join(' ').left(80).toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(sim.sent().empty());
    EXPECT_TRUE(log().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("ls.txt")));
}

TEST_F(CliSend, GroupSendPrintsEachRecipientAndLogsLikeTheWindow)
{
    addGroup("دوستان", {{"علی", {}, "09121111111", "03/08"}, {"سارا", "کریمی", "09122222222", "03/08"},
                        {"x", {}, "09123333333", "04/01"}});
    const QString textFile = pf.file("greeting.txt");
    QFile f(textFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("d3e1c7e320") + "**");  // Windows-1256 "سلام **"
    f.close();
    CliRun r = cli({"--group", "دوستان", "--birthday", "03/08", "--text-file", textFile});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "09121111111\tsent\n09122222222\tsent\n");
    ASSERT_EQ(sim.sent().size(), 2u);
    EXPECT_EQ(sim.sent()[1].text, "سلام سارا کریمی");
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("گروه دوستان|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith("|ارسال|سلام **")) << rows[0].toStdString();
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));

    // A number (also as a Persian keyboard writes it, with blanks and a dash) and a range.
    r = cli({"--number", "09125555555", "one"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "09125555555\tsent\n");
    r = cli({"--number", "+۹۸ ۹۱۲ ٥٥٥-٥٥٥٦", "one"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "+989125555556\tsent\n");
    EXPECT_EQ(sentNumbers().last(), "+989125555556");
    r = cli({"--range", "0100", "101", "two"});
    EXPECT_EQ(r.out, "0100\tsent\n0101\tsent\n");
    EXPECT_EQ(log().size(), 4);
}

TEST_F(CliSend, FailuresStopTheSendListTheMembersAndExitOne)
{
    addGroup("g", people(3));
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, -1, true));
    CliRun r = cli({"--group", "g", "hi"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.count("\tfailed\n"), 3);
    EXPECT_TRUE(r.err.contains("به دلیل بروز مشکل ادامه ارسال امکان پذیر نمی باشد")) << r.err.toStdString();
    EXPECT_TRUE(log().value(0).contains("|عدم ارسال|"));
    EXPECT_EQ(unsentNumbers().size(), 3);
    EXPECT_TRUE(QFile::exists(pf.file("pos.dat")));
    EXPECT_EQ(pf.text("lsn.dat"), "hi");

    // The resend of the unsent-numbers group reaches them and clears the list.
    sim.clearFaults();
    sim.clearSent();
    r = cli({"--group", kUnsentName, "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sentNumbers(), QStringList({"09120000001", "09120000002", "09120000003"}));
    EXPECT_TRUE(unsentNumbers().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
}

TEST_F(CliSend, WithoutOptionsItMakesTheWindowsAttempts)
{
    // The window's start values: a failed message is sent a second time, 1 s
    // after the first, and the modem tries each of the two sends twice (retries 1).
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, -1, true));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), {"send", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine",
                                         "native", "--number", "09121234567", "t"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    int cmgs = 0;
    for (const std::string& cmd : sim.commands())
        cmgs += cmd.rfind("AT+CMGS", 0) == 0 ? 1 : 0;
    EXPECT_EQ(cmgs, 4);
}

TEST_F(CliSend, ModemThatCannotBeUsedExitsOne)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), {"send", "--folder", pf.dir.path(), "--port", "COM9, 115200", "--number",
                                         "0912", "t"});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("لطفا ابتدا سخت افزار ارسال"));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(CliSend, TheWindowsLockIsRespected)
{
    QLockFile lock(pf.file("varkul.lock"));
    ASSERT_TRUE(lock.tryLock(0));
    const CliRun r = cli({"--number", "0912", "t"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("in use")) << r.err.toStdString();
    EXPECT_TRUE(sim.sent().empty());
}

TEST_F(CliSend, SigtermCancelsAndListsTheRestOfTheGroup)
{
    addGroup("g", people(8));
    sim.delayCommand("AT+CMGS", 250);
    QProcess p;
    start(p, {"--group", "g", "t"});
    waitForLines(p, 2);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_TRUE(log().value(0).contains("|انصراف|"));
    const QStringList sent = sentNumbers();
    const QStringList unsent = unsentNumbers();
    EXPECT_GE(sent.size(), 2);
    EXPECT_EQ(sent.size() + unsent.size(), 8) << sent.join(',').toStdString() << " / " << unsent.join(',').toStdString();
    for (const QString& n : unsent)
        EXPECT_FALSE(sent.contains(n)) << n.toStdString();
}

// kill -9 at chosen moments of a send and of a resend; then the next start
// replays the journal and the resend runs to its end. Every member gets the
// whole text at least once, and only the member whose attempt was under way at
// the kill may get it (or a part of it) twice.
TEST_F(CliSend, KillNineAtAnyMomentNobodyIsMissedAndOnlyTheMemberInFlightMayGetItTwice)
{
    const int kMembers = 6;
    const QString shortText = QStringLiteral("hello **");
    const QString longText = QStringLiteral("long ") + QString(200, QLatin1Char('x')) + QStringLiteral(" **");
    auto cmgsCount = [this] {
        int n = 0;
        for (const std::string& cmd : sim.commands())
            n += cmd.rfind("AT+CMGS", 0) == 0 ? 1 : 0;
        return n;
    };
    struct Case {
        const char* name;
        bool resend;        // the kill comes during a resend of a list of everyone
        bool longMessage;   // two parts per member
        modemsim::Fault slow;
        std::function<bool()> moment;
    };
    const Case cases[] = {
        // The third member's AT+CMGS is written, the prompt not yet there.
        {"after AT+CMGS", false, false, modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500),
         [&] { return cmgsCount() >= 3; }},
        // The third member's PDU is with the modem, its answer not yet back.
        {"PDU given, no answer yet", false, false,
         modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500, -1, true), [&] { return cmgsCount() >= 3; }},
        // The third member got part 1 of 2; part 2 waits for its prompt.
        {"between the parts of a long text", false, true,
         modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500), [&] { return sim.sent().size() >= 5; }},
        // The third member's answer came back.
        {"after the answer", false, false, modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 300),
         [&] { return sim.sent().size() >= 3; }},
        {"during a resend, after AT+CMGS", true, false,
         modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500), [&] { return cmgsCount() >= 3; }},
        {"during a resend, after the answer", true, false,
         modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 300), [&] { return sim.sent().size() >= 3; }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder for all cases: each ends with an empty list; a group of its own.
        const QString group = QStringLiteral("g%1").arg(++round);
        addGroup(group, people(kMembers));
        const QString text = c.longMessage ? longText : shortText;
        const int parts = c.longMessage ? 2 : 1;
        sim.clearFaults();
        sim.clearSent();
        if (c.resend) {
            // A send that reached nobody lists everyone.
            sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, -1, true));
            ASSERT_EQ(cli({"--group", group, text}).code, 1);
            ASSERT_EQ(unsentNumbers().size(), kMembers);
            sim.clearFaults();
        }
        sim.clearCommands();
        sim.addFault(c.slow);
        QProcess p;
        start(p, {"--group", c.resend ? kUnsentName : group, text});
        ASSERT_TRUE(sim.waitFor(c.moment, 30000));
        p.kill();  // SIGKILL
        p.waitForFinished(10000);
        sim.clearFaults();
        EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));

        // The next start replays the journal; the resend of the list runs to its end.
        const CliRun r = cli({"--group", kUnsentName, text});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(unsentNumbers().isEmpty());
        EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
        const QStringList rows = log();
        ASSERT_GE(rows.size(), 2);
        EXPECT_TRUE(rows[rows.size() - 2].contains("|عدم ارسال|")) << rows[rows.size() - 2].toStdString();

        std::map<QString, int> got;  // parts per number
        for (const auto& m : sim.sent())
            ++got[m.number];
        int twice = 0;
        for (const Person& m : people(kMembers)) {
            EXPECT_GE(got[m.num], parts) << m.num.toStdString() << " missed";
            EXPECT_LE(got[m.num], 2 * parts) << m.num.toStdString();
            twice += got[m.num] > parts ? 1 : 0;
        }
        EXPECT_LE(twice, 1);
    }
}

// Further simulated modems as COM2, COM3, ... beside the fixture's COM1.
struct MoreModems {
    explicit MoreModems(int n)
    {
        for (int i = 0; i < n; ++i) {
            const std::string name = "com" + std::to_string(i + 2);
            QFile::remove(g_ports->filePath(QString::fromStdString(name)));
            sims.push_back(std::make_unique<modemsim::ModemSim>());
            sims.back()->setImsi("43235000000000" + std::to_string(i + 2));
            EXPECT_TRUE(sims.back()->linkAs(g_ports->path().toStdString(), name));
        }
    }
    QStringList ports() const
    {
        QStringList args;
        for (size_t i = 0; i < sims.size(); ++i)
            args << "--port" << QStringLiteral("COM%1, 115200").arg(i + 2);
        return args;
    }
    std::vector<std::unique_ptr<modemsim::ModemSim>> sims;
};

TEST_F(CliSend, SeveralPortsSendSideBySideSummarisePerModemAndKeepTheDailyLimit)
{
    MoreModems more(3);
    const QList<Person> members = people(12);
    addGroup("g", members);
    sim.setLatencyMs(10);
    for (auto& s : more.sims)
        s->setLatencyMs(10);
    CliRun r = cli(more.ports() + QStringList{"--group", "g", "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count("\tsent\n"), 12);
    std::map<QString, int> got;
    for (const auto& m : sim.sent())
        ++got[m.number];
    for (auto& s : more.sims)
        for (const auto& m : s->sent())
            ++got[m.number];
    for (const Person& p : members)
        EXPECT_EQ(got[p.num], 1) << p.num.toStdString();
    // One summary line per modem, in the order of the ports.
    const QStringList summary = r.err.split('\n').filter("varkul-cli send: modem COM");
    ASSERT_EQ(summary.size(), 4) << r.err.toStdString();
    EXPECT_TRUE(summary[0].startsWith(QStringLiteral("varkul-cli send: modem COM1: %1 sent, 0 failed")
                                          .arg(sim.sent().size())))
        << summary[0].toStdString();
    EXPECT_TRUE(summary[3].startsWith(QStringLiteral("varkul-cli send: modem COM4: %1 sent, 0 failed")
                                          .arg(more.sims[2]->sent().size())))
        << summary[3].toStdString();
    EXPECT_EQ(log().value(0).section('|', 3, 3), "ارسال");

    // The day's counts are kept: a limit just above the busiest SIM's count lets
    // each SIM send up to it, then the send stops and lists whom it did not reach.
    size_t most = sim.sent().size();
    size_t before = sim.sent().size();
    for (auto& s : more.sims) {
        most = std::max(most, s->sent().size());
        before += s->sent().size();
    }
    ASSERT_EQ(before, 12u);
    addGroup("h", people(12, "0935"));
    sim.clearSent();
    for (auto& s : more.sims)
        s->clearSent();
    r = cli(more.ports() + QStringList{"--daily-limit", QString::number(most + 1), "--group", "h", "hi"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("سقف ارسال روزانه همه سیم کارت ها پر شده است")) << r.err.toStdString();
    const int allowed = int(4 * (most + 1) - 12);
    EXPECT_EQ(r.out.count("\tsent\n"), allowed);
    EXPECT_EQ(unsentNumbers().size(), 12 - allowed);

    // modem info of each modem.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), QStringList{"modem", "--engine", "native", "--port", "COM1, 115200"}
                                            + more.ports().mid(0, 2) + QStringList{"info"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression("^port: ")),
              (QStringList{"port: COM1, 115200", "port: COM2, 115200"}));
    EXPECT_TRUE(lines.contains("imsi: 432350000000002")) << lines.join(" | ").toStdString();
}

// kill -9 of a send through four modems, then the resend: every member gets
// the text, and only members whose attempts were under way at the kill (one
// per modem at most) may get it twice.
TEST_F(CliSend, KillNineOfAFourModemSendThenTheResendReachesExactlyTheRest)
{
    MoreModems more(3);
    const int kMembers = 20;
    addGroup("k", people(kMembers));
    std::vector<modemsim::ModemSim*> all{&sim};
    for (auto& s : more.sims)
        all.push_back(s.get());
    auto total = [&] {
        size_t n = 0;
        for (auto* s : all)
            n += s->sent().size();
        return n;
    };
    for (auto* s : all)
        s->addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 300, -1, true));
    QProcess p;
    start(p, more.ports() + QStringList{"--group", "k", "hi **"});
    ASSERT_TRUE(sim.waitFor([&] { return total() >= 6; }, 30000));
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));
    const size_t beforeKill = total();
    EXPECT_LT(beforeKill, size_t(kMembers));
    for (auto* s : all)
        s->clearFaults();

    const CliRun r = cli(more.ports() + QStringList{"--group", kUnsentName, "hi **"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(unsentNumbers().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].contains("|عدم ارسال|")) << rows[0].toStdString();
    std::map<QString, int> got;
    for (auto* s : all)
        for (const auto& m : s->sent())
            ++got[m.number];
    int twice = 0;
    for (const Person& m : people(kMembers)) {
        EXPECT_GE(got[m.num], 1) << m.num.toStdString() << " missed";
        EXPECT_LE(got[m.num], 2) << m.num.toStdString();
        twice += got[m.num] > 1 ? 1 : 0;
    }
    EXPECT_LE(twice, 4);
}

// The ends of attempts are in the journal before the send waits: one modem
// has sent three members and waits with the fourth on a modem that does not
// answer. kill -9 then, and the resend reaches only that fourth member again.
TEST_F(CliSend, EndsOfAttemptsAreInTheJournalBeforeTheSendWaits)
{
    MoreModems more(1);
    addGroup("w", people(4));
    more.sims[0]->addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 4000, -1, true));
    QProcess p;
    start(p, more.ports() + QStringList{"--group", "w", "hi"});
    ASSERT_TRUE(sim.waitFor([&] { return sim.sent().size() >= 3; }, 30000));
    auto ended = [&] {
        QFile f(pf.file("send.jnl"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(QRegularExpression("^s ", QRegularExpression::MultilineOption)) : -1;
    };
    EXPECT_TRUE(sim.waitFor([&] { return ended() == 3; }, 3000)) << ended();
    EXPECT_EQ(p.state(), QProcess::Running) << "the send ended before the kill";
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    more.sims[0]->clearFaults();

    sim.clearSent();
    more.sims[0]->clearSent();
    const CliRun r = cli(more.ports() + QStringList{"--group", kUnsentName, "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sim.sent().size() + more.sims[0]->sent().size(), 1u) << r.out.toStdString();
}

// kill -9 of a send through an SMS centre with a window of eight, then the
// resend: every member gets the text, and only members whose messages were
// under way at the kill may get it twice: a centre is handed twice its
// window, so at most sixteen.
TEST_F(CliSend, KillNineOfACentresSendThenTheResendReachesExactlyTheRest)
{
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    centre.setLatencyMs(300);
    const QString passwordFile = pf.file("smpp.pw");
    varkul::TextFile::write(passwordFile, "Pw7#xq\n");
    const int kMembers = 40;
    addGroup("k", people(kMembers));
    const QStringList connection{"--folder", pf.dir.path(), "--port", centre.parameter("?window=8"),
                                 "--password-file", passwordFile, "--retries", "0", "--timeout", "5"};
    QProcess p;
    p.start(QStringLiteral(VARKUL_CLI), QStringList{"send"} + connection + QStringList{"--group", "k", "hi **"});
    ASSERT_TRUE(smppsim::waitUntil([&] { return centre.submitCount() >= 12; }, 30000));
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));
    EXPECT_LT(centre.submitCount(), kMembers);

    const CliRun r = run(QStringList{"send"} + connection + QStringList{"--group", kUnsentName, "hi **"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(unsentNumbers().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].contains("|عدم ارسال|")) << rows[0].toStdString();
    std::map<QString, int> got;
    for (const smppsim::Submit& s : centre.submits())
        ++got[s.destination];
    int twice = 0;
    for (const Person& m : people(kMembers)) {
        EXPECT_GE(got[m.num], 1) << m.num.toStdString() << " missed";
        EXPECT_LE(got[m.num], 2) << m.num.toStdString();
        twice += got[m.num] > 1 ? 1 : 0;
    }
    EXPECT_LE(twice, 16);
}

// A modem slower than the timeout: its late answers count, nothing goes out twice.
TEST_F(CliSend, AModemSlowerThanTheTimeoutSendsEachMessageOnce)
{
    addGroup("g", people(3));
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500, -1, true));
    QStringList args = base();
    args[args.indexOf("--timeout") + 1] = "1";
    args[args.indexOf("--retries") + 1] = "1";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), args + QStringList{"--group", "g", "t"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              "09120000001\tsent\n09120000002\tsent\n09120000003\tsent\n");
    EXPECT_EQ(sentNumbers(), QStringList({"09120000001", "09120000002", "09120000003"}));

    // One that never answers: "unknown", listed apart, the send stops.
    sim.clearFaults();
    sim.clearSent();
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::NoAnswer, 0, 1, true));
    QProcess q;
    q.setProcessEnvironment(env);
    q.start(QStringLiteral(VARKUL_CLI), args + QStringList{"--group", "g", "t"});
    ASSERT_TRUE(q.waitForFinished(60000));
    EXPECT_EQ(q.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(q.readAllStandardOutput()), "09120000001\tunknown\n");
    EXPECT_TRUE(pf.text("unknown.txt").contains("09120000001"));
    EXPECT_EQ(unsentNumbers(), QStringList({"09120000002", "09120000003"}));

    // With a second modem the send goes on without the one that never answered and
    // runs to its end ("ارسال"), but an unknown recipient may lack the message: exit 1.
    MoreModems more(1);
    sim.clearFaults();
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::NoAnswer, 0, 1, true));
    addGroup("h", people(4));
    QProcess two;
    two.setProcessEnvironment(env);
    two.start(QStringLiteral(VARKUL_CLI), args + more.ports() + QStringList{"--group", "h", "t"});
    ASSERT_TRUE(two.waitForFinished(60000));
    const QString out = QString::fromUtf8(two.readAllStandardOutput());
    EXPECT_EQ(two.exitCode(), 1) << two.readAllStandardError().toStdString();
    EXPECT_EQ(out.count("\tunknown\n"), 1) << out.toStdString();
    EXPECT_EQ(out.count("\tsent\n"), 3) << out.toStdString();
    EXPECT_EQ(log().last().section('|', 3, 3), "ارسال");
}


// The program folder on a full disk: a send that cannot start says why and
// sends nothing; one whose log row cannot be stored exits 1, and the next start
// logs it as the journal shows it.
TEST_F(CliSend, OnAFullDiskNothingIsLostAndTheExitSaysSo)
{
    SmallDisk disk(2048 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    // The program folder moves onto the small disk.
    QStringList log;
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), disk.path(), &log, &error));
    QStringList args = base();
    args[args.indexOf("--folder") + 1] = disk.path();
    {
        varkul::Store store(disk.path() + "/");
        ASSERT_TRUE(store.open());
        store.ensureUnsentTable();
        varkul::Group g;
        ASSERT_EQ(store.createGroup("g", &g), varkul::Store::CreateGroupResult::Created);
        int id = 1;
        for (const Person& m : people(50))
            ASSERT_TRUE(store.appendMember(g.gcode, varkul::Member{id++, m.name, m.family, m.num, {}, {}}));
        store.close();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    auto run = [&](QProcess& p, const QStringList& more) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VARKUL_CLI), args + more);
        ASSERT_TRUE(p.waitForStarted());
    };
    auto rows = [&] {
        varkul::Store store(disk.path() + "/");
        EXPECT_TRUE(store.open());
        QSqlQuery q(store.ADOConnection2());
        QStringList out;
        q.exec("select num, pos from send");
        while (q.next())
            out << q.value(0).toString() + '|' + q.value(1).toString();
        store.close();
        return out;
    };

    // Full before the start.
    disk.fill();
    {
        QProcess p;
        run(p, {"--group", "g", "t"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains("دیسک پوشه برنامه پر است")) << err.toStdString();
        EXPECT_FALSE(err.contains("Unknown error")) << err.toStdString();
        EXPECT_TRUE(sim.sent().empty());
        EXPECT_FALSE(QFile::exists(disk.path() + "/send.jnl"));
    }
    disk.release();

    // Full in the middle: all 50 get the message, the log row cannot be stored.
    {
        sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 20, -1, true));
        QProcess p;
        run(p, {"--group", "g", "t"});
        ASSERT_TRUE(sim.waitFor([&] { return sim.sent().size() >= 2; }, 30000));
        disk.fill();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_EQ(sim.sent().size(), 50u);
        EXPECT_TRUE(err.contains("دیسک پوشه برنامه پر است")) << err.toStdString();
        EXPECT_TRUE(QFile::exists(disk.path() + "/send.jnl"));
    }
    disk.release();
    sim.clearFaults();
    EXPECT_TRUE(rows().isEmpty());
    // The next start logs it as it ended.
    {
        QProcess p;
        run(p, {"--number", "09129999999", "x"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    EXPECT_EQ(rows(), QStringList({"گروه g|ارسال", "09129999999|ارسال"}));
}

TEST_F(CliSend, GroupSendThroughAnSmsCentreOverSmpp)
{
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    const QString passwordFile = pf.file("smpp.pw");
    varkul::TextFile::write(passwordFile, "Pw7#xq\n");
    addGroup("g", people(3));
    const QStringList connection{"--port", centre.parameter("?window=5"), "--password-file", passwordFile,
                                 "--retries", "0", "--interval", "0", "--timeout", "5"};
    CliRun r = run(QStringList{"send", "--folder", pf.dir.path()} + connection + QStringList{"--group", "g", "hi **"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count("\tsent\n"), 3) << r.out.toStdString();
    const QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), 3);
    QStringList numbers;
    for (const smppsim::Submit& s : submits)
        numbers << s.destination;
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), 3);  // each member once
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("گروه g|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith("|ارسال|hi **")) << rows[0].toStdString();
    EXPECT_FALSE(r.err.contains("Pw7#xq"));

    r = run(QStringList{"modem"} + connection + QStringList{"info"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("SMPP")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("varkul")) << r.out.toStdString();
    EXPECT_TRUE(r.out.split(u'\n').contains("battery: ")) << r.out.toStdString();  // an SMS centre has none
    EXPECT_EQ(centre.binds().size(), 2);
    EXPECT_TRUE(waitUntilUnbound(centre));

    // A password the centre refuses: the send cannot start and says so, without the password.
    varkul::TextFile::write(passwordFile, "nope12\n");
    r = run(QStringList{"send", "--folder", pf.dir.path()} + connection + QStringList{"--number", "0912", "x"});
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.contains("nope12")) << r.err.toStdString();
    EXPECT_EQ(centre.submits().size(), 3);
}

TEST_F(CliSend, ACentresWindowSendsManyAtOnceAndItsReceiptsFindTheirRecipients)
{
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    centre.setLatencyMs(1000);
    const QString refused = QStringLiteral("09120000021");
    centre.setStatusFor(refused, 0x0B);  // ESME_RINVDSTADR
    const QString passwordFile = pf.file("smpp.pw");
    varkul::TextFile::write(passwordFile, "Pw7#xq\n");
    addGroup("g", people(21));
    const QStringList connection{"--port", centre.parameter("?window=10"), "--password-file", passwordFile};
    CliRun r = run(QStringList{"send", "--folder", pf.dir.path(), "--report", "--retries", "0", "--interval", "5",
                               "--timeout", "5"}
                   + connection + QStringList{"--group", "g", "hi"});
    EXPECT_EQ(r.out.count("\tsent\n"), 20) << r.out.toStdString() << r.err.toStdString();
    QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), 22);  // the refused one is sent a second time
    // Ten went out before the first answer came (the interval setting is a modem's pace, not a centre's).
    EXPECT_LT(submits[9].at - submits[0].at, 1000);
    submits.erase(std::remove_if(submits.begin(), submits.end(),
                                 [](const smppsim::Submit& s) { return s.status != 0; }),
                  submits.end());
    ASSERT_EQ(submits.size(), 20);
    QStringList numbers, given;
    for (const smppsim::Submit& s : submits)
        numbers << s.destination, given << s.messageId;
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), 20);
    // Each part is kept under the centre's message id; the refusal's reason is
    // the operator's language, with the centre's status.
    pf.store->open();
    QStringList ids = pf.column("select ref from recipient_parts", pf.store->ADOConnection2());
    const QStringList reasons =
        pf.column("select num, reason from recipients where state = 'failed'", pf.store->ADOConnection2());
    pf.store->close();
    ids.sort();
    given.sort();
    EXPECT_EQ(ids, given);
    EXPECT_EQ(reasons, QStringList{refused + "|پیام پذیرفته نشد : ESME_RINVDSTADR (0xb)"});

    // The receipts come while varkul-cli receive holds the line; each finds its
    // recipient by the centre's message id. A long message's two parts come
    // too, and are stored as one.
    QProcess receive;
    receive.start(QStringLiteral(VARKUL_CLI),
                  QStringList{"receive", "--folder", pf.dir.path(), "--for", "4", "--window", "500"} + connection);
    ASSERT_TRUE(smppsim::waitUntil([&] { return centre.binds().size() == 2 && centre.openConnections() == 1; }, 10000));
    for (int i = 0; i < 15; ++i)
        centre.sendReceipt(submits[i].messageId, submits[i].destination,
                           i < 10 ? QStringLiteral("DELIVRD") : QStringLiteral("UNDELIV"), i % 2 == 0);
    for (int part = 2; part >= 1; --part) {
        smppsim::Incoming in;
        in.from = QStringLiteral("989124444444");
        in.shortMessage = part == 1 ? "salam " : "donya";
        in.sarRef = 7;
        in.sarTotal = 2;
        in.sarSeq = part;
        centre.sendMessage(in);
    }
    ASSERT_TRUE(receive.waitForFinished(20000));
    EXPECT_EQ(receive.exitCode(), 0) << receive.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(receive.readAllStandardOutput()), "989124444444\tsalam donya\n");

    r = run({"report", "--folder", pf.dir.path()});
    EXPECT_EQ(r.code, 1);  // not every one was delivered
    QMap<QString, QString> state;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        state[line.section('\t', 0, 0)] = line.section('\t', 1, 1);
    ASSERT_EQ(state.size(), 21) << r.out.toStdString();
    EXPECT_EQ(state.value(refused), "failed");
    for (int i = 0; i < 20; ++i) {
        const QString expected = i < 10 ? "delivered" : i < 15 ? "undelivered" : "sent";
        EXPECT_EQ(state.value(submits[i].destination), expected) << i << " " << submits[i].destination.toStdString();
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    return RUN_ALL_TESTS();
}
