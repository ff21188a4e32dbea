// Who got each message: the recipients table written by real sends through the
// native engine and the simulated modem, delivery reports matched to it,
// kill -9 in the middle of a send, old databases, and varkul-cli report.
#include "CliRun.h"
#include "SendFixture.h"

#include "DeliveryReports.h"
#include "Recipients.h"
#include "SendJournal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <functional>

using namespace sendtest;
using modemsim::FaultKind;
using varkul::RecipientRow;
using varkul::RecipientTable;
using varkul::sending::SendEngine;
using varkul::sending::SendHooks;
namespace rcp = varkul::recipients;

namespace {

QTemporaryDir* g_ports = nullptr;
modemsim::ModemSim* g_sim = nullptr;
TKylixSMS* g_control = nullptr;

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

SendHooks quietHooks()
{
    SendHooks h;
    h.connected = [] { return true; };
    h.stamp = [] { return varkul::sending::Stamp{"1405", "09", "26", "10:30"}; };
    return h;
}

// The recipients of a send as "number|state|delivered|refs".
QStringList recipientLines(RecipientTable& table, qint64 send)
{
    QStringList out;
    const auto ids = table.recipientIds(send);
    EXPECT_TRUE(ids) << table.lastError().toStdString();
    if (!ids || ids->isEmpty())
        return out;
    const auto rows = table.rows(send, ids->first(), ids->last());
    EXPECT_TRUE(rows);
    for (const RecipientRow& r : *rows)
        out << QStringList{r.number, r.state, r.deliveredTime, r.references.join(' ')}.join('|');
    return out;
}

class Recipients : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sim->clearFaults();
        g_sim->clearSent();
        g_control->setIsConcatenatedSMS(1);
        // Reports reach the table the way the window and varkul-cli receive pass them.
        connection = QObject::connect(g_control, &TKylixSMS::OnNewDeliveryReport,
                                      [this](int, int, const QString& number, const QString& time, int ref, int st) {
                                          EXPECT_TRUE(varkul::incoming::recordReport(*pf.store, ref, number, time, st));
                                          ++reports;
                                      });
    }
    void TearDown() override { QObject::disconnect(connection); }

    SendResult sendToGroup(const QString& group, const QString& text)
    {
        OneModemEngine engine(*pf.store, *g_control, quietHooks(), pf.folder());
        SendRequest r = request(SendMode::Group, text);
        r.groupName = group;
        r.control.requestReport = true;
        return engine.run(r);
    }
    void report(int ref, const QString& number, int st, int expectReports)
    {
        g_sim->deliverReport(ref, number, st);
        ASSERT_TRUE(waitUntil([&] { return reports >= expectReports; })) << "report " << ref << " never came";
    }

    ProgramFolder pf;
    QMetaObject::Connection connection;
    int reports = 0;
};

