// varkul-cli schedule as a process, with the clock set by the test (--now),
// against the simulated modem on a program folder of real SQLite files: runs
// at, before and after their time, a daily birthday greeting over three days,
// a run killed midway, the folder's lock, and the systemd user units.
#include "CliRun.h"
#include "SendFixture.h"
#include "SolarHijri.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <map>

using namespace sendtest;

namespace {

QTemporaryDir* g_ports = nullptr;

// Fixture for driving the CLI as a child process: each test gets its own simulator and program
// folder. The store stays closed while a child runs and is opened only briefly by log() and
// addGroup(), which close it again before the next run.
class CliSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test links its simulator under the same name in the one shared folder. The link is
        // needed before anything runs, so a failure stops the test.
        ASSERT_TRUE(sim.linkAs(g_ports->path().toStdString(), "com1"));
        pf.store->close();  // the CLI works on the files
    }
    // The send options an entry keeps: the simulated modem, no pauses.
    static QStringList modem()
    {
        // "COM1, 115200" is one argument, the port and its speed together. Retries 0 and interval
        // 0 mean each message is tried once with no pause between messages, which keeps runs short
        // and counts exact.
        return {"--port", "COM1, 115200", "--engine", "native", "--retries", "0", "--interval", "0", "--timeout", "5"};
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Each child is started with VARKUL_PORTS_DIR set to the folder that holds the simulator's
        // link.
        e.insert("VARKUL_PORTS_DIR", g_ports->path());
        return e;
    }
    void start(QProcess& p, const QStringList& args, const QProcessEnvironment& environment)
    {
        p.setProcessEnvironment(environment);
        // Every call is prefixed with "schedule --folder DIR", so callers pass only the subcommand
        // and its options.
        p.start(QStringLiteral(VARKUL_CLI), QStringList{"schedule", "--folder", pf.dir.path()} + args);
        ASSERT_TRUE(p.waitForStarted());
    }
    CliRun schedule(const QStringList& args) { return schedule(args, env()); }
    // This overload lets the install test hand in an environment with its own PATH and
    // XDG_CONFIG_HOME.
    CliRun schedule(const QStringList& args, const QProcessEnvironment& environment)
    {
        QProcess p;
        start(p, args, environment);
        // finished() collects the exit code and output, with 120000 as its limit.
        return finished(p, 120000);
    }
    // Adds an entry; its number.
    QString add(const QStringList& args)
    {
        // On success the CLI prints the new entry's number on stdout; trimmed() drops the line
        // end. On failure the failure is recorded, and whatever was printed is still returned.
        const CliRun r = schedule(QStringList{"add"} + args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
    // --now puts the clock in the test's hands, so due times can be stepped minute by minute.
    CliRun runDue(const QString& now) { return schedule({"run-due", "--now", now}); }
    // Numbers come back in the order the simulator received them, so list comparisons also check
    // order.
    QStringList sentNumbers() const
    {
        QStringList out;
        for (const auto& m : sim.sent())
            out << m.number;
        return out;
    }
    // The fields of the list line of an entry.
    QStringList listed(const QString& id, const QString& now)
    {
        // List output is one tab-separated line per entry with the number first. No match gives an
        // empty list, so value(n) then yields an empty string.
        const CliRun r = schedule({"list", "--now", now});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString& line : r.out.split('\n'))
            if (line.section('\t', 0, 0) == id)
                return line.split('\t');
        return {};
    }
    QStringList log()
    {
        pf.store->open();
        const QStringList rows = pf.logRows();
        pf.store->close();
        return rows;
    }
    void addGroup(const QString& name, const QList<Person>& members)
    {
        pf.store->open();
        pf.addGroup(name, members);
        pf.store->close();
    }

    modemsim::ModemSim sim;
    ProgramFolder pf;
};

}  // namespace

