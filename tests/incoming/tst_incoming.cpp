// Received messages through the real engine against the simulated modem, stored
// in real SQLite files made from the shipped schema.
#include "DeliveryReports.h"
#include "Incoming.h"
#include "ModemSim.h"
#include "Schema.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TestClock.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Lets gtest print QString values as quoted UTF-8 text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace varkul;
using namespace varkul::incoming;

namespace {

// Set in main; each Modem links its simulator under this folder, which the engine reads as
// VARKUL_PORTS_DIR.
QTemporaryDir* g_ports = nullptr;
// The tests move the clock by kWindow + 200 to be sure a window has ended.
constexpr int kWindow = 400;  // shortened merge window

// The rows of `reci` in insertion order: num, time, date, pos, matn.
QList<QStringList> reciRows(Store& store)
{
    QList<QStringList> rows;
    QSqlQuery q(store.ADOConnection2());
    q.exec(QStringLiteral("select num, time, date, pos, matn from reci order by rowid"));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString()});
    return rows;
}

class IncomingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // The databases come from the shipped schema, as in a real folder.
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        store = std::make_unique<Store>(dir.path());
        ASSERT_TRUE(store->openMessages());
        clock.watch(timer);  // the merge window passes when the test moves the clock
        start();
    }
    void start()
    {
        // A new Incoming on the same store, timer and folder stands for a new run; the lambda
        // returns the fixture's current `stamp`, so a change to it affects only rows stored
        // afterwards.
        incoming = std::make_unique<Incoming>(*store, timer, [this] { return stamp; }, kWindow);
    }
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QTimer timer;
    testsupport::TestClock clock;
    // Time and date written into stored rows.
    Stamp stamp{QStringLiteral("10:15"), QStringLiteral("1403/09/26")};
    std::unique_ptr<Incoming> incoming;
};

// One simulator and a connected control whose received parts feed `incoming`.
struct Modem {
    // Each Modem owns a simulator and a control connected through the native engine.
    modemsim::ModemSim sim;
    TKylixSMS control;
    explicit Modem(Incoming& in)
    {
        // A static counter gives every Modem in the process its own port name, so no link is
        // reused; arg(com++) uses the value, then raises it for the next Modem.
        static int com = 1;
        sim.linkAs(g_ports->path().toStdString(), "com" + std::to_string(com));
        control.setEngineName(QStringLiteral("native"));
        control.setConnectionParameter(QStringLiteral("COM%1, 115200").arg(com++));
        // Only the number, text and concatenation information (third, fourth and sixth arguments)
        // reach Incoming; `in` is captured by reference and must outlive the control.
        QObject::connect(&control, &TKylixSMS::OnNewSMSReceived,
                         [&in](int, int, const QString& n, const QString& t, const QString&, const QString& c, int,
                               int) { in.OnNewSMSReceived(n, t, c); });
    }
};

}  // namespace

