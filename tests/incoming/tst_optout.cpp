// Replies that ask for no more messages: the store step puts their sender on the
// block list (in the window and in varkul-cli receive, which share it), the
// message itself is stored as before, and the optional confirmation goes back
// once per number through the modem the reply came on.
#include "BlockList.h"
#include "Incoming.h"
#include "ModemSim.h"
#include "OptOutReplies.h"
#include "Schema.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

// Lets gtest print QString values in failure messages as quoted UTF-8 text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace varkul;
using namespace varkul::incoming;
namespace bl = varkul::blocklist;

namespace {

// Passed to Incoming as its last constructor argument; the CLI test gives the same number through
// --window.
constexpr int kWindow = 200;

// Each test gets fresh databases in its own temporary folder, and the block-list settings are
// saved into that folder, so settings saved by one test reach no other.
class OptOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        store = std::make_unique<Store>(dir.path());
        ASSERT_TRUE(store->open());
        // The clock lambda returns a fixed stamp, so the block list's added field is predictable:
        // the stamp's second part, a space, then its first part.
        incoming = std::make_unique<Incoming>(*store, timer, [] { return Stamp{"10:15", "1403/09/26"}; }, kWindow);
    }
    // One message from number, stored at once.
    void receive(const QString& number, const QString& text)
    {
        // The modem test forwards a signal argument in this third place; here it is empty.
        ASSERT_TRUE(incoming->OnNewSMSReceived(number, text, QString()));
        // Calls the timer's slot directly instead of waiting for the QTimer, so the store step,
        // block-list check included, has run before the next line.
        incoming->Timer7Timer();
    }
    QStringList listed()
    {
        QStringList out;
        // Through value_or, a failed read gives an empty list, the same as a list with no entries;
        // each row becomes number|added|how|text.
        for (const BlockedNumber& b : BlockList(*store).rows().value_or(QList<BlockedNumber>{}))
            out << b.num + u'|' + b.added + u'|' + b.how + u'|' + b.matn;
        return out;
    }
    qint64 reciCount()
    {
        QSqlQuery q(store->ADOConnection2());
        q.exec(QStringLiteral("select count(*) from reci"));
        // Returns -1 when the query gives no row, so a failed count is not mistaken for zero
        // messages.
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    // Declared first so it outlives the members below, which are destroyed in reverse order:
    // incoming holds references to store and timer and goes first, then the store closes before
    // the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QTimer timer;
    std::unique_ptr<Incoming> incoming;
};

}  // namespace

TEST_F(OptOutTest, AnOptOutReplyBlocksItsSenderOnceAndIsStoredAsBefore)
{
    QSignalSpy opted(incoming.get(), &Incoming::optedOut);
    // The listed text keeps its outer spaces, and the listed number has the +98 prefix replaced by
    // a leading 0.
    receive(QStringLiteral("+989121234567"), QStringLiteral(" لغو ۱۱ "));
    // The same word at the start of a longer text does not block this sender; only the first
    // number appears in the list below.
    receive(QStringLiteral("+989351112222"), QStringLiteral("لغو نکنید، ادامه بدهید"));
    // A second opt-out from a listed number adds no row and emits no second optedOut.
    receive(QStringLiteral("+989121234567"), QStringLiteral("STOP"));  // on the list already
    EXPECT_EQ(reciCount(), 3);  // every message stored, as ever
    EXPECT_EQ(listed(), QStringList{QStringLiteral("09121234567|1403/09/26 10:15|reply| لغو ۱۱ ")});
    ASSERT_EQ(opted.count(), 1);
    EXPECT_EQ(opted.at(0).at(0).toString(), QStringLiteral("+989121234567"));
}

TEST_F(OptOutTest, EmptyWordsTurnItOffAndOwnWordsCount)
{
    bl::Settings s;
    // With no words, nothing counts as an opt-out.
    s.words.clear();
    ASSERT_TRUE(bl::saveSettings(dir.path(), s, nullptr));
    receive(QStringLiteral("+989121234567"), QStringLiteral("لغو"));
    EXPECT_TRUE(listed().isEmpty());
    // The settings are saved after Incoming was built and still take effect, so they are read at
    // each store step; the new list replaces the old words, so the earlier word stops counting.
    s.words = {QStringLiteral("انصراف")};
    ASSERT_TRUE(bl::saveSettings(dir.path(), s, nullptr));
    receive(QStringLiteral("+989121234567"), QStringLiteral("لغو"));
    receive(QStringLiteral("+989350000000"), QStringLiteral("انصراف"));
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(listed().first().startsWith(QStringLiteral("09350000000|")));
}

// A closed groups database (a backup copying it) loses the opt-out, never the message.
TEST_F(OptOutTest, AClosedGroupsDatabaseStillStoresTheMessage)
{
    // The block list is read through the groups database, which this closes; the message table
    // still takes the row.
    store->closeGroups();
    receive(QStringLiteral("+989121234567"), QStringLiteral("لغو"));
    EXPECT_EQ(reciCount(), 1);
    // Reopened only so listed() can read; an empty list shows the opt-out was dropped, not kept
    // for later.
    ASSERT_TRUE(store->openGroups());
    EXPECT_TRUE(listed().isEmpty());
}