// Usage errors exit with code 2, while a well-formed command naming no existing entry exits with
// 1.
TEST_F(CliSchedule, BadEntriesAreRefusedAndNothingIsKept)
{
    addGroup("g", people(1));
    const QString now = "1405/01/10 12:00";
    const QStringList cases[] = {
        {"--number", "0912", "t"},                                   // no time
        {"--at", "1405/01/10 13:00", "--daily", "08:00", "--number", "0912", "t"},
        {"--at", "1405/07/31 08:00", "--number", "0912", "t"},      // no such day
        {"--at", "1405/01/10 11:59", "--number", "0912", "t"},      // passed
        {"--daily", "25:00", "--number", "0912", "t"},
        {"--daily", "08:00", "t"},                                    // no mode
        {"--daily", "08:00", "--number", "0912", "--birthday", "today", "t"},
        {"--daily", "08:00", "--group", "g", "--birthday", "tomorrow", "t"},
        {"--daily", "08:00", "--number", "0912"},                     // no text
        {"--daily", "08:00", "--number", "0912", "--text-file", pf.file("missing.txt")},
    };
    for (const QStringList& c : cases) {
        SCOPED_TRACE(c.join(' ').toStdString());
        const CliRun r = schedule(QStringList{"add", "--now", now} + c);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
    }
    // Once every bad add has been refused, the list is empty, so none of them left a partial entry
    // behind.
    EXPECT_EQ(schedule({"list"}).out, QString());
    for (const char* command : {"remove", "enable", "disable"}) {
        // "x" is not a number, so it is refused as usage. "7" is a number, but no entry has it, so
        // it exits with 1.
        EXPECT_EQ(schedule({command, "x"}).code, 2);
        EXPECT_EQ(schedule({command, "7"}).code, 1);
    }
    // run-due --now takes only the date-and-time form; a word such as "tomorrow" is refused.
    EXPECT_EQ(schedule({"run-due", "--now", "tomorrow"}).code, 2);
    EXPECT_EQ(schedule({"frobnicate"}).code, 2);
    EXPECT_TRUE(sim.sent().empty());
}

TEST_F(CliSchedule, AOneOffRunsOnceWhenItsTimeHasComeAndNeverBefore)
{
    // The --at time is written in Persian digits. The list line below shows it read as the same
    // moment as the Latin-digit form.
    const QString id = add(QStringList{"--now", "1405/01/10 12:00", "--at", "۱۴۰۵/۰۱/۱۰ ۱۳:۰۰", "--number", "09120000001"} +
                           modem() + QStringList{"سلام"});
    // A fresh folder numbers its first entry 1.
    ASSERT_EQ(id, "1");
    QStringList line = listed(id, "1405/01/10 12:00");
    // The six fields are number, when, what, on/off, last run ("-" before any run) and next run.
    ASSERT_EQ(line.size(), 6);
    EXPECT_EQ(line.mid(1), (QStringList{"1405/01/10 13:00", "number 09120000001 port COM1, 115200 سلام", "on", "-",
                                       "1405/01/10 13:00"}));

    // 12:59 is one minute early: the run exits 0 and sends nothing.
    EXPECT_EQ(runDue("1405/01/10 12:59").code, 0);
    EXPECT_TRUE(sim.sent().empty());
    const CliRun r = runDue("1405/01/10 13:00");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sentNumbers(), QStringList{"09120000001"});
    // Calls a minute later and two days later do not send again, because the one-off's slot has
    // already run.
    EXPECT_EQ(runDue("1405/01/10 13:01").code, 0);
    EXPECT_EQ(runDue("1405/01/12 09:00").code, 0);
    EXPECT_EQ(sentNumbers(), QStringList{"09120000001"});
    // The send is logged as the window logs it, stamped with the run's time.
    EXPECT_EQ(log(), QStringList{"09120000001|13:00|1405 / 01 / 10|ارسال|سلام"});
    line = listed(id, "1405/01/10 14:00");
    EXPECT_EQ(line.value(4), "1405/01/10 13:00 sent (1 sent, 0 failed)");
    // After its run a one-off has no next run, shown as "-".
    EXPECT_EQ(line.value(5), "-");

    // Off, its time passes; on again afterwards, it does not run late.
    const QString later = add(QStringList{"--now", "1405/01/10 14:00", "--at", "1405/01/10 15:00", "--number",
                                          "09120000002"} + modem() + QStringList{"x"});
    EXPECT_EQ(schedule({"disable", later}).code, 0);
    EXPECT_EQ(listed(later, "1405/01/10 14:00").value(3), "off");
    // The entry's 15:00 passes while it is off, so nothing runs.
    EXPECT_EQ(runDue("1405/01/10 15:00").code, 0);
    // Enabling at 15:30 restarts its count from 15:30, which lies after its 15:00 slot. The 15:31
    // run therefore never reaches it.
    EXPECT_EQ(schedule({"enable", later, "--now", "1405/01/10 15:30"}).code, 0);
    EXPECT_EQ(runDue("1405/01/10 15:31").code, 0);
    EXPECT_EQ(sentNumbers(), QStringList{"09120000001"});
    EXPECT_EQ(schedule({"remove", later}).code, 0);
    // A removed entry has no list line, so listed() returns an empty list.
    EXPECT_TRUE(listed(later, "1405/01/10 15:31").isEmpty());
}