// A two-part message to three members, sent twice; the second send's
// references wrap past 255, so reference 1 to the first member names a part
// of both sends. Reports arrive out of order and are matched to the latest
// part with that reference and number; a message counts as delivered once
// every part is.
TEST_F(Recipients, ReportsOutOfOrderForLongMessagesWithWrappedReferences)
{
    const QList<Person> members = people(3);
    pf.addGroup("g", members);
    const QString longText = QString(200, QLatin1Char('a'));

    g_sim->setNextReference(1);
    ASSERT_EQ(sendToGroup("g", longText), SendResult::Completed);
    g_sim->setNextReference(255);
    ASSERT_EQ(sendToGroup("g", longText), SendResult::Completed);
    ASSERT_EQ(g_sim->sent().size(), 12u);

    RecipientTable& table = pf.store->recipients();
    const auto second = table.lastSend();
    ASSERT_TRUE(second);
    const qint64 first = *second - 1;
    EXPECT_EQ(recipientLines(table, first),
              (QStringList{members[0].num + "|sent||1 2", members[1].num + "|sent||3 4", members[2].num + "|sent||5 6"}));
    EXPECT_EQ(recipientLines(table, *second), (QStringList{members[0].num + "|sent||255 1",
                                                           members[1].num + "|sent||2 3",
                                                           members[2].num + "|sent||4 5"}));
    // Each send's rows belong to its log row.
    const QStringList logRowids = pf.column("select rowid from send order by rowid", pf.store->ADOConnection2());
    ASSERT_EQ(logRowids.size(), 2);
    EXPECT_EQ(table.sendOfLogRow(logRowids[0].toLongLong()), first);
    EXPECT_EQ(table.sendOfLogRow(logRowids[1].toLongLong()), *second);

    const QString intl0 = "+98" + members[0].num.mid(1), intl1 = "0098" + members[1].num.mid(1);
    int n = 0;
    report(1, intl0, 0x00, ++n);     // member 1, second part of the second send
    report(3, intl1, 0x20, ++n);     // member 2, part 2: the network still tries
    report(5, members[2].num, 0x41, ++n);  // member 3, part 2: failed for good
    auto states = recipientLines(table, *second);
    EXPECT_EQ(states[0], members[0].num + "|sent||255 1") << "one part of two is no delivery";
    EXPECT_EQ(states[1], members[1].num + "|pending||2 3");
    EXPECT_EQ(states[2], members[2].num + "|undelivered||4 5");
    report(255, intl0, 0x00, ++n);
    report(2, members[1].num, 0x00, ++n);
    report(3, members[1].num, 0x00, ++n);
    states = recipientLines(table, *second);
    EXPECT_EQ(states[0], members[0].num + "|delivered|2026-12-16 10:00:05|255 1");
    EXPECT_EQ(states[1], members[1].num + "|delivered|2026-12-16 10:00:05|2 3");
    // The first send's parts with the same references are untouched.
    EXPECT_EQ(recipientLines(table, first),
              (QStringList{members[0].num + "|sent||1 2", members[1].num + "|sent||3 4", members[2].num + "|sent||5 6"}));
    EXPECT_EQ(table.unmatchedCount(), 0);

    // A reference nobody was sent is kept as unmatched; so is a known
    // reference to another number.
    report(77, members[0].num, 0x00, ++n);
    report(255, members[1].num, 0x00, ++n);
    EXPECT_EQ(table.unmatchedCount(), 2);
    EXPECT_EQ(pf.column("select ref, number, state from unmatched_reports order by rowid", pf.store->ADOConnection2()),
              (QStringList{"77|" + members[0].num + "|delivered", "255|" + members[1].num + "|delivered"}));

    const auto c = table.counts(*second);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->total, 3);
    EXPECT_EQ(c->delivered, 2);
    EXPECT_EQ(c->undelivered, 1);
}

// Refused messages are failed with the modem's reason and carry no
// references; the expiry state of a report is its own.
TEST_F(Recipients, FailedRecipientsAndExpiredReports)
{
    const QList<Person> members = people(2);
    pf.addGroup("g", members);
    g_sim->setNextReference(40);
    // The first member's attempts are all refused.
    g_sim->addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, 2, true));
    ASSERT_EQ(sendToGroup("g", "salaam"), SendResult::Completed);
    RecipientTable& table = pf.store->recipients();
    const auto send = table.lastSend();
    ASSERT_TRUE(send);
    const auto ids = table.recipientIds(*send);
    ASSERT_TRUE(ids && ids->size() == 2);
    const auto rows = table.rows(*send, ids->first(), ids->last());
    ASSERT_TRUE(rows && rows->size() == 2);
    EXPECT_EQ(rows->at(0).state, rcp::kFailed);
    EXPECT_FALSE(rows->at(0).reason.isEmpty());
    EXPECT_TRUE(rows->at(0).references.isEmpty());
    EXPECT_EQ(rows->at(0).parts, 1);
    EXPECT_EQ(rows->at(0).name, "n1");
    EXPECT_EQ(rows->at(0).family, "f1");
    EXPECT_EQ(rows->at(0).fullName(), "n1 f1");
    EXPECT_EQ(rows->at(1).state, rcp::kSent);
    EXPECT_EQ(rows->at(1).sender, QStringLiteral("COM1"));  // the modem, known by its port
    const QString ref = rows->at(1).references.value(0);
    ASSERT_FALSE(ref.isEmpty());
    report(ref.toInt(), members[1].num, 0x46, 1);
    EXPECT_EQ(recipientLines(table, *send)[1], members[1].num + "|expired||" + ref);
}