TEST(JoinParts, OrderOfConcatenationInformation)
{
    struct Case {
        const char* name;
        QList<Part> parts;
        QString joined;
    };
    const QString n = QStringLiteral("+98912");
    // Information reads as reference, part number, part count; a group of one reference sits where
    // its first part arrived, so "b2" arriving first puts b1b2 before a1a2; part 9 of 2 or
    // "garbage" counts as no information, and a repeated part is not dropped.
    const QList<Case> cases = {
        {"out of order", {{n, "B", "7,2,3"}, {n, "A", "7,1,3"}, {n, "C", "7,3,3"}}, "ABC"},
        {"no information: arrival order", {{n, "B", ""}, {n, "A", ""}}, "BA"},
        {"two references sit where each began", {{n, "b2", "8,2,2"}, {n, "a1", "9,1,2"}, {n, "b1", "8,1,2"}, {n, "a2", "9,2,2"}},
         "b1b2a1a2"},
        {"plain part between", {{n, "x", ""}, {n, "2", "5,2,2"}, {n, "y", ""}, {n, "1", "5,1,2"}}, "x12y"},
        {"unusable information keeps arrival", {{n, "B", "5,9,2"}, {n, "A", "garbage"}}, "BA"},
        {"a repeated part is kept", {{n, "2", "4,2,2"}, {n, "1", "4,1,2"}, {n, "2", "4,2,2"}}, "122"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinParts(c.parts), c.joined) << c.name;
}

TEST_F(IncomingTest, ThreePersianPartsOutOfOrderBecomeOneRowAfterTheWindow)
{
    Modem modem(*incoming);
    // Connect returns a positive value on success; LastError explains a failure.
    ASSERT_GT(modem.control.Connect(), 0) << modem.control.LastError().toStdString();
    const QString p1 = QStringLiteral("سلام دوست عزیز، ");
    const QString p2 = QStringLiteral("این بخش دوم پیام است ");
    const QString p3 = QStringLiteral("و این پایان آن.");
    QSignalSpy parts(incoming.get(), &Incoming::partReceived);
    QSignalSpy stored(incoming.get(), &Incoming::stored);
    modem.sim.deliverPart("+989121112233", p2, 42, 2, 3);
    modem.sim.deliverPart("+989121112233", p1, 42, 1, 3);
    modem.sim.deliverPart("+989121112233", p3, 42, 3, 3);
    // All three parts have arrived through the modem; none has been stored yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.size() == 3; }, 15000));
    EXPECT_TRUE(reciRows(*store).isEmpty());  // still within the window
    // ReceivedText already shows the parts in order before the row is written.
    EXPECT_EQ(incoming->ReceivedText, p1 + p2 + p3);
    ASSERT_TRUE(stored.wait(5000));
    stamp.time = QStringLiteral("10:16");  // later stamps do not touch the stored row
    const QList<QStringList> rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 1);
    // One row with the sender, the stamp that was current when it was stored, the new state and
    // the text in part order.
    EXPECT_EQ(rows[0], (QStringList{"+989121112233", "10:15", "1403/09/26", store::kReceivedNew, p1 + p2 + p3}));
    // PendingSender is empty once nothing waits to be stored.
    EXPECT_TRUE(incoming->PendingSender.isEmpty());
    EXPECT_EQ(incoming->ReceivedText, p1 + p2 + p3);  // the indicator still shows it
    // The journal is truncated after storing, not deleted.
    EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);  // nothing left unstored
}

// One received part, a pause, or the run ending without a close (killed).
struct Step {
    // Part is the default kind, so part() needs only its fields.
    enum Kind { Part, Wait, Kill } kind = Part;
    QString number, text, concat;
    int ms = 0;
};
Step part(const QString& number, const QString& text, const QString& concat = QString())
{
    // Aggregate order is kind, number, text, concat; ms stays 0.
    return {Step::Part, number, text, concat};
}
// A Wait step carries only its milliseconds.
Step wait(int ms) { return {Step::Wait, {}, {}, {}, ms}; }
Step kill() { return {Step::Kill}; }

// Reduces each row to num|matn, since these cases care only about sender and text.
QStringList numAndText(const QList<QStringList>& rows)
{
    QStringList out;
    for (const QStringList& r : rows)
        out << r[0] + u'|' + r[4];
    return out;
}