TEST_F(CliSchedule, ADailyBirthdayGreetingOverThreeDaysReachesThatDaysMembersOnce)
{
    // Birthdays on three days in a row; one on none of them.
    QList<Person> members = people(4);
    // Birthdays are given as month/day: three consecutive days in month 01, and one a month later.
    members[0].tart = "01/11";
    members[1].tart = "01/12";
    members[2].tart = "01/13";
    members[3].tart = "02/11";
    addGroup("friends", members);
    // The entry is added at 20:00, after that day's 08:00, so its first next run is the following
    // morning (line below).
    const QString id = add(QStringList{"--now", "1405/01/10 20:00", "--daily", "08:00", "--group", "friends",
                                       "--birthday", "today"} + modem() + QStringList{"تولدت مبارک **"});
    EXPECT_EQ(listed(id, "1405/01/10 20:00").value(5), "1405/01/11 08:00");

    std::map<QString, QStringList> got;  // the day's run -> numbers reached
    for (const char* day : {"1405/01/11", "1405/01/12", "1405/01/13"}) {
        SCOPED_TRACE(day);
        // Cleared per day, so each day's numbers are counted on their own.
        sim.clearSent();
        // Four runs in a day (07:59, 08:00, 08:01, 23:59) must add up to exactly one message, sent
        // in the 08:00 run.
        EXPECT_EQ(runDue(QString(day) + " 07:59").code, 0);
        EXPECT_TRUE(sim.sent().empty());
        const CliRun r = runDue(QString(day) + " 08:00");
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(runDue(QString(day) + " 08:01").code, 0);
        EXPECT_EQ(runDue(QString(day) + " 23:59").code, 0);
        got[day] = sentNumbers();
        ASSERT_EQ(sim.sent().size(), 1u);
        // "**" is replaced by the member's fields as people() made them. got.size() is 1 on the
        // first day, so the first day's message ends in "n1 f1", and the next two days' in "n2 f2"
        // and "n3 f3".
        EXPECT_EQ(sim.sent().front().text, QString("تولدت مبارک n%1 f%1").arg(got.size()));
    }
    EXPECT_EQ(got["1405/01/11"], QStringList{members[0].num});
    EXPECT_EQ(got["1405/01/12"], QStringList{members[1].num});
    EXPECT_EQ(got["1405/01/13"], QStringList{members[2].num});
    // One log row for each of the three days' sends.
    EXPECT_EQ(log().size(), 3);

    // A day without birthdays is no failure; the machine off for days: one run,
    // with that day's birthdays.
    sim.clearSent();
    // Day 14 is nobody's birthday, yet the run still exits 0 and the list reports "nobody today".
    const CliRun none = runDue("1405/01/14 08:00");
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_TRUE(listed(id, "1405/01/14 09:00").value(4).endsWith("nobody today"));
    // Jumping ahead to 1405/02/11 skips many daily slots, but only the latest runs. That day is
    // member 3's birthday, and the 10:01 call does not repeat it.
    EXPECT_EQ(runDue("1405/02/11 10:00").code, 0);
    EXPECT_EQ(runDue("1405/02/11 10:01").code, 0);
    EXPECT_EQ(sentNumbers(), QStringList{members[3].num});
    // 3 earlier rows, plus one for day 14, plus one for member 3, gives 5.
    EXPECT_EQ(log().size(), 5);  // the day without birthdays is logged as the window logs it
}

