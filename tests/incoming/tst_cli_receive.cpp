// varkul-cli receive as a real process against the simulated modem, storing into
// real SQLite files: merged rows, report lines, the folder lock, and a kill in
// the middle of the merge window.
#include "ModemSim.h"
#include "Schema.h"
#include "TextFile.h"

#include <QCoreApplication>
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

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kNumber = QStringLiteral("+989121112233");
const QString p1 = QStringLiteral("سلام، این پیام ");
const QString p2 = QStringLiteral("سه بخشی است که ");
const QString p3 = QStringLiteral("نامرتب می رسد.");

class CliReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), folder.path(), nullptr, &error));
        sim.linkAs(ports.path().toStdString(), "com1");
    }

    // Starts `varkul-cli receive` on the folder and waits until it listens.
    std::unique_ptr<QProcess> start(const QStringList& extra)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARKUL_PORTS_DIR"), ports.path());
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(VARKUL_CLI), QStringList{"receive", "--engine", "native", "--port", "COM1, 115200",
                                                         "--folder", folder.path()} + extra);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            p->waitForReadyRead(50);
            stderrText += QString::fromUtf8(p->readAllStandardError());
            return stderrText.contains("listening") || p->state() == QProcess::NotRunning;
        }, 15000)) << stderrText.toStdString();
        return p;
    }

    QStringList reciTexts()
    {
        QStringList texts;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(folder.filePath(QStringLiteral("sere.dll")));
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("select num, pos, matn from reci order by rowid"));
            while (q.next())
                texts << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return texts;
    }

    QTemporaryDir folder, ports;
    modemsim::ModemSim sim;
    QString stderrText;
};

}  // namespace

TEST_F(CliReceive, StoresMergedPartsPrintsThemAndAppendsReports)
{
    auto p = start({"--window", "800", "--for", "60"});
    ASSERT_EQ(p->state(), QProcess::Running);

    // The folder is locked while it runs.
    QProcess second;
    second.start(QStringLiteral(VARKUL_CLI), {"receive", "--folder", folder.path(), "--for", "1"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("in use"));

    sim.deliverPart(kNumber, p2, 9, 2, 3);
    sim.deliverPart(kNumber, p1, 9, 1, 3);
    sim.deliverPart(kNumber, p3, 9, 3, 3);
    sim.deliverReport(77, "+989350000000", 0);  // a report for a message never sent
    QString out;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        p->waitForReadyRead(50);
        out += QString::fromUtf8(p->readAllStandardOutput());
        return out.contains(u'\n');
    }, 20000));
    EXPECT_EQ(out, kNumber + u'\t' + p1 + p2 + p3 + u'\n');
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p2 + p3});
    QString deliver;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return varkul::TextFile::read(folder.filePath("deliver.txt"), deliver) == varkul::TextFile::Status::Ok;
    }, 5000));
    EXPECT_TRUE(deliver.startsWith(QStringLiteral("Number :  ") + "+989350000000" + QString(14, u' ') + "Time :  "))
        << deliver.toStdString();

    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
}

TEST_F(CliReceive, KilledFiveSecondsAfterTheFirstPartLosesNothing)
{
    auto p = start({"--for", "60"});  // the full 12-second window
    ASSERT_EQ(p->state(), QProcess::Running);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    sim.deliverPart(kNumber, p2, 11, 2, 3);
    sim.deliverPart(kNumber, p1, 11, 1, 3);
    // Both parts reached the journal and left the modem.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile j(folder.filePath("reci.jnl"));
        return j.open(QIODevice::ReadOnly) && j.readAll().count('\n') == 2 && sim.stored("SM").empty();
    }, 5000));
    QTest::qWait(int(std::max<qint64>(0, 5000 - sinceFirst.elapsed())));
    p->kill();
    p->waitForFinished(5000);
    EXPECT_TRUE(reciTexts().isEmpty());

    // The next start stores what the killed run had, in part order.
    stderrText.clear();
    auto next = start({"--for", "1"});
    ASSERT_TRUE(next->waitForFinished(15000));
    EXPECT_EQ(next->exitCode(), 0) << stderrText.toStdString();
    EXPECT_EQ(QString::fromUtf8(next->readAllStandardOutput()), kNumber + u'\t' + p1 + p2 + u'\n');
    EXPECT_EQ(reciTexts(), QStringList{kNumber + QStringLiteral("|جدید|") + p1 + p2});
    EXPECT_EQ(QFileInfo(folder.filePath("reci.jnl")).size(), 0);
}

TEST(CliReceiveUsage, BadOptionsExitTwo)
{
    for (const QStringList& args : {QStringList{"--for"}, {"--for", "0"}, {"--window", "x"}, {"--mode", "parallel"},
                                    {"--frobnicate"}}) {
        QProcess p;
        p.start(QStringLiteral(VARKUL_CLI), QStringList{"receive"} + args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("usage: varkul-cli receive"));
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