TEST_F(IncomingTest, LongMessagesJoinByTheirInformationAndOthersStayApart)
{
    struct Case {
        const char* name;
        QList<Step> steps;
        QStringList rows;  // num|matn in stored order
    };
    // "parts several windows apart": A's part 1 waits while B's plain text is stored in its own
    // window; "killed between the parts": the plain x is stored first and A's part 1 comes back
    // from the journal to meet part 2; "the same reference from two senders": B's lone part 2 is
    // kept apart from A's and is not stored within the final window.
    const QList<Case> cases = {
        {"interleaved senders",
         {part("A", "a1 ", "5,1,2"), part("B", "b1 ", "5,1,2"), part("A", "a2", "5,2,2"), part("B", "b2", "5,2,2")},
         {"A|a1 a2", "B|b1 b2"}},
        {"out of order", {part("A", "3", "7,3,3"), part("A", "1", "7,1,3"), part("A", "2", "7,2,3")}, {"A|123"}},
        {"parts several windows apart",
         {part("A", "1", "8,1,2"), wait(3 * kWindow), part("B", "b"), wait(3 * kWindow), part("A", "2", "8,2,2")},
         {"B|b", "A|12"}},
        {"killed between the parts", {part("A", "1", "9,1,2"), part("A", "x"), kill(), part("A", "2", "9,2,2")},
         {"A|x", "A|12"}},
        {"two messages of one sender within the window", {part("A", "first"), part("A", "second")},
         {"A|first", "A|second"}},
        {"two long messages of one sender at once",
         {part("A", "p1", "1,1,2"), part("A", "q1", "2,1,2"), part("A", "q2", "2,2,2"), part("A", "p2", "1,2,2")},
         {"A|p1p2", "A|q1q2"}},
        {"a reused reference starts a new message",
         {part("A", "old1", "4,1,2"), part("A", "old2", "4,2,2"), part("A", "new1", "4,1,2"), part("A", "new2", "4,2,2")},
         {"A|old1old2", "A|new1new2"}},
        {"the same reference from two senders", {part("A", "a", "3,1,2"), part("B", "b", "3,2,2"), part("A", "c", "3,2,2")},
         {"A|ac"}},  // B's part waits for its first one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no rows and no journal, so nothing from an earlier case is
        // replayed into it.
        QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("delete from reci"));
        QFile::remove(dir.filePath(kJournalFile));
        start();
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Part:
                // Parts go straight into Incoming, without a modem.
                incoming->OnNewSMSReceived(s.number, s.text, s.concat);
                break;
            case Step::Wait:
                // Moves the test clock only, letting watched timers fire as if that time had
                // passed.
                clock.advance(s.ms);
                break;
            case Step::Kill:
                // The Incoming is destroyed without a close, and the shared timer stopped so no
                // window left by the old object runs on; the new one then rebuilds its state from
                // the journal.
                incoming.reset();
                timer.stop();
                start();
                incoming->replayJournal();
                break;
            }
        }
        clock.advance(kWindow + 200);  // the window ends: the store step
        EXPECT_EQ(numAndText(reciRows(*store)), c.rows);
    }
}

TEST_F(IncomingTest, AnIncompleteMessageIsStoredMarkedAndCompletedInPlace)
{
    // The same scenario once in one run and once with a restart before the last part.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted before the last part" : "one run");
        // Only rows are cleared; the journal was left empty by the previous pass, as checked at
        // its end.
        QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("delete from reci"));
        start();
        // Missing parts are waited for 1000 ms after the window before the message is stored
        // incomplete.
        incoming->setIncompleteWait(1000);
        incoming->OnNewSMSReceived("+98912", QStringLiteral("اول "), "6,1,3");
        incoming->OnNewSMSReceived("+98912", QStringLiteral("سوم"), "6,3,3");
        // The window has ended, but the message misses part 2 and is not stored until the
        // incomplete wait passes.
        clock.advance(kWindow + 200);
        EXPECT_TRUE(reciRows(*store).isEmpty());  // the window ended: it waits for part 2
        // The incomplete wait runs in real time, so this polls for up to 5 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reciRows(*store).isEmpty(); }, 5000));
        // Stored text: the parts present, a newline and the note for the missing part.
        const QString incomplete = QStringLiteral("اول سوم\n") + incompleteNote({2}, 3);
        // With several parts missing the note lists them separated by "، " and uses the plural
        // form written with U+200C.
        EXPECT_EQ(incompleteNote({2, 3}, 4), QStringLiteral("[پیام ناقص: بخش\u200cهای 2، 3 از 4 نرسیده است]"));
        EXPECT_EQ(numAndText(reciRows(*store)), QStringList{"+98912|" + incomplete});
        // One message is still waiting for its missing part.
        EXPECT_EQ(incoming->waitingCount(), 1);
        // Marked read, so the test can see completion set the row back to new.
        QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("update reci set pos = '%1'").arg(store::kReceivedRead));
        if (restart) {
            incoming.reset();  // killed: the row it stored is still completed later
            start();
            // The replay stores nothing again, yet the waiting message must still be found for
            // completion.
            EXPECT_EQ(incoming->replayJournal(), 0);
        }
        incoming->OnNewSMSReceived("+98912", QStringLiteral("دوم "), "6,2,3");
        clock.advance(kWindow + 200);
        const auto rows = reciRows(*store);
        ASSERT_EQ(rows.size(), 1);  // the same row, now whole and new again
        // The note is gone and the parts stand in order 1, 2, 3.
        EXPECT_EQ(rows[0][4], QStringLiteral("اول دوم سوم"));
        EXPECT_EQ(rows[0][3], store::kReceivedNew);
        EXPECT_EQ(incoming->waitingCount(), 0);
        EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);
    }
}