// varkul-cli send takes the same filter: the members whose birthday is today.
TEST_F(CliSchedule, SendWithTheBirthdayOfTodayReachesTodaysMembers)
{
    // send has no --now, so this test uses the real date and builds the birthdays from it.
    const varkul::SolarDate today = varkul::tarikh(QDate::currentDate());
    const varkul::SolarDate tomorrow = varkul::tarikh(QDate::currentDate().addDays(1));
    QList<Person> members = people(2);
    // Joined from e2() and e1() with a slash, matching the shape of the fixed birthdays in the
    // test above.
    members[0].tart = today.e2() + "/" + today.e1();
    members[1].tart = tomorrow.e2() + "/" + tomorrow.e1();
    addGroup("g", members);
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(QStringLiteral(VARKUL_CLI), QStringList{"send", "--folder", pf.dir.path(), "--group", "g", "--birthday",
                                                    "today"} + modem() + QStringList{"hi **"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Run across midnight, the day may have turned: then it is the second member's.
    if (varkul::tarikh(QDate::currentDate()).day != today.day)
        GTEST_SKIP() << "the day changed during the send";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(sentNumbers(), QStringList{members[0].num});
}

TEST_F(CliSchedule, ARunKilledMidwayIsFinishedFromTheJournalAndNeverStartedAgain)
{
    const int kMembers = 6;
    addGroup("g", people(kMembers));
    add(QStringList{"--now", "1405/01/10 07:00", "--daily", "08:00", "--group", "g"} + modem() + QStringList{"hello **"});
    // Slows the modem's answer to AT+CMGS, so the run is still partway through the group when it
    // is killed.
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, 1500));
    QProcess p;
    start(p, {"run-due", "--now", "1405/01/10 08:00"}, env());
    // Waits until at least two messages have gone out, so the kill lands after some sends but
    // before the last.
    ASSERT_TRUE(sim.waitFor([&] { return sim.sent().size() >= 2; }, 60000));
    // A kill gives the CLI no chance to tidy up, which is why the journal checked below is still
    // there.
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    sim.clearFaults();
    const size_t before = sim.sent().size();
    ASSERT_LT(before, size_t(kMembers));
    EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));

    // Two minutes later, the next run finds the journal left behind and closes the interrupted run
    // instead of sending again.
    const CliRun r = runDue("1405/01/10 08:02");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sim.sent().size(), before);  // not started again
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    const QStringList rows = log();
    ASSERT_EQ(rows.size(), 1);
    // The single log row is matched by its status field, the one recorded for the members not
    // reached.
    EXPECT_TRUE(rows[0].contains("|عدم ارسال|")) << rows[0].toStdString();
    pf.store->open();
    // The bound allows one fewer than the members not counted as sent: the member whose send was
    // under way at the kill may or may not have been reached.
    EXPECT_GE(pf.unsentNumbers().size(), kMembers - int(before) - 1);
    pf.store->close();
    EXPECT_TRUE(listed("1", "1405/01/10 08:03").value(4).endsWith("interrupted"));
    // The next day runs as usual.
    EXPECT_EQ(runDue("1405/01/11 08:00").code, 0);
    EXPECT_EQ(sim.sent().size(), before + kMembers);
}

