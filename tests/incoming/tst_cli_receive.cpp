// varkul-cli receive as a real process against the simulated modem, storing into
// real SQLite files: merged rows, report lines, the folder lock, a kill in the
// middle of the merge window, a full disk and a modem that refuses to delete.
#include "ModemSim.h"
#include "Schema.h"
#include "SmallDisk.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

// gtest picks up this overload to print QString values in failed comparisons as quoted UTF-8 text,
// so mismatches in the Persian texts stay readable.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Sender of every single-sender test; both the printed lines and the stored num column are
// compared against it.
const QString kNumber = QStringLiteral("+989121112233");
// p1, p2 and p3 are delivered out of order below, so output equal to p1 + p2 + p3 shows the parts
// were put in order by their part numbers and not by arrival.
const QString p1 = QStringLiteral("سلام، این پیام ");
const QString p2 = QStringLiteral("سه بخشی است که ");
const QString p3 = QStringLiteral("نامرتب می رسد.");

// Each test gets a fresh folder with databases made from the schema and one simulated modem
// reachable as com1; stderrText collects what the runs write to standard error so failures can
// print it.
class CliReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // ASSERT in SetUp ends the test at once when the databases cannot be made, since every run
        // below opens them.
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), folder.path(), nullptr, &error));
        // The link is made under the ports folder, which start hands to the child as
        // VARKUL_PORTS_DIR, so the CLI's "COM1" reaches this simulator.
        sim.linkAs(ports.path().toStdString(), "com1");
    }

    // Waits for a run to end after SIGTERM; its exit code.
    int stop(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        // Standard error is read after the end so lines written during shutdown also reach
        // stderrText.
        EXPECT_TRUE(p.waitForFinished(10000));
        stderrText += QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    // Starts `varkul-cli receive` on the folder and waits until it listens.
    std::unique_ptr<QProcess> start(const QStringList& extra, const QString& in = QString())
    {
        // Held on the heap because a QProcess cannot be copied or moved, and the caller must own
        // the running process after this returns.
        auto p = std::make_unique<QProcess>();
        // The child gets the whole system environment plus VARKUL_PORTS_DIR, so only the port
        // lookup differs from a normal run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARKUL_PORTS_DIR"), ports.path());
        p->setProcessEnvironment(env);
        // Fixed options come first and `extra` is appended, so the tests choose window and run
        // length per call; an empty `in` means the fixture's folder.
        p->start(QStringLiteral(VARKUL_CLI), QStringList{"receive", "--engine", "native", "--port", "COM1, 115200",
                                                         "--folder", in.isEmpty() ? folder.path() : in} + extra);
        // Polls standard error in 50 ms reads until "listening" appears or the process has ended,
        // for at most 15 s; an early exit still returns the process, so the caller's ASSERT_EQ on
        // Running fails with stderr shown.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            p->waitForReadyRead(50);
            stderrText += QString::fromUtf8(p->readAllStandardError());
            return stderrText.contains("listening") || p->state() == QProcess::NotRunning;
        }, 15000)) << stderrText.toStdString();
        return p;
    }

    // Merged rows of the fixture folder, as num|pos|matn strings in insertion order.
    QStringList reciTexts() { return reciTexts(folder.path()); }
    // Each result row becomes its first three columns joined by '|'; another query, such as the
    // one on `calls`, can be passed to read other tables the same way.
    QStringList reciTexts(const QString& in, const QString& sql = QStringLiteral("select num, pos, matn from reci order by rowid"))
    {
        QStringList texts;
        {
            // The connection name "check" is added and removed on every call; the inner block ends
            // the QSqlQuery and handle first, since Qt keeps a connection that is still in use and
            // warns on removeDatabase.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(in + QStringLiteral("/sere.dll"));
            // Open and exec results go unchecked: when the file cannot be read the loop sees no
            // row and an empty list comes back, which the polling callers read as nothing stored
            // yet.
            db.open();
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                texts << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return texts;
    }

    // `folder` holds the databases, the journal and deliver.txt; `ports` holds the simulator's
    // link; QTemporaryDir deletes both when the test ends.
    QTemporaryDir folder, ports;
    modemsim::ModemSim sim;
    QString stderrText;
};

}  // namespace

