// Received messages through the real engine against the simulated modem, stored
// in real SQLite files made from the shipped schema.
#include "DeliveryReports.h"
#include "Incoming.h"
#include "ModemSim.h"
#include "Schema.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace varkul;
using namespace varkul::incoming;

namespace {

QTemporaryDir* g_ports = nullptr;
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
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        store = std::make_unique<Store>(dir.path());
        ASSERT_TRUE(store->openMessages());
        start();
    }
    void start()
    {
        incoming = std::make_unique<Incoming>(*store, timer, [this] { return stamp; }, kWindow);
    }
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QTimer timer;
    Stamp stamp{QStringLiteral("10:15"), QStringLiteral("1403/09/26")};
    std::unique_ptr<Incoming> incoming;
};

// One simulator and a connected control whose received parts feed `incoming`.
struct Modem {
    modemsim::ModemSim sim;
    TKylixSMS control;
    explicit Modem(Incoming& in)
    {
        static int com = 1;
        sim.linkAs(g_ports->path().toStdString(), "com" + std::to_string(com));
        control.setEngineName(QStringLiteral("native"));
        control.setConnectionParameter(QStringLiteral("COM%1, 115200").arg(com++));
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
    ASSERT_GT(modem.control.Connect(), 0) << modem.control.LastError().toStdString();
    const QString p1 = QStringLiteral("سلام دوست عزیز، ");
    const QString p2 = QStringLiteral("این بخش دوم پیام است ");
    const QString p3 = QStringLiteral("و این پایان آن.");
    QSignalSpy parts(incoming.get(), &Incoming::partReceived);
    QSignalSpy stored(incoming.get(), &Incoming::stored);
    modem.sim.deliverPart("+989121112233", p2, 42, 2, 3);
    modem.sim.deliverPart("+989121112233", p1, 42, 1, 3);
    modem.sim.deliverPart("+989121112233", p3, 42, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.size() == 3; }, 15000));
    EXPECT_TRUE(reciRows(*store).isEmpty());  // still within the window
    EXPECT_EQ(incoming->ReceivedText, p1 + p2 + p3);
    ASSERT_TRUE(stored.wait(5000));
    stamp.time = QStringLiteral("10:16");  // later stamps do not touch the stored row
    const QList<QStringList> rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (QStringList{"+989121112233", "10:15", "1403/09/26", store::kReceivedNew, p1 + p2 + p3}));
    EXPECT_TRUE(incoming->PendingSender.isEmpty());
    EXPECT_EQ(incoming->ReceivedText, p1 + p2 + p3);  // the indicator still shows it
    EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);  // nothing left unstored
}

TEST_F(IncomingTest, MergeRulesBetweenSenders)
{
    incoming->OnNewSMSReceived("A", "a1", "");
    incoming->OnNewSMSReceived("A", "a2", "");  // a second message within the window joins
    incoming->OnNewSMSReceived("B", "b1", "");  // stores A at once
    ASSERT_EQ(reciRows(*store).size(), 1);
    EXPECT_EQ(reciRows(*store)[0][0], "A");
    EXPECT_EQ(reciRows(*store)[0][4], "a1a2");
    EXPECT_EQ(incoming->PendingSender, "B");
    QTest::qWait(kWindow + 200);
    incoming->OnNewSMSReceived("B", "b2", "");  // after the window: a new row
    EXPECT_TRUE(incoming->sabre());              // the close stores it
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1][4], "b1");
    EXPECT_EQ(rows[2][4], "b2");
    EXPECT_EQ(incoming->LastSender, "B");
}

TEST_F(IncomingTest, HostileTextsAndSendersAreStoredLosslessly)
{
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
    EXPECT_EQ(incoming->replayJournal(), 1);
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), messages.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], messages[i].first);
        EXPECT_EQ(rows[i][4], messages[i].second);
    }
}