TEST_F(IncomingTest, AnIncompleteRowTheOperatorDeletedIsStoredAnew)
{
    // A 300 ms incomplete wait, so part 1 alone is stored soon.
    incoming->setIncompleteWait(300);
    incoming->OnNewSMSReceived("A", "1", "2,1,2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciRows(*store).size() == 1; }, 5000));
    // The operator deletes the incomplete row.
    QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("delete from reci"));
    store->appendReceived({"A", "10:00", "1403/09/26", store::kReceivedNew, "another message"});  // may take its rowid
    incoming->OnNewSMSReceived("A", "2", "2,2,2");
    clock.advance(kWindow + 200);
    // The other sender-A row is left untouched, and the completed message is stored as a new row
    // after it.
    EXPECT_EQ(numAndText(reciRows(*store)), (QStringList{"A|another message", "A|12"}));
}

TEST_F(IncomingTest, CallsAreRecordedOncePerCallApartFromTheReceived)
{
    QSignalSpy calls(incoming.get(), &Incoming::callReceived);
    // Three rings: two from the same number and one with no caller id give two callReceived
    // signals.
    incoming->OnNewCall("+98912");
    incoming->OnNewCall("+98912");  // the next ring of the same call
    incoming->OnNewCall("");        // no caller id
    EXPECT_EQ(calls.size(), 2);
    // Calls never start the merge timer.
    EXPECT_FALSE(timer.isActive());  // nothing to merge or store in `reci`
    // A real wait past the window, to show a call adds no row to reci.
    QTest::qWait(kWindow + 200);
    EXPECT_TRUE(reciRows(*store).isEmpty());
    QStringList recorded;
    QSqlQuery q(store->ADOConnection2());
    ASSERT_TRUE(q.exec(QStringLiteral("select num, time, date from calls order by rowid")));
    while (q.next())
        recorded << q.value(0).toString();
    // One calls row per call; the empty caller is recorded as an empty number.
    EXPECT_EQ(recorded, (QStringList{"+98912", ""}));
}

TEST_F(IncomingTest, TheBacklogIsStoredInTheOrderOfItsTimeStamps)
{
    using modemsim::ModemSim;
    Modem modem(*incoming);
    // In the modem before the connect; the locations do not follow the time stamps.
    modem.sim.storePdu(ModemSim::deliverPdu("+98935", "last", {}, "26121610050000"));
    modem.sim.storePdu(ModemSim::deliverPdu("+98912", "long 2", "0500030A0202", "26121610020100"));
    modem.sim.storePdu(ModemSim::deliverPdu("+98912", "second", {}, "26121610010000"));
    modem.sim.storePdu(ModemSim::deliverPdu("+98912", "long 1 ", "0500030A0201", "26121610020000"));
    modem.sim.storePdu(ModemSim::deliverPdu("+98912", "first", {}, "26121609590000"));
    // Connecting reads the backlog already in the modem.
    ASSERT_GT(modem.control.Connect(), 0) << modem.control.LastError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciRows(*store).size() == 4; }, 15000));
    // Rows follow the time stamps, and the two long parts are joined into one row.
    EXPECT_EQ(numAndText(reciRows(*store)),
              (QStringList{"+98912|first", "+98912|second", "+98912|long 1 long 2", "+98935|last"}));
}