TEST_F(CliSchedule, ARunThatFindsTheFolderInUseWaitsAndRunsAfter)
{
    add(QStringList{"--now", "1405/01/10 07:00", "--at", "1405/01/10 08:00", "--number", "0912"} + modem() +
        QStringList{"t"});
    // Holding the folder's lock file stands for another program using the folder. tryLock(0) takes
    // it at once or fails.
    QLockFile window(pf.file("varkul.lock"));
    ASSERT_TRUE(window.tryLock(0));
    QProcess p;
    start(p, {"run-due", "--now", "1405/01/10 08:00"}, env());
    // After 3 s the run must still be alive with nothing sent, which shows it is waiting for the
    // lock rather than giving up or going ahead.
    QTest::qWait(3000);
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_TRUE(sim.sent().empty());
    // With the lock released, the waiting run proceeds and sends its one message.
    window.unlock();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(sentNumbers(), QStringList{"0912"});
}

TEST_F(CliSchedule, InstallWritesTheUserUnitsAndEnablesTheTimer)
{
    QTemporaryDir home, bin;
    // A stand-in systemctl that notes its arguments.
    const QString calls = bin.filePath("calls");
    QFile script(bin.filePath("systemctl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The fake systemctl appends its argument line to the calls file, so the test can check the
    // exact calls and their order.
    script.write(QString("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(calls).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    QProcessEnvironment e = env();
    e.insert("XDG_CONFIG_HOME", home.path());
    // bin comes first in PATH, so the CLI finds the fake systemctl before any real one.
    e.insert("PATH", bin.path() + ":/usr/bin:/bin");

    CliRun r = schedule({"install"}, e);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The units are written under XDG_CONFIG_HOME/systemd/user.
    const QString units = home.path() + "/systemd/user/";
    QFile s(units + "varkul-schedule.service"), t(units + "varkul-schedule.timer");
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QString serviceText = QString::fromUtf8(s.readAll());
    // ExecStart quotes each argument and uses the CLI's absolute path and the folder.
    EXPECT_TRUE(serviceText.contains(QString("ExecStart=\"%1\" \"schedule\" \"--folder\" \"%2\" \"run-due\"")
                                         .arg(QFileInfo(VARKUL_CLI).absoluteFilePath(), pf.folder())))
        << serviceText.toStdString();
    EXPECT_TRUE(QString::fromUtf8(t.readAll()).contains("Persistent=true"));
    QFile log(calls);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The reload must come before the timer is enabled, and these two calls are the only ones
    // made.
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              "--user daemon-reload\n--user enable --now varkul-schedule.timer\n");
    log.close();

    // systemd's own check of the units, where it is installed and can check a
    // plain unit here.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    // Passes only if systemd-analyze exited normally with code 0. Its stderr is kept in *said for
    // the failure message.
    auto verify = [&analyze](const QStringList& files, QString* said) {
        QProcess v;
        v.start(analyze, QStringList{"verify", "--man=no"} + files);
        const bool ran = v.waitForFinished(60000) && v.exitStatus() == QProcess::NormalExit;
        *said = QString::fromUtf8(v.readAllStandardError());
        return ran && v.exitCode() == 0;
    };
    QString said;
    // A minimal unit is verified first. If even that fails here, systemd-analyze cannot judge the
    // real units, and the check is skipped with a note.
    QFile plain(bin.filePath("plain.service"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("[Service]\nType=oneshot\nExecStart=/bin/true\n");
    plain.close();
    if (!analyze.isEmpty() && verify({plain.fileName()}, &said))
        EXPECT_TRUE(verify({s.fileName(), t.fileName()}, &said)) << said.toStdString();
    else
        std::printf("systemd-analyze verify is not available here; the units are not checked by systemd\n");

    r = schedule({"uninstall"}, e);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(s.fileName()));
    EXPECT_FALSE(QFile::exists(t.fileName()));

    // No systemd: said so, nothing written.
    e.insert("PATH", home.path());
    r = schedule({"install"}, e);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("systemd is not available")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(s.fileName()));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Lives as long as main does, so every test shares the same ports folder.
    QTemporaryDir ports;
    g_ports = &ports;
    return RUN_ALL_TESTS();
}