TEST_F(IncomingTest, KilledDuringTheWindowLosesNothing)
{
    incoming->OnNewSMSReceived("+98912", "second ", "3,2,2");
    incoming->OnNewSMSReceived("+98912", "first ", "3,1,2");
    incoming->OnNewSMSReceived("+98935", "other", "");
    // The run ends without storing (killed): the next start stores both.
    incoming.reset();
    timer.stop();
    EXPECT_TRUE(reciRows(*store).size() == 1);  // "+98912" was stored when "+98935" came
    start();
    EXPECT_EQ(incoming->replayJournal(), 1);
    const auto rows = reciRows(*store);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][4], "first second ");
    EXPECT_EQ(rows[1][4], "other");
    EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);  // nothing left unstored
    EXPECT_EQ(incoming->replayJournal(), 0);  // nothing stored twice
}

TEST_F(IncomingTest, KilledBetweenStoringAndEmptyingTheJournalStoresEachMessageOnce)
{
    // An older row equal to one of the messages: it is no reason to drop that message.
    ASSERT_TRUE(store->appendReceived({"+98935", "09:00", "1403/09/25", store::kReceivedRead, "other"}));
    for (int killedAfter : {1, 2}) {
        SCOPED_TRACE(killedAfter);
        const qsizetype before = reciRows(*store).size();
        start();
        incoming->OnNewSMSReceived("+98912", "first", "");
        timer.stop();  // both messages wait for one store step
        incoming->OnNewSMSReceived("+98935", "other", "");
        // The journal as a run killed right after its Nth row would leave it.
        QByteArray left;
        int storedRows = 0;
        QObject::connect(incoming.get(), &Incoming::stored, [&] {
            if (++storedRows == killedAfter) {
                QFile f(incoming->journalPath());
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                left = f.readAll();
            }
        });
        ASSERT_TRUE(incoming->sabre());
        ASSERT_FALSE(left.isEmpty());
        incoming.reset();
        // The rows after the Nth were never written.
        QSqlQuery(store->ADOConnection2())
            .exec(QStringLiteral("delete from reci where rowid > (select max(rowid) from reci) - %1").arg(2 - killedAfter));
        {
            QFile f(dir.filePath(kJournalFile));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(left);
        }
        start();
        EXPECT_EQ(incoming->replayJournal(), 2 - killedAfter);
        const auto rows = reciRows(*store);
        ASSERT_EQ(rows.size(), before + 2);
        EXPECT_EQ(rows[before][4], "first");
        EXPECT_EQ(rows[before + 1][4], "other");
        EXPECT_EQ(QFileInfo(incoming->journalPath()).size(), 0);
    }
}

TEST_F(IncomingTest, AFailedStoreKeepsTheTextRetriesAndTellsOnce)
{
    QSignalSpy failed(incoming.get(), &Incoming::storeFailed);
    QSqlQuery(store->ADOConnection2()).exec(QStringLiteral("alter table reci rename to reci_away"));
    incoming->OnNewSMSReceived("A", "kept text", "");
    incoming->OnNewSMSReceived("B", "next", "");  // storing A fails: B goes on
    EXPECT_EQ(incoming->PendingSender, "B");
    EXPECT_FALSE(incoming->sabre());               // the close fails too
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(incoming->unstoredCount(), 2);
    EXPECT_TRUE(timer.isActive());                 // a retry is on its way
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
    const QString line = QStringLiteral("Number :  +98912              Time :  26/12/16 10:15");
    const QList<Case> cases = {
        {true, 1, true, QStringLiteral("پیام ارسالی شما به شماره\n   +98912    \nبا موفقیت ارسال گردید26/12/16 10:15")},
        {true, 2, true, kReportFailed},
        {true, 0, true, kReportFailed},
        {false, 2, false, line},
        {false, 1, false, line},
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
    EXPECT_TRUE(flushReports(folder, QStringLiteral("  \n ")));
    EXPECT_FALSE(QFile::exists(folder + kDeliverFile));  // blank: nothing written
    EXPECT_TRUE(appendReportLine(folder, "one"));
    EXPECT_TRUE(appendReportLine(folder, "two"));
    QString text;
    TextFile::read(folder + kDeliverFile, text);
    EXPECT_EQ(text, "one\r\ntwo\r\n");
    EXPECT_TRUE(flushReports(folder, "three"));
    TextFile::read(folder + kDeliverFile, text);
    EXPECT_EQ(text, "three");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