TEST_F(CliReceive, StoresMergedPartsPrintsThemAndAppendsReports)
{
    // --window 800 shortens the merge window so the three parts are merged and stored soon after
    // the last arrives.
    auto p = start({"--window", "800", "--for", "60"});
    ASSERT_EQ(p->state(), QProcess::Running);

    // The folder is locked while it runs.
    QProcess second;
    // A second run on the same folder while the first holds it must give up with exit code 1 and
    // an "in use" message instead of opening the databases.
    second.start(QStringLiteral(VARKUL_CLI), {"receive", "--folder", folder.path(), "--for", "1"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("in use"));

    // Part order 2, 1, 3 of reference 9, so the stored text only matches if the parts were ordered
    // by part number.
    sim.deliverPart(kNumber, p2, 9, 2, 3);
    sim.deliverPart(kNumber, p1, 9, 1, 3);
    sim.deliverPart(kNumber, p3, 9, 3, 3);
    sim.deliverReport(77, "+989350000000", 0);  // a report for a message never sent
    // Standard output is gathered until its first newline; a run prints one line per stored
    // message, number and text separated by a tab.
    QString out;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p->waitForReadyRead(50);
        out += QString::fromUtf8(p->readAllStandardOutput());
        return out.contains(u'\n');
    }, 20000));
    // Exactly one line: the parts printed nothing of their own before being merged.
    EXPECT_EQ(out, kNumber + u'\t' + p1 + p2 + p3 + u'\n');
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p2 + p3});
    QString deliver;
    // deliver.txt can appear after the message line, so the test polls until TextFile::read
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return varkul::TextFile::read(folder.filePath("deliver.txt"), deliver) == varkul::TextFile::Status::Ok;
    }, 5000));
    // The report line's layout: "Number :  ", the number, 14 spaces, then "Time :  "; the time
    // itself depends on the clock and is not compared.
    EXPECT_TRUE(deliver.startsWith(QStringLiteral("Number :  ") + "+989350000000" + QString(14, u' ') + "Time :  "))
        << deliver.toStdString();
    // The line ends with 14 spaces, the status text and CRLF.
    EXPECT_TRUE(deliver.endsWith(QString(14, u' ') + QStringLiteral("تحویل شد\r\n"))) << deliver.toStdString();

    ::kill(pid_t(p->processId()), SIGTERM);
    // SIGTERM must lead to a normal exit with code 0 and not to a death by the signal.
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(CliReceive, KilledFiveSecondsAfterTheFirstPartLosesNothing)
{
    auto p = start({"--for", "60"});  // the full 12-second window
    ASSERT_EQ(p->state(), QProcess::Running);
    // Timed from the first delivery, so the kill below lands about 5 s into the 12-second window.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Only parts 2 and 1 of three, so the message cannot be completed before the kill.
    sim.deliverPart(kNumber, p2, 11, 2, 3);
    sim.deliverPart(kNumber, p1, 11, 1, 3);
    // Both parts reached the journal and left the modem.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // One journal line per part and an empty modem store: the kill comes only after both parts
        // are on disk and gone from the modem, so the journal is their only copy.
        QFile j(folder.filePath("reci.jnl"));
        return j.open(QIODevice::ReadOnly) && j.readAll().count('\n') == 2 && sim.stored("SM").empty();
    }, 5000));
    // Waits whatever is left of 5 s since the first part, e.g. 3800 ms when the condition took 1.2
    // s; max with 0 keeps the wait from going negative.
    QTest::qWait(int(std::max<qint64>(0, 5000 - sinceFirst.elapsed())));
    // QProcess::kill sends SIGKILL, so no shutdown code can store the parts.
    p->kill();
    p->waitForFinished(5000);
    // Nothing in reci yet: the parts live only in the journal.
    EXPECT_TRUE(reciTexts().isEmpty());

    // The next start takes the parts up again: the last part completes the message.
    stderrText.clear();
    auto next = start({"--window", "800", "--for", "60"});
    ASSERT_EQ(next->state(), QProcess::Running);
    // Only part 3 is sent now, so a row holding all three proves parts 1 and 2 were taken back
    // from the journal.
    sim.deliverPart(kNumber, p3, 11, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reciTexts().isEmpty(); }, 15000));
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p2 + p3});
    ::kill(pid_t(next->processId()), SIGTERM);
    ASSERT_TRUE(next->waitForFinished(10000));
    EXPECT_EQ(next->exitCode(), 0) << stderrText.toStdString();
    // The new run prints the whole message even though two of its parts came from the journal.
    EXPECT_EQ(QString::fromUtf8(next->readAllStandardOutput()), kNumber + u'\t' + p1 + p2 + p3 + u'\n');
    // After storing, the journal is emptied.
    EXPECT_EQ(QFileInfo(folder.filePath("reci.jnl")).size(), 0);
}

