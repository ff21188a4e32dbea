// The jobs of the program on a full disk, as varkul-cli runs them on the same
// code as the window: each says "دیسک پر است" with what was not done (never a
// text of the system or of SQLite), loses nothing, and a job that only reads
// works. The program folder lives on a small tmpfs of its own (SmallDisk.h).
#include "ModemSim.h"
#include "Recipients.h"
#include "Schema.h"
#include "SmallDisk.h"
#include "Store.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct JobRun {
    int code = -1;
    QString out, err;
};

}  // namespace

TEST(FullDisk, EveryJobSaysTheDiskIsFullLosesNothingAndReadingWorks)
{
    SmallDisk disk(3 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString program = disk.path() + QStringLiteral("/program");
    const QString media = disk.path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(media));
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), program, nullptr, &error))
        << error.toStdString();
    QTemporaryDir elsewhere, ports;
    modemsim::ModemSim sim;
    ASSERT_TRUE(sim.linkAs(ports.path().toStdString(), "com1"));
    sim.storeSms(QStringLiteral("+989121112233"), QStringLiteral("پیام روی دیسک پر"));
    {
        // A group of two, and a send whose two recipients got the message.
        varkul::Store store(program);
        ASSERT_TRUE(store.open());
        store.ensureUnsentTable();
        varkul::Group g;
        ASSERT_EQ(store.createGroup(QStringLiteral("g"), &g), varkul::Store::CreateGroupResult::Created);
        for (int i = 1; i <= 2; ++i)
            ASSERT_TRUE(store.appendMember(g.gcode, varkul::Member{i, {}, {}, QStringLiteral("0912000000%1").arg(i), {}, {}}));
        varkul::RecipientTable& t = store.recipients();
        const auto send = t.startSend(QStringLiteral("گروه g"), QStringLiteral("2026-12-17 10:00:00"));
        ASSERT_TRUE(send);
        for (int i = 1; i <= 2; ++i) {
            const QString number = QStringLiteral("0912000000%1").arg(i);
            t.add(*send, varkul::RecipientResult{number, {}, QStringLiteral("COM1"), varkul::recipients::kSent, {},
                                                 {QString::number(i)}, 1, QStringLiteral("2026-12-17 10:00:00")});
            t.matchReport(i, number, 1, QStringLiteral("2026-12-17 10:01:00"));
        }
        ASSERT_TRUE(t.flush());
        store.close();
    }
    const QString csv = elsewhere.filePath(QStringLiteral("more.csv"));
    ASSERT_EQ(varkul::TextFile::write(csv, QStringLiteral("name,number\r\nعلی,09123333333\r\n")),
              varkul::TextFile::Status::Ok);
    const auto cli = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARKUL_PORTS_DIR"), ports.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VARKUL_CLI), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return JobRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    // An earlier backup, made while there was room.
    ASSERT_EQ(cli({"backup", "--program-folder", program, media}).code, 0);
    const QString earlierBackup = media + QStringLiteral("/Varkul Backup/varksBack.cfg");
    const QByteArray groupsBefore = digest(program + QStringLiteral("/varks.dll"));
    const QByteArray messagesBefore = digest(program + QStringLiteral("/sere.dll"));
    const QByteArray backupBefore = digest(earlierBackup);
    ASSERT_FALSE(backupBefore.isEmpty());

    disk.fill();
    const struct {
        const char* what;
        QStringList args;
        int code;
        QString says;        // part of stderr ("دیسک پر است" and what was not done), empty when it works
        QString out;         // part of stdout
    } jobs[] = {
        {"backup", {"backup", "--program-folder", program, media}, 1,
         QStringLiteral("دیسک پر است و نسخه پشتیبان تهیه نشد"), {}},
        {"member import", {"members", "--program-folder", program, "import", "g", csv}, 1,
         QStringLiteral("دیسک پر است: اعضای فایل وارد نشدند"), {}},
        {"member import into a new group", {"members", "--program-folder", program, "import", "h", csv, "--create"}, 1,
         QStringLiteral("دیسک پر است: گروه ساخته نشد"), {}},
        {"receive", {"receive", "--folder", program, "--engine", "native", "--port", "COM1, 115200", "--for", "2"}, 1,
         QStringLiteral("دیسک پر است"), {}},
        // Reading needs no room.
        {"report", {"report", "--folder", program}, 0, {},
         QStringLiteral("09120000001\tdelivered\t2026-12-17 10:01:00\n09120000002\tdelivered")},
        {"report of the sends", {"report", "--sends", "--folder", program}, 0, {}, QStringLiteral("گروه g\t2\t2")},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.what);
        const JobRun r = cli(job.args);
        EXPECT_EQ(r.code, job.code) << r.err.toStdString();
        if (job.says.isEmpty())
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.contains(job.says)) << r.err.toStdString();
        for (const char* foreign : {"Unknown error", "disk I/O error", "database or disk is full", "No space left"})
            EXPECT_FALSE(r.err.contains(QLatin1String(foreign))) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(job.out)) << r.out.toStdString();
        // Nothing lost: the databases and the earlier backup as they were, the message in the modem.
        EXPECT_EQ(digest(program + QStringLiteral("/varks.dll")), groupsBefore);
        EXPECT_EQ(digest(program + QStringLiteral("/sere.dll")), messagesBefore);
        EXPECT_EQ(digest(earlierBackup), backupBefore);
        EXPECT_EQ(sim.stored("SM").size(), 1u);
        EXPECT_EQ(QDir(media + QStringLiteral("/Varkul Backup")).entryList(QDir::Files),
                  (QStringList{QStringLiteral("tarikh.txt"), QStringLiteral("varksBack.cfg")}));
    }
    disk.release();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