TEST_F(IncomingTest, HostileTextsAndSendersAreStoredLosslessly)
{
    // An empty sender, control characters with an escape sequence and U+202E, a sender with SQL
    // text paired with a 10000-character body, and an emoji with Persian text and a newline.
    const QList<std::pair<QString, QString>> messages = {
        {QString(), QStringLiteral("empty sender")},
        {QStringLiteral("BANK-INFO"), QStringLiteral("a\x01\x1b[2J\tb\r\nc") + QChar(0x202e) + QStringLiteral("txet")},
        {QStringLiteral("+98'; drop table reci; --"), QStringLiteral("x").repeated(10000)},
        {QStringLiteral("+98935"), QStringLiteral("😀 سلام\n")},
    };
    for (const auto& [number, text] : messages)
        incoming->OnNewSMSReceived(number, text, QString());
    // Each sender stored the previous one; the journal gives the last one back
    // unchanged after a crash.
    incoming.reset();
    start();
    // Only the last message was still in the journal, so the replay stores exactly one.
    EXPECT_EQ(incoming->replayJournal(), 1);
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), messages.size());
    // Each number and text comes back exactly as given, in arrival order.
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], messages[i].first);
        EXPECT_EQ(rows[i][4], messages[i].second);
    }
}

TEST_F(IncomingTest, KilledDuringTheWindowLosesNothing)
{
    // Parts 2 and 1 of reference 3 from one sender.
    incoming->OnNewSMSReceived("+98912", "second ", "3,2,2");
    incoming->OnNewSMSReceived("+98912", "first ", "3,1,2");
    incoming->OnNewSMSReceived("+98935", "other", "");
    // The run ends without storing (killed): the next start stores both.
    incoming.reset();
    // Stopped so no window fires after the simulated kill.
    timer.stop();
    EXPECT_TRUE(reciRows(*store).size() == 1);  // "+98912" was stored when "+98935" came
    start();
    // The replay stores only "other"; the joined message was already in reci.
    EXPECT_EQ(incoming->replayJournal(), 1);
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 2);
    // The joined text follows part numbers: "first " then "second ".
    EXPECT_EQ(rows[0][4], "first second ");
    EXPECT_EQ(rows[1][4], "other");
    EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);  // nothing left unstored
    EXPECT_EQ(incoming->replayJournal(), 0);  // nothing stored twice
}

TEST_F(IncomingTest, KilledBetweenStoringAndEmptyingTheJournalStoresEachMessageOnce)
{
    // An older row equal to one of the messages: it is no reason to drop that message.
    ASSERT_TRUE(store->appendReceived({"+98935", "09:00", "1403/09/25", store::kReceivedRead, "other"}));
    // A kill right after the first row of the store step, then right after the second.
    for (int killedAfter : {1, 2}) {
        SCOPED_TRACE(killedAfter);
        // Rows accumulate over both passes, so counts are taken relative to `before`.
        const qsizetype before = reciRows(*store).size();
        start();
        incoming->OnNewSMSReceived("+98912", "first", "");
        timer.stop();  // both messages wait for one store step
        incoming->OnNewSMSReceived("+98935", "other", "");
        // The journal as a run killed right after its Nth row would leave it.
        QByteArray left;
        int storedRows = 0;
        // At the Nth stored signal the journal is copied: the state a kill at that moment would
        // leave on disk.
        QObject::connect(incoming.get(), &Incoming::stored, [&] {
            if (++storedRows == killedAfter) {
                QFile f(incoming->journalPath());
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                left = f.readAll();
            }
        });
        // sabre() runs the store step now and must succeed; here it writes both waiting messages,
        // one stored signal per row.
        ASSERT_TRUE(incoming->sabre());
        ASSERT_FALSE(left.isEmpty());
        incoming.reset();
        // The rows after the Nth were never written.
        QSqlQuery(store->ADOConnection2())
            .exec(QStringLiteral("delete from reci where rowid > (select max(rowid) from reci) - %1").arg(2 - killedAfter));
        {
            // The copied journal is written back, as the killed run would have left it.
            QFile f(dir.filePath(kJournalFile));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(left);
        }
        start();
        // The replay stores only the rows the kill lost: one, then none; the older equal "other"
        // row from before does not make it drop a message.
        EXPECT_EQ(incoming->replayJournal(), 2 - killedAfter);
        const auto rows = reciRows(*store);
        ASSERT_EQ(rows.size(), before + 2);
        EXPECT_EQ(rows[before][4], "first");
        EXPECT_EQ(rows[before + 1][4], "other");
        EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);
    }
}