TEST_F(CliReceive, AnIncompleteMessageIsStoredAfterItsWaitAndCompletedLater)
{
    // --incomplete-wait 1 makes a message still missing parts after the window get stored anyway
    // once that wait has passed.
    auto p = start({"--window", "300", "--incomplete-wait", "1", "--for", "60"});
    ASSERT_EQ(p->state(), QProcess::Running);
    // Parts 1 and 3 of reference 12; part 2 is held back.
    sim.deliverPart(kNumber, p1, 12, 1, 3);
    sim.deliverPart(kNumber, p3, 12, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reciTexts().isEmpty(); }, 15000));
    // The incomplete row holds the parts present, a newline, then a note naming part 2 of 3 as
    // missing.
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p3 + QStringLiteral("\n")
                                       + QStringLiteral("[پیام ناقص: بخش 2 از 3 نرسیده است]")});
    sim.deliverPart(kNumber, p2, 12, 2, 3);
    // The incomplete row ends with the note, so a row ending with p3 means the late part completed
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciTexts().value(0).endsWith(p3); }, 15000));
    // Still a single row: the late part completed the stored row in place and added no second one.
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p2 + p3});
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Two printed lines in all: one when the incomplete message was stored, one when it was
    // completed.
    ASSERT_EQ(lines.size(), 2);  // stored, then completed
    EXPECT_EQ(lines[1], kNumber + u'\t' + p1 + p2 + p3);
}

