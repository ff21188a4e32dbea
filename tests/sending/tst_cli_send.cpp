// varkul-cli send as a process against the simulated modem, on a program
// folder of real SQLite files: output, exit status, log row, unsent numbers,
// the lock, SIGTERM, and kill -9 in the middle of a group send.
#include "SendFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>

#include <csignal>

using namespace sendtest;

namespace {

QTemporaryDir* g_ports = nullptr;
const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

struct CliRun {
    int code = -1;
    QString out, err;
};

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
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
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
        QStringList nums;
        for (const QString& row : pf.unsentRows())
            nums << row.section('|', 2, 2);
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

    // A number and a range.
    r = cli({"--number", "09125555555", "one"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "09125555555\tsent\n");
    r = cli({"--range", "0100", "101", "two"});
    EXPECT_EQ(r.out, "0100\tsent\n0101\tsent\n");
    EXPECT_EQ(log().size(), 3);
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
    // The window's start values: one retry of a failed message, 1 s before each attempt.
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
    EXPECT_EQ(cmgs, 2);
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

TEST_F(CliSend, KillNineMidSendLosesNothingAndNobodyGetsItTwice)
{
    addGroup("g", people(10));
    sim.delayCommand("AT+CMGS", 300);
    QProcess p;
    start(p, {"--group", "g", "hello **"});
    waitForLines(p, 3);
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));
    sim.clearFaults();
    const QStringList first = sentNumbers();

    // The next start (here a send to one number) replays the journal first.
    CliRun r = cli({"--number", "09129999999", "x"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("گروه g|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains("|عدم ارسال|hello **")) << rows[0].toStdString();
    const QStringList unsent = unsentNumbers();
    for (const QString& n : unsent)
        EXPECT_FALSE(first.contains(n)) << n.toStdString();
    // Only the member whose attempt was cut off may be in neither list.
    EXPECT_GE(first.size() + unsent.size(), 9);
    EXPECT_LE(first.size() + unsent.size(), 10);
    EXPECT_EQ(pf.text("lsn.dat"), "hello **");

    // The resend reaches exactly the listed members.
    sim.clearSent();
    r = cli({"--group", kUnsentName, "hello **"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sentNumbers(), unsent);
    EXPECT_TRUE(unsentNumbers().isEmpty());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    return RUN_ALL_TESTS();
}