// The confirmation, when the settings ask for it, goes back through the modem
// the reply came on, once per number.
TEST_F(OptOutTest, ConfirmationGoesBackOncePerNumberThroughTheModem)
{
    bl::Settings s;
    s.confirm = true;
    s.confirmText = QStringLiteral("شما از فهرست حذف شدید");
    ASSERT_TRUE(bl::saveSettings(dir.path(), s, nullptr));
    modemsim::ModemSim sim;
    TKylixSMS control;
    control.setEngineName(QStringLiteral("native"));
    // The simulator's device path plus the speed, in the same "port, speed" form the CLI test
    // passes.
    control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    control.setRejectIncomingCall(0);
    OptOutReplies replies(*incoming, dir.path());
    replies.watch(&control);
    // Forwards the number, the text and the sixth signal argument to the store step, whose third
    // argument receive() leaves empty.
    QObject::connect(&control, &TKylixSMS::OnNewSMSReceived,
                     [this](int, int, const QString& n, const QString& t, const QString&, const QString& c, int, int) {
                         incoming->OnNewSMSReceived(n, t, c);
                     });
    ASSERT_GT(control.Connect(), 0) << control.LastError().toStdString();
    QSignalSpy replied(&replies, &OptOutReplies::replied);
    sim.deliverSms(QStringLiteral("+989121234567"), QStringLiteral("لغو"));
    // Waits up to 15 seconds for the simulated modem; the second argument of replied must be true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied.count() == 1; }, 15000));
    EXPECT_TRUE(replied.at(0).at(1).toBool());
    // A second opt-out from the same number, now already listed.
    sim.deliverSms(QStringLiteral("+989121234567"), QStringLiteral("stop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reciCount() == 2; }, 15000));
    // A stored count of 2 shows the second message was handled; the extra 300 ms lets any second
    // confirmation reach the simulator before the sent messages are counted.
    QTest::qWait(300);
    ASSERT_EQ(sim.sent().size(), 1u);
    EXPECT_EQ(sim.sent().front().number, "+989121234567");
    EXPECT_EQ(sim.sent().front().text, s.confirmText);
    EXPECT_EQ(replied.count(), 1);
    control.Disconnect();
}

// varkul-cli receive: the same step, and its lines.
TEST(OptOutCli, ReceiveBlocksTheSenderAndSaysSo)
{
    QTemporaryDir folder, ports;
    QString error;
    ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), folder.path(), nullptr, &error));
    modemsim::ModemSim sim;
    // Links the simulator as com1 under the ports folder; VARKUL_PORTS_DIR below points the CLI at
    // that folder, so the port name COM1 resolves to the simulator.
    sim.linkAs(ports.path().toStdString(), "com1");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARKUL_PORTS_DIR"), ports.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), {"receive", "--engine", "native", "--port", "COM1, 115200", "--folder",
                                         folder.path(), "--window", "200", "--for", "60"});
    QString err, out;
    // Reads stderr until the CLI says it is listening; a process that has already exited ends the
    // wait too, so the assertion prints the collected stderr instead of timing out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p.waitForReadyRead(50);
        err += QString::fromUtf8(p.readAllStandardError());
        return err.contains("listening") || p.state() == QProcess::NotRunning;
    }, 15000)) << err.toStdString();
    // This text alone, with no other word, is enough to block the sender under the default
    // settings.
    sim.deliverSms(QStringLiteral("+989121234567"), QStringLiteral("۱۱"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p.waitForReadyRead(50);
        out += QString::fromUtf8(p.readAllStandardOutput());
        return out.contains(QStringLiteral("blocked\t"));
    }, 20000)) << out.toStdString();
    // Stdout holds exactly two lines: the number and the text separated by a tab, then "blocked"
    // and the number.
    EXPECT_EQ(out, QStringLiteral("+989121234567\t۱۱\nblocked\t+989121234567\n"));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // The CLI must end with exit code 0 after SIGTERM.
    EXPECT_EQ(p.exitCode(), 0);
    QProcess list;
    // A separate CLI run reads the list that the receive run wrote into the same folder.
    list.start(QStringLiteral(VARKUL_CLI), {"block", "--folder", folder.path(), "list"});
    ASSERT_TRUE(list.waitForFinished(10000));
    const QString line = QString::fromUtf8(list.readAllStandardOutput());
    // One line: the number with 0 instead of +98, a date and a time, then how and text joined by
    // ": ".
    static const QRegularExpression form(QStringLiteral("^09121234567\t[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}\t"
                                                        "reply: ۱۱\n$"));
    EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
}

int main(int argc, char** argv)
{
    // QSignalSpy, QTimer, QProcess waits and qWaitFor need a core application for their event
    // loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