TEST_F(CliReceive, LongAndSeparateMessagesAcrossDelaysAndAKill)
{
    struct Case {
        const char* name;
        QString number;
        QStringList rows;  // the texts stored for this sender
    };
    // Senders 1 and 2 share reference 1 and must still not mix; sender 5's two plain texts must
    // stay two rows; sender 7 only rings, so it owns no row.
    const QList<Case> cases = {
        {"interleaved senders", "+989120000001", {"a1 a2"}},
        {"interleaved senders", "+989120000002", {"b1 b2"}},
        {"out of order", "+989120000003", {"c1 c2 c3"}},
        {"parts two windows apart", "+989120000004", {"d1 d2"}},
        {"two messages within the window", "+989120000005", {"first", "second"}},
        {"a part before and a part after kill -9", "+989120000006", {"f1 f2"}},
        {"a call is no received message", "+989120000007", {}},
    };
    auto p = start({"--window", "800", "--for", "120"});
    ASSERT_EQ(p->state(), QProcess::Running);
    sim.deliverPart(cases[0].number, "a1 ", 1, 1, 2);
    sim.deliverPart(cases[1].number, "b1 ", 1, 1, 2);
    // c3 arrives before c1 and c2 of the same reference.
    sim.deliverPart(cases[2].number, "c3", 2, 3, 3);
    sim.deliverPart(cases[3].number, "d1 ", 3, 1, 2);
    // f1's partner is sent only after the kill below.
    sim.deliverPart(cases[5].number, "f1 ", 4, 1, 2);
    sim.deliverPart(cases[0].number, "a2", 1, 2, 2);
    sim.deliverPart(cases[2].number, "c1 ", 2, 1, 3);
    sim.deliverPart(cases[1].number, "b2", 1, 2, 2);
    sim.deliverPart(cases[2].number, "c2 ", 2, 2, 3);
    // Two plain messages from one sender within one window must stay two rows.
    sim.deliverSms(cases[4].number, "first");
    sim.deliverSms(cases[4].number, "second");
    sim.ring(cases[6].number.toStdString());
    // 2000 ms is more than two 800 ms windows, so d2 comes long after d1's window ended.
    QTest::qWait(2000);
    sim.deliverPart(cases[3].number, "d2", 3, 2, 2);
    // Six rows: a, b, c, d and the two plain ones; f1 still waits for its partner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciTexts().size() == 6; }, 20000)) << reciTexts().join(u'\n').toStdString();
    QString out;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p->waitForReadyRead(50);
        out += QString::fromUtf8(p->readAllStandardOutput());
        // Seven lines: one per stored row plus one for the call.
        return out.count(u'\n') == 7;  // six rows and the call
    }, 5000)) << out.toStdString();
    EXPECT_TRUE(out.contains("call\t" + cases[6].number + u'\n'));
    // The call is a record of its own.
    const QStringList calls = reciTexts(folder.path(), QStringLiteral("select num, time, date from calls"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(cases[6].number + u'|')) << calls[0].toStdString();
    // SIGKILL with f1 held only in the journal.
    p->kill();  // f1 waits in the journal
    p->waitForFinished(5000);

    // Cleared so the next start waits for the new run's own "listening".
    stderrText.clear();
    p = start({"--window", "800", "--for", "120"});
    ASSERT_EQ(p->state(), QProcess::Running);
    sim.deliverPart(cases[5].number, "f2", 4, 2, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciTexts().size() == 7; }, 20000)) << reciTexts().join(u'\n').toStdString();
    // A further 500 ms, so a duplicate or stray row would show up in the count of 7 below.
    QTest::qWait(500);
    const QStringList rows = reciTexts();
    for (const Case& c : cases) {
        QStringList texts;
        // Rows grouped by sender; section(u'|', 2) keeps everything after the second bar, i.e. the
        // stored text.
        for (const QString& row : rows)
            if (row.startsWith(c.number + u'|'))
                texts << row.section(u'|', 2);
        // The call case expects an empty list: a ring never writes to reci.
        EXPECT_EQ(texts, c.rows) << c.name;
    }
    EXPECT_EQ(rows.size(), 7);
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    // The restarted run emptied the journal after storing f1 f2.
    EXPECT_EQ(QFileInfo(folder.filePath("reci.jnl")).size(), 0);
}