// The modem's copy of a part taken before (it survived a kill or a refused
// delete) comes again at connect: it is let go, never stored twice; the same
// text at another time stamp is a message of its own.
TEST_F(IncomingTest, APartTakenBeforeIsLetGoNotStoredTwice)
{
    // Two stamps of the same day, differing only in time.
    const QString t1 = QStringLiteral("2026-12-16 10:00:00"), t2 = QStringLiteral("2026-12-16 10:05:00");
    // True means the part was taken, so the modem may delete its copy.
    EXPECT_TRUE(incoming->OnNewSMSReceived("A", "hello", "", t1));
    clock.advance(kWindow + 200);
    ASSERT_EQ(numAndText(reciRows(*store)), QStringList{"A|hello"});
    // The same text with the same stamp after storing is taken but let go: true, and no window
    // starts.
    EXPECT_TRUE(incoming->OnNewSMSReceived("A", "hello", "", t1));  // taken again: let go
    EXPECT_FALSE(timer.isActive());
    incoming.reset();
    start();
    incoming->replayJournal();
    QSignalSpy parts(incoming.get(), &Incoming::partReceived);
    // Still recognised after a restart; no partReceived is raised.
    EXPECT_TRUE(incoming->OnNewSMSReceived("A", "hello", "", t1));  // after a restart too
    EXPECT_EQ(parts.size(), 0);
    // A part still waiting in the journal, raised twice.
    incoming->OnNewSMSReceived("B", "p1", "5,1,2", t1);
    // The same part raised twice while still waiting counts once: the row is p1p2, not p1p1p2.
    incoming->OnNewSMSReceived("B", "p1", "5,1,2", t1);
    // p2 carries another stamp and still joins by its reference information.
    incoming->OnNewSMSReceived("B", "p2", "5,2,2", t2);
    incoming->OnNewSMSReceived("A", "hello", "", t2);
    // Without a stamp a message is never matched against another, so this third hello is stored
    // too.
    incoming->OnNewSMSReceived("A", "hello", "");  // no time stamp: never taken for another
    clock.advance(kWindow + 200);
    EXPECT_EQ(numAndText(reciRows(*store)), (QStringList{"A|hello", "B|p1p2", "A|hello", "A|hello"}));
}

// A part the journal could not take stays in the modem (false) but is stored
// when the database can take it; its copy, raised again at the next connect,
// is then let go.
TEST_F(IncomingTest, APartTheJournalCouldNotTakeIsStoredOnce)
{
    // A directory with the journal's name makes the journal impossible to write.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kJournalFile));  // the journal cannot be written
    QSignalSpy failed(incoming.get(), &Incoming::storeFailed);
    const QString t = QStringLiteral("2026-12-16 11:00:00");
    // False: the part could not be journaled, so the modem must keep it.
    EXPECT_FALSE(incoming->OnNewSMSReceived("A", "kept in the modem", "", t));
    ASSERT_EQ(failed.size(), 1);
    const QString error = failed.at(0).at(0).toString();
    // The error starts with the kept-in-the-modem text on its own line and names the journal file.
    EXPECT_TRUE(error.startsWith(QStringLiteral("پیام دریافتی ثبت نشد و در مودم باقی ماند\n"))) << error.toStdString();
    EXPECT_TRUE(error.contains(kJournalFile)) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("Unknown error"))) << error.toStdString();
    clock.advance(kWindow + 200);
    // The part is still stored after the window from memory, even though it never reached the
    // journal.
    EXPECT_EQ(numAndText(reciRows(*store)), QStringList{"A|kept in the modem"});
    incoming.reset();
    start();
    // After a restart the modem's copy with the same stamp is let go (true), not stored twice.
    EXPECT_TRUE(incoming->OnNewSMSReceived("A", "kept in the modem", "", t));
    clock.advance(kWindow + 200);
    EXPECT_EQ(numAndText(reciRows(*store)), QStringList{"A|kept in the modem"});
}