// A send that sends nothing leaves no recipients behind.
TEST_F(Recipients, ASendRefusedBeforeItsFirstMessageLeavesNoSend)
{
    pf.addGroup("g", people(1));
    OneModemEngine engine(*pf.store, *g_control, quietHooks(), pf.folder());
    SendRequest r = request(SendMode::Group, "x");
    r.groupName = "g";
    r.control.sendTimeout = "not a number";
    engine.run(r);
    EXPECT_FALSE(pf.store->recipients().lastSend());
}

// --- the table alone --------------------------------------------------------------

TEST(RecipientNumbers, PrefixesCompareEqual)
{
    const std::pair<const char*, const char*> cases[] = {
        {"+989121234567", "9121234567"}, {"00989121234567", "9121234567"}, {"989121234567", "9121234567"},
        {"09121234567", "9121234567"},   {"0912 123-4567", "9121234567"},  {"۰۹۱۲۱۲۳۴۵۶۷", "9121234567"},
        {"98765", "98765"},              {"+441234567890", "441234567890"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(rcp::normalisedNumber(QString::fromUtf8(in)), QString::fromLatin1(want)) << in;
}

// A centre's receipt names its message by id; a long message is delivered
// when every id is.
TEST(RecipientTableOnly, ReceiptsByMessageId)
{
    ProgramFolder pf;
    RecipientTable& t = pf.store->recipients();
    const auto send = t.startSend("x", "now");
    ASSERT_TRUE(send);
    t.add(*send, varkul::RecipientResult{"09120000001", "", "centre", rcp::kSent, {}, {"a1f0", "a1f1"}, 2, "t"});
    EXPECT_EQ(t.matchReceipt("a1f1", rcp::kDelivered, "2026-12-16 10:00:00"), RecipientTable::Match::Queued);
    EXPECT_EQ(recipientLines(t, *send), QStringList{"09120000001|sent||a1f0 a1f1"});
    t.matchReceipt("a1f0", rcp::kDelivered, "2026-12-16 10:00:09");
    EXPECT_EQ(recipientLines(t, *send), QStringList{"09120000001|delivered|2026-12-16 10:00:09|a1f0 a1f1"});
    t.matchReceipt("zz", rcp::kDelivered, "2026");
    EXPECT_EQ(t.unmatchedCount(), 1);
}

// The timed write runs on a thread of its own: rows reach the file while the
// caller goes on, and a write that fails (here the table is renamed away by
// another connection) puts its rows back ahead of later ones, so the next
// write stores them all in the order they came.
TEST(RecipientTableOnly, TimedWritesGoOnAThreadAndAFailedOneComesBackInOrder)
{
    ProgramFolder pf;
    RecipientTable& t = pf.store->recipients();
    const auto send = t.startSend("x", "now");
    ASSERT_TRUE(send);
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "recipients-other");
    other.setDatabaseName(pf.store->messagesFile());
    ASSERT_TRUE(other.open());
    const auto stored = [&] {
        QSqlQuery q(other);
        return q.exec("select count(*) from recipients") && q.next() ? q.value(0).toInt() : -1;
    };
    const auto row = [](int i) {
        return varkul::RecipientResult{QString("0912000000%1").arg(i), "", "m", rcp::kSent, {}, {QString::number(i)}, 1, "t"};
    };
    for (int i = 1; i <= 3; ++i)
        t.add(*send, row(i));
    EXPECT_EQ(stored(), 0);
    ASSERT_TRUE(waitUntil([&] { return stored() == 3; }, 5000));

    QSqlQuery q(other);
    ASSERT_TRUE(q.exec("alter table recipients rename to recipients_away")) << q.lastError().text().toStdString();
    for (int i = 4; i <= 5; ++i)
        t.add(*send, row(i));
    ASSERT_TRUE(waitUntil([&] { return !t.lastError().isEmpty(); }, 5000));
    t.add(*send, row(6));
    EXPECT_FALSE(t.flush());
    ASSERT_TRUE(q.exec("alter table recipients_away rename to recipients")) << q.lastError().text().toStdString();
    EXPECT_TRUE(t.flush()) << t.lastError().toStdString();
    QStringList numbers;
    for (const QString& line : recipientLines(t, *send))
        numbers << line.section('|', 0, 0);
    EXPECT_EQ(numbers, (QStringList{"09120000001", "09120000002", "09120000003", "09120000004", "09120000005",
                                    "09120000006"}));
    q = QSqlQuery();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("recipients-other");
}

// Each recipient carries the second its result came in: the clock is read
// afresh as the seconds pass.
TEST(RecipientTableOnly, SentTimesFollowTheClock)
{
    ProgramFolder pf;
    varkul::sending::RecipientLog log(*pf.store);
    log.begin("x");
    ASSERT_TRUE(log.sendId());
    const auto now = [] { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); };
    QStringList before, after;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QThread::msleep(600);
        before << now();
        log.result(QString("0912000000%1").arg(i), "", "", "m", varkul::sending::RecipientLog::Outcome::Sent, {"1"}, 1);
        after << now();
    }
    RecipientTable& t = pf.store->recipients();
    const auto ids = t.recipientIds(*log.sendId());
    ASSERT_TRUE(ids && ids->size() == 3);
    const auto rows = t.rows(*log.sendId(), ids->first(), ids->last());
    ASSERT_TRUE(rows && rows->size() == 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(rows->at(i).sentTime, before[i]) << i;
        EXPECT_LE(rows->at(i).sentTime, after[i]) << i;
    }
    EXPECT_NE(rows->at(0).sentTime, rows->at(2).sentTime);
}