// The journal cannot be written on a full disk: the message stays in the modem
// (read), the run says the disk is full, and the next run stores it once.
TEST_F(CliReceive, AMessageReadOnAFullDiskIsStoredByTheNextRun)
{
    // A 2 MiB disk; the test is skipped with the reason given when it cannot be mounted.
    SmallDisk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString in = disk.path() + QStringLiteral("/varkul");
    QString error;
    ASSERT_TRUE(QDir().mkpath(in));
    // The databases are made while the disk still has room, so only writes after fill() meet the
    // full disk.
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), in, nullptr, &error));
    auto p = start({"--window", "300", "--for", "60"}, in);
    ASSERT_EQ(p->state(), QProcess::Running);
    // Filled after the run started, so start-up succeeds and the write that fails is the one for
    // the received message.
    disk.fill();
    sim.deliverSms(kNumber, QStringLiteral("رسید روی دیسک پر"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p->waitForReadyRead(50);
        stderrText += QString::fromUtf8(p->readAllStandardError());
        return stderrText.contains(QStringLiteral("دیسک پر است"));
    }, 10000)) << stderrText.toStdString();
    // The same failure text that Incoming's storeFailed begins with: the message was not stored
    // and stays in the modem.
    EXPECT_TRUE(stderrText.contains(QStringLiteral("پیام دریافتی ثبت نشد و در مودم باقی ماند")));
    // The error must give a real cause and not the generic "Unknown error" text.
    EXPECT_FALSE(stderrText.contains(QLatin1String("Unknown error"))) << stderrText.toStdString();
    QTest::qWait(1000);
    // A nonzero exit code, since a message that was due could not be stored.
    EXPECT_NE(stop(*p), 0);  // what was due could not be stored
    ASSERT_EQ(sim.stored("SM").size(), 1u);
    EXPECT_EQ(sim.stored("SM").front().status, 1);  // read: a later start used to leave it there
    EXPECT_TRUE(reciTexts(in).isEmpty());

    // With the space freed, the next run must take the message from the modem and store it.
    disk.release();
    stderrText.clear();
    p = start({"--window", "300", "--for", "60"}, in);
    ASSERT_EQ(p->state(), QProcess::Running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reciTexts(in).isEmpty(); }, 15000)) << stderrText.toStdString();
    // Stored first, then deleted from the modem.
    EXPECT_TRUE(sim.waitFor([&] { return sim.stored("SM").empty(); }, 5000));
    EXPECT_EQ(stop(*p), 0) << stderrText.toStdString();
    // Exactly one row, holding the text read on the full disk.
    EXPECT_EQ(reciTexts(in), QStringList{kNumber + QStringLiteral("|جدید|رسید روی دیسک پر")});
}

// A modem that refuses every delete keeps the message; the next run finds it
// stored already, does not store it again, and deletes it.
TEST_F(CliReceive, AMessageTheModemWouldNotDeleteIsDeletedByTheNextRunNotStoredTwice)
{
    // Every AT+CMGD, the delete command, is answered with an error.
    sim.addFault(modemsim::makeFault("AT+CMGD", modemsim::FaultKind::Error));
    auto p = start({"--window", "300", "--for", "60"});
    ASSERT_EQ(p->state(), QProcess::Running);
    sim.deliverSms(kNumber, "keep me once");
    // Storing does not depend on the delete: the row appears while the modem keeps its copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reciTexts().isEmpty(); }, 15000));
    QTest::qWait(1500);  // a retry of the delete, refused too
    // Refused deletes do not make the exit code nonzero.
    EXPECT_EQ(stop(*p), 0) << stderrText.toStdString();
    ASSERT_EQ(sim.stored("SM").size(), 1u);

    // Faults cleared so the next run's delete succeeds.
    sim.clearFaults();
    stderrText.clear();
    p = start({"--window", "300", "--for", "60"});
    ASSERT_EQ(p->state(), QProcess::Running);
    // The next run deletes the copy it finds at connect.
    EXPECT_TRUE(sim.waitFor([&] { return sim.stored("SM").empty(); }, 10000));
    QTest::qWait(800);  // a merge window
    EXPECT_EQ(stop(*p), 0) << stderrText.toStdString();
    // One row only: the copy found again was recognised as stored already.
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|keep me once")});
    // Nothing printed, because a line is printed only for a message this run stores.
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).isEmpty());
}

TEST(CliReceiveUsage, BadOptionsExitTwo)
{
    // Missing value, a zero run length, a window that is no number, an unknown mode, an unknown
    // option and a zero incomplete wait must each end with exit code 2 and the usage text.
    for (const QStringList& args : {QStringList{"--for"}, {"--for", "0"}, {"--window", "x"}, {"--mode", "parallel"},
                                    {"--frobnicate"}, {"--incomplete-wait", "0"}}) {
        QProcess p;
        p.start(QStringLiteral(VARKUL_CLI), QStringList{"receive"} + args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("usage: varkul-cli receive"));
    }
}

int main(int argc, char** argv)
{
    // QCoreApplication is needed for QProcess, QSqlDatabase and the event loop that
    // QTest::qWaitFor runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