TEST_F(IncomingTest, AJournalThatIsNoRegularFileIsRefusedAtStartWithoutWaiting)
{
    // A FIFO at the journal path: reading it would block for lack of a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(incoming->journalPath()).constData(), 0644), 0);
    QSignalSpy failed(incoming.get(), &Incoming::storeFailed);
    // The replay returns 0 right away and reports the path as no regular file.
    EXPECT_EQ(incoming->replayJournal(), 0);  // a FIFO without a writer: no hang
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(),
              QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد").arg(incoming->journalPath()));
}

TEST_F(IncomingTest, AFailedStoreKeepsTheTextRetriesAndTellsOnce)
{
    QSignalSpy failed(incoming.get(), &Incoming::storeFailed);
    // Renaming reci makes every insert fail until it is renamed back.
    QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("alter table reci rename to reci_away"));
    incoming->OnNewSMSReceived("A", "kept text", "");
    incoming->OnNewSMSReceived("B", "next", "");  // storing A fails: B goes on
    EXPECT_EQ(incoming->PendingSender, "B");
    EXPECT_FALSE(incoming->sabre());               // the close fails too
    // Two failed stores still give only one storeFailed signal.
    EXPECT_EQ(failed.size(), 1);
    // Both messages are held unstored, in memory or in the journal.
    EXPECT_EQ(incoming->unstoredCount(), 2);
    EXPECT_TRUE(timer.isActive());                 // a retry is on its way
    // With the table back, the timer's retry stores both within 3 s, in arrival order.
    QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("alter table reci_away rename to reci"));
    QSignalSpy stored(incoming.get(), &Incoming::stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.size() == 2; }, 3000));
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][4], "kept text");
    EXPECT_EQ(rows[1][4], "next");
    EXPECT_EQ(incoming->unstoredCount(), 0);
    EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);  // nothing left unstored
}

TEST(Reports, RoutingBySendMode)
{
    struct Case {
        bool oneNumber;
        int status;
        bool box;
        QString text;
    };
    // In a list line the number and the time are each padded with spaces, and the status text
    // follows.
    const QString line = QStringLiteral("Number :  +98912              Time :  26/12/16 10:15              ");
    // With oneNumber set, status 1 gives a message-box text, 3 and 0 give kReportFailed in the
    // box, and 2 stays in the list as pending; without it every status becomes a list line.
    const QList<Case> cases = {
        {true, 1, true, QStringLiteral("پیام ارسالی شما به شماره\n   +98912    \nبا موفقیت ارسال گردید26/12/16 10:15")},
        {true, 3, true, kReportFailed},
        {true, 0, true, kReportFailed},
        {true, 2, false, line + kStatusPending},  // still trying: no failure, kept in the list
        {false, 2, false, line + kStatusPending},
        {false, 1, false, line + kStatusDelivered},
        {false, 3, false, line + kStatusFailed},
    };
    for (const Case& c : cases) {
        const ReportRoute r = routeReport(c.oneNumber, "+98912", "26/12/16 10:15", c.status);
        EXPECT_EQ(r.messageBox, c.box) << c.oneNumber << c.status;
        EXPECT_EQ(r.text, c.text) << c.oneNumber << c.status;
    }
}

TEST(Reports, FlushAndAppendToDeliverTxt)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // Text that is only blanks counts as success and writes no file.
    EXPECT_TRUE(flushReports(folder, QStringLiteral("  \n ")));
    EXPECT_FALSE(QFile::exists(folder + kDeliverFile));  // blank: nothing written
    EXPECT_TRUE(appendReportLine(folder, "one"));
    EXPECT_TRUE(appendReportLine(folder, "two"));
    QString text;
    TextFile::read(folder + kDeliverFile, text);
    // Each appended line ends with CRLF.
    EXPECT_EQ(text, "one\r\ntwo\r\n");
    EXPECT_TRUE(flushReports(folder, "three"));
    TextFile::read(folder + kDeliverFile, text);
    // Flushing replaces the whole file with the text as given, adding no CRLF.
    EXPECT_EQ(text, "three");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // One ports folder for the whole run, kept alive until RUN_ALL_TESTS returns; the environment
    // variable points the engine at it.
    QTemporaryDir ports;
    g_ports = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