// A messages database made before the recipients tables gains them at open;
// its rows stay as they were.
TEST(RecipientTableOnly, OldDatabasesGainTheTables)
{
    ProgramFolder pf;
    pf.store->close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
        db.setDatabaseName(pf.file("sere.dll"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* t : {"unmatched_reports", "recipient_parts", "recipients", "sends"})
            ASSERT_TRUE(q.exec(QStringLiteral("drop table %1").arg(t)));
        ASSERT_TRUE(q.exec("insert into send (num, time, date, pos, matn) values ('0912', '10:00', 'd', 'p', 'm')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    ASSERT_TRUE(pf.store->open());
    EXPECT_EQ(pf.logRows(), QStringList{"0912|10:00|d|p|m"});
    EXPECT_EQ(pf.column("select count(*) from sqlite_master where name in ('sends', 'recipients', 'recipient_parts', "
                        "'unmatched_reports', 'recipients_send', 'recipient_parts_ref')",
                        pf.store->ADOConnection2()),
              QStringList{"6"});
    EXPECT_TRUE(pf.store->recipients().startSend("x", "t"));

    // A recipients table of before the family column gains it; its rows stay as they were.
    pf.store->close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
        db.setDatabaseName(pf.file("sere.dll"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("drop table recipients"));
        ASSERT_TRUE(q.exec("create table recipients (id integer primary key autoincrement, send integer not null, "
                           "num text, name text, sender text, parts integer, refs text, state text, reason text, "
                           "sent text, delivered text)"));
        ASSERT_TRUE(q.exec("insert into recipients (send, num, name, state) values (1, '0912', 'n f', 'failed')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    ASSERT_TRUE(pf.store->open());
    const auto rows = pf.store->recipients().rows(1, 1, 1);
    ASSERT_TRUE(rows && rows->size() == 1) << pf.store->recipients().lastError().toStdString();
    EXPECT_EQ(rows->at(0).fullName(), "n f");
    EXPECT_TRUE(rows->at(0).family.isEmpty());
}

// --- varkul-cli ---------------------------------------------------------------------

CliRun runCli(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), args);
    EXPECT_TRUE(p.waitForStarted());
    return finished(p, 60000);
}

// Its lines, --pending, a send by number and the exit status.
TEST(RecipientReportCli, PrintsTheStatesOfASend)
{
    ProgramFolder pf;
    RecipientTable& t = pf.store->recipients();
    const auto older = t.startSend("a", "t");
    t.add(*older, varkul::RecipientResult{"0911", "", "m", rcp::kSent, {}, {"9"}, 1, "t"});
    t.matchReport(9, "0911", 1, "2026-12-16 09:00:00");
    const auto last = t.startSend("b", "t");
    const char* numbers[] = {"0912", "0913", "0914", "0915", "0916"};
    for (int i = 0; i < 5; ++i)
        t.add(*last, varkul::RecipientResult{numbers[i], "", "m", i == 4 ? rcp::kFailed : rcp::kSent, {},
                                             {QString::number(i + 1)}, 1, "t"});
    t.matchReport(1, "0912", 1, "2026-12-16 10:00:00");
    t.matchReport(2, "0913", 2, "");
    t.matchReport(3, "0914", 3, "");
    ASSERT_TRUE(t.flush());
    pf.store->close();
    const QStringList base{"report", "--folder", pf.dir.path()};

    CliRun r = runCli(base);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, "0912\tdelivered\t2026-12-16 10:00:00\n0913\tpending\t\n0914\tundelivered\t\n"
                     "0915\tsent\t\n0916\tfailed\t\n");
    r = runCli(base + QStringList{"--pending"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "0913\tpending\t\n0915\tsent\t\n");
    r = runCli(base + QStringList{QString::number(*older)});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "0911\tdelivered\t2026-12-16 09:00:00\n");
    r = runCli(base + QStringList{"--sends"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.count('\n'), 2) << r.out.toStdString();
    EXPECT_EQ(runCli(base + QStringList{"99"}).code, 1);
    EXPECT_EQ(runCli(base + QStringList{"x"}).code, 2);
}

// kill -9 in the middle of a group send: the rows written agree with the
// journal (every member the journal shows sent has its row), and the start
// that replays the journal links them to the log row it stores.
TEST(RecipientKill, RowsAgreeWithTheJournal)
{
    ProgramFolder pf;
    const QList<Person> members = people(8);
    pf.addGroup("g", members);
    pf.store->close();
    // Each message takes 1.5 s: a row waits at most a second before it is written.
    g_sim->clearFaults();
    g_sim->clearSent();
    g_sim->addFault(modemsim::makeFault("AT+CMGS", FaultKind::Delay, 1500));
    g_control->Disconnect();  // the port is the CLI's now

    const QStringList send{"send", "--folder", pf.dir.path(), "--port", "COM1, 115200", "--engine", "native",
                           "--retries", "0", "--interval", "0", "--timeout", "5", "--group", "g", "salaam"};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), send);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([] { return g_sim->sent().size() >= 3; }, 30000));
    QThread::msleep(1200);  // past the 1 s rhythm of the third member's row
    p.kill();  // SIGKILL
    p.waitForFinished(10000);
    g_sim->clearFaults();

    QStringList journalSent;
    QFile journal(pf.file(varkul::sending::kJournalFile));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    for (const QByteArray& line : journal.readAll().split('\n'))
        if (line.startsWith("s "))
            journalSent << members[line.mid(2).toInt() - 1].num;
    journal.close();
    ASSERT_GE(journalSent.size(), 3);

    ASSERT_TRUE(pf.store->open());
    RecipientTable& t = pf.store->recipients();
    const auto killed = t.lastSend();
    ASSERT_TRUE(killed);
    QStringList tableSent;
    for (const QString& line : recipientLines(t, *killed)) {
        EXPECT_TRUE(line.section('|', 1, 1) == rcp::kSent) << line.toStdString();
        tableSent << line.section('|', 0, 0);
    }
    // Up to the last second: the row of the member the journal names last may
    // still have been waiting (a loaded machine can fire the 1 s write late).
    if (tableSent.size() + 1 == journalSent.size())
        journalSent.removeLast();
    EXPECT_EQ(tableSent, journalSent);
    EXPECT_GE(tableSent.size(), 2);
    EXPECT_FALSE(t.sendOfLogRow(1));  // no log row yet

    // The next start stores the killed send's log row from the journal and links it.
    QString error;
    ASSERT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), &error)) << error.toStdString();
    const QStringList rowids = pf.column("select rowid from send", pf.store->ADOConnection2());
    ASSERT_EQ(rowids.size(), 1);
    EXPECT_EQ(t.sendOfLogRow(rowids[0].toLongLong()), *killed);
    ASSERT_GT(g_control->Connect(), 0) << g_control->LastError().toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    return sendtest::runOnSimulatedModem(argc, argv, g_ports, g_sim, g_control);
}
