// Backup and restore on real SQLite files: the page (real widgets, offscreen) and
// varkul-cli must agree on the files, the checks and the outcome.
#include "Backup.h"
#include "BlockList.h"
#include "BackupPage.h"
#include "InputFile.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "Startup.h"
#include "Store.h"
#include "TextFile.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QSqlError>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/stat.h>

using namespace varkul;
using namespace varkul::backup;

namespace {

// Reads the whole file. A file that cannot be opened gives an empty array, the same as an empty
// file, so byte comparisons in the tests treat a missing file and an empty one alike.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates the target first. Returns true only when the open succeeded and every byte was
// written; a short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Runs the built varkul-cli, whose path comes from the VARKUL_CLI macro. Returns its exit code, or
// -1 when it runs past 30 seconds or does not end normally. The tests read 0 as done, 1 as refused
// and 2 as wrong arguments.
int runCli(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(VARKUL_CLI), args);
    // On timeout it returns before stderr is read, so `err` keeps whatever it held before the
    // call.
    if (!p.waitForFinished(30000))
        return -1;
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    // A crash maps to -1, which can never equal the 0, 1 or 2 the tests expect.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// While alive, collects what goes to stderr through Qt's warnings.
class Warnings {
public:
    // Points the one shared slot at this object and keeps the handler it replaces. The handler
    // does not pass messages on, so while this object lives Qt's messages are captured and not
    // printed.
    Warnings()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&Warnings::handle);
    }
    // Puts the earlier handler back first, then empties the slot; `handle` ignores messages while
    // the slot is null.
    ~Warnings()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    // Locked because the handler may run on whatever thread logs the message.
    QString text() const
    {
        std::lock_guard lock(mutex_);
        return lines_.join(QLatin1Char('\n'));
    }

private:
    // A function-local static is the slot `handle` reads. A plain function pointer passed to
    // qInstallMessageHandler cannot carry `this`.
    static Warnings*& current()
    {
        static Warnings* w = nullptr;
        return w;
    }
    // Every message type is kept alike; the type and context are dropped.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (Warnings* w = current()) {
            std::lock_guard lock(w->mutex_);
            w->lines_ << message;
        }
    }
    // Mutable so that the const text() can lock it.
    mutable std::mutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// Flips bytes past the first page of a database file: SQLite still opens it, its
// quick check fails.
bool damage(const QString& file)
{
    // For a file of 8192 bytes, indices 4096, 4103, … up to 8191 are XORed with 0x5a, which flips
    // 586 bytes. A nonzero XOR always changes the byte. Files of 4096 bytes or less are left
    // untouched, and the function returns false.
    QByteArray data = bytes(file);
    if (data.size() <= 4096)
        return false;
    for (qsizetype i = 4096; i < data.size(); i += 7)
        data[i] = char(data[i] ^ 0x5a);
    return writeBytes(file, data);
}

class BackupTest : public ::testing::Test {
protected:
    // Order matters here. The databases are built from the schema file, the marker is written, the
    // store opens, the member data and one unsent row go in, and only then is `original` taken.
    // After that the page is made with its hooks replaced.
    void SetUp() override
    {
        ASSERT_TRUE(program.isValid() && media.isValid());
        QString error;
        // Creates the databases in the program folder from the schema file named by the
        // VARKUL_SCHEMA_FILE macro, so every test starts from fresh files.
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), program.path(), nullptr, &error))
            << error.toStdString();
        // The marker kMarkerSource must exist for a restore. RestoreChecksBeforeTouchingAnything
        // removes it to see the restore refuse with kNotWritable.
        ASSERT_TRUE(writeBytes(program.filePath(kMarkerSource), "1"));
        store = std::make_unique<Store>(program.path());
        ASSERT_TRUE(store->openGroups());
        store->ensureUnsentTable();
        // Each member is {name, family, num, tart, targ}. `{}` leaves a field empty, so some rows
        // have blanks in different columns.
        addGroup(QStringLiteral("دوستان"), {{QStringLiteral("علی"), QStringLiteral("رضایی"), QStringLiteral("09121111111"), QStringLiteral("03/08"), {}},
                                             {QStringLiteral("Sara"), {}, QStringLiteral("09352222222"), {}, QStringLiteral("12/29")}});
        addGroup(QStringLiteral("همکاران"), {{{}, {}, QStringLiteral("09133333333"), {}, {}}});
        ASSERT_TRUE(store->appendUnsent(QStringLiteral("x"), {}, QStringLiteral("0912")));
        original = dump();

        // The hooks make the page predictable. The date is fixed, endApplication only counts the
        // calls, and the folder dialog returns `chosen` whatever start folder it is given. An
        // empty `chosen` acts as a cancelled dialog.
        page = std::make_unique<BackupPage>(*store);
        page->dateLine = [] { return QStringLiteral("1389/02/01"); };
        page->endApplication = [this] { ++ended; };
        page->chooseFolder = [this](const QString&) { return chosen; };
    }

    // Member ids are numbered from 1 within each group, in list order.
    void addGroup(const QString& name, const QList<QStringList>& members)
    {
        Group g;
        ASSERT_EQ(store->createGroup(name, &g), Store::CreateGroupResult::Created);
        int id = 1;
        for (const QStringList& m : members)
            ASSERT_TRUE(store->appendMember(g.gcode, {id++, m[0], m[1], m[2], m[3], m[4]}));
    }

    // Every row of `groups` and of every member table, in order.
    QStringList dump()
    {
        // Keeps the store as it was found: it opens the groups only when they are closed and
        // closes them again afterwards. That lets the tests call dump right after a CLI restore
        // that needed the store closed.
        const bool wasOpen = store->groupsOpen();
        if (!wasOpen)
            store->openGroups();
        QStringList out;
        QSqlQuery q(store->ADOConnection1());
        QStringList tables;
        // Member table names come from the `gcode` of each groups row. Ordering by code, and then
        // by rowid inside each table, makes two dumps comparable line for line.
        EXPECT_TRUE(q.exec(QStringLiteral("select code, gname, gcode from groups order by code")));
        while (q.next()) {
            out << QStringLiteral("groups|%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            tables << q.value(2).toString();
        }
        for (const QString& t : tables) {
            EXPECT_TRUE(q.exec(QStringLiteral("select * from \"%1\" order by rowid").arg(t))) << t.toStdString();
            while (q.next()) {
                QStringList row{t};
                for (int i = 0; i < q.record().count(); ++i)
                    row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
                out << row.join(QLatin1Char('|'));
            }
        }
        // The query is released before closeGroups so that the connection is not in use when it
        // closes.
        q.finish();
        if (!wasOpen)
            store->closeGroups();
        return out;
    }

    // Changes the live database so a restore has something to undo.
    void spoil()
    {
        // Deletes one group row but leaves its member table, and adds a group named "new". The
        // check that dump now differs from `original` makes a later match to `original` prove that
        // a restore happened.
        QSqlQuery q(store->ADOConnection1());
        ASSERT_TRUE(q.exec(QStringLiteral("delete from groups where gname='همکاران'")));
        ASSERT_EQ(store->createGroup(QStringLiteral("new")), Store::CreateGroupResult::Created);
        ASSERT_NE(dump(), original);
    }

    // The live database file that backups copy and that restores replace.
    QString live() const { return program.filePath(QStringLiteral("varks.dll")); }
    // The backup file inside the folder the backup makes under the chosen folder, not directly in
    // the chosen folder.
    QString backupFile() const { return backupFolderFor(media.path()) + kBackupFile; }
    // Files only, sorted by name, so fixed expected lists must be written in that order.
    QStringList programFiles() const { return QDir(program.path()).entryList(QDir::Files, QDir::Name); }

    // The page's resting state: both buttons enabled and both labels hidden. Each test checks this
    // after a click, whether the click succeeded or failed.
    void expectIdle()
    {
        EXPECT_TRUE(page->BitBtn45->isEnabled());
        EXPECT_TRUE(page->BitBtn46->isEnabled());
        EXPECT_TRUE(page->Label100->isHidden());
        EXPECT_TRUE(page->Label101->isHidden());
    }

    // Both temporary folders are deleted when each test ends, so no backup carries over from one
    // test to the next.
    QTemporaryDir program, media;
    std::unique_ptr<Store> store;
    std::unique_ptr<BackupPage> page;
    QStringList original;
    QString chosen;
    int ended = 0;
};

// Checks that a page backup can be restored by varkul-cli, and that a varkul-cli backup can be
// restored by the page.
TEST_F(BackupTest, PageBackupRestoresThroughCliAndBack)
{
    ui::BoxRecorder boxes;
    chosen = media.path();
    page->BitBtn45Click();
    EXPECT_EQ(boxes.texts(), QStringList{kBackupDone});
    EXPECT_TRUE(store->groupsOpen());
    expectIdle();
    // The path field shows the backup folder with native separators.
    EXPECT_EQ(page->Edit100->text(), QDir::toNativeSeparators(backupFolderFor(media.path())));
    EXPECT_EQ(bytes(backupFile()), bytes(live()));
    QString date;
    // The date file next to the backup holds what dateLine returned.
    ASSERT_EQ(TextFile::readValue(backupFolderFor(media.path()) + kDateFile, date), TextFile::Status::Ok);
    EXPECT_EQ(date, QStringLiteral("1389/02/01"));

    spoil();
    const QByteArray spoiled = bytes(live());
    // The live file is given mode 0644 so the restore has permissions to carry over.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(live(), mode));
    // Closed so that varkul-cli can replace the file.
    store->closeGroups();
    QString err;
    // Restored from the folder chosen for the backup: its "Varkul Backup" is found.
    EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(),
                      media.path()}, &err), 0) << err.toStdString();
    EXPECT_EQ(dump(), original);
    // Qt's permission flags are grouped as Owner 0x7000, User 0x0700, Group 0x0070 and Other
    // 0x0007. The mask 0x7077 drops the User bits, which depend on the account running the test.
    EXPECT_EQ(QFile::permissions(live()) & 0x7077, mode);  // owner, group and others as the replaced file had them
    // The replaced file stays beside the live one, with kReplacedSuffix added, holding the spoiled
    // bytes.
    EXPECT_EQ(bytes(live() + kReplacedSuffix), spoiled);
    EXPECT_FALSE(QFile::exists(backupFolderFor(media.path()) + kMarkerCopy));

    // The other way round: the command line backs up, the page restores.
    QTemporaryDir other;
    EXPECT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), other.path()}, &err), 0)
        << err.toStdString();
    ASSERT_TRUE(store->openGroups());
    spoil();
    boxes.clear();
    chosen = other.path();  // the folder chosen for the backup
    // A restore from the page ends the application: `ended` goes to 1 and the groups are left
    // closed.
    page->BitBtn46Click();
    EXPECT_EQ(boxes.texts(), QStringList{kRestoreDone});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(store->groupsOpen());
    EXPECT_EQ(dump(), original);
    EXPECT_FALSE(QFile::exists(backupFolderFor(other.path()) + kMarkerCopy));
    // After two restores there is still just one replaced file and no temporary file beside the
    // databases.
    EXPECT_EQ(programFiles(), (QStringList{kLastBackupFile, kMarkerSource, QStringLiteral("sere.dll"),
                                           QStringLiteral("varks.dll"), QStringLiteral("varks.dll.old")}));
}

// A second backup to the same place overwrites both the backup and its date; the folder still
// holds exactly two files.
TEST_F(BackupTest, SecondBackupReplacesBothFiles)
{
    ui::BoxRecorder boxes;
    chosen = media.path();
    page->BitBtn45Click();
    spoil();
    page->dateLine = [] { return QStringLiteral("1390/11/30"); };
    page->BitBtn45Click();
    EXPECT_EQ(boxes.texts(), (QStringList{kBackupDone, kBackupDone}));
    EXPECT_EQ(bytes(backupFile()), bytes(live()));
    QString date;
    TextFile::readValue(backupFolderFor(media.path()) + kDateFile, date);
    EXPECT_EQ(date, QStringLiteral("1390/11/30"));
    EXPECT_EQ(QDir(backupFolderFor(media.path())).entryList(QDir::Files).size(), 2);
}

// Failures leave the page idle, keep the store open and leave the data as it was.
TEST_F(BackupTest, FailedBackupSaysSoAndRestoresThePage)
{
    ui::BoxRecorder boxes;
    // Nothing chosen: only the path field says so.
    chosen.clear();
    // With nothing chosen, the page only writes kNothingChosen into its path field and shows no
    // box.
    page->BitBtn45Click();
    EXPECT_EQ(page->Edit100->text(), kNothingChosen);
    EXPECT_TRUE(boxes.texts().isEmpty());

    // The folder vanished after it was chosen; the chosen "folder" is a file.
    const QString file = media.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(writeBytes(file, "x"));
    // A missing folder and a plain file each get one kBackupFailed box from the page. varkul-cli
    // gives exit 1 with stderr starting with the same text.
    for (const QString& c : {media.filePath(QStringLiteral("gone")), file}) {
        boxes.clear();
        chosen = c;
        page->BitBtn45Click();
        ASSERT_EQ(boxes.texts().size(), 1) << c.toStdString();
        EXPECT_EQ(boxes.texts().first(), kBackupFailed) << c.toStdString();
        EXPECT_TRUE(store->groupsOpen());
        expectIdle();
        QString err;
        EXPECT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), c}, &err), 1);
        EXPECT_TRUE(err.startsWith(kBackupFailed)) << err.toStdString();
    }
    EXPECT_EQ(dump(), original);
}

// A copy that fails SQLite's quick check is no backup: it is removed, the earlier
// backup stays as it was, and the operator reads that the backup failed (the page's
// copy damaged on its way; varkul-cli copying a damaged database).
TEST_F(BackupTest, ACopyFailingItsCheckIsRemovedAndTheBackupFails)
{
    // A good backup is made first so that there is an earlier backup to preserve.
    chosen = media.path();
    {
        ui::BoxRecorder boxes;
        page->BitBtn45Click();
        ASSERT_EQ(boxes.texts(), QStringList{kBackupDone});
    }
    const QString folder = backupFolderFor(media.path());
    const QByteArray earlier = bytes(backupFile());
    const QStringList backupFiles{kDateFile, kBackupFile};
    ASSERT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), backupFiles);
    spoil();

    QString copied;
    // The hook runs on the page's fresh copy and damages it before the check, so the copy's check
    // fails. It records the copy's path.
    setCopyHook([&](const QString& copy) {
        copied = copy;
        damage(copy);
    });
    ui::BoxRecorder boxes;
    Warnings warnings;
    page->dateLine = [] { return QStringLiteral("1390/01/01"); };
    page->BitBtn45Click();
    // The hook is reset straight away so that later steps in this test copy normally.
    setCopyHook(nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{kBackupUnsound});
    // The box gives only the operator's message; the failure details go to Qt's log.
    EXPECT_FALSE(warnings.text().isEmpty());
    EXPECT_TRUE(copied.startsWith(folder)) << copied.toStdString();
    EXPECT_EQ(bytes(backupFile()), earlier);
    // The damaged copy is gone, and only the earlier date and backup files remain.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), backupFiles);
    QString date;
    TextFile::readValue(folder + kDateFile, date);
    EXPECT_EQ(date, QStringLiteral("1389/02/01"));
    EXPECT_TRUE(store->groupsOpen());
    expectIdle();

    store->closeGroups();
    // This time the live database itself is damaged. The ASSERT confirms the file is longer than
    // one page, so bytes were actually flipped.
    ASSERT_TRUE(damage(live()));
    QString err;
    EXPECT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), media.path()}, &err), 1);
    EXPECT_TRUE(err.startsWith(kBackupUnsound)) << err.toStdString();
    EXPECT_EQ(bytes(backupFile()), earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), backupFiles);
}

// The folder dialogs open where the last backup went, made by the page or by
// varkul-cli: the backup's at the chosen folder, the restore's at its "Varkul Backup".
TEST_F(BackupTest, DialogsOpenAtTheLastBackup)
{
    // Before any backup, both dialogs open at the home folder. Afterwards, the backup dialog opens
    // at the chosen folder and the restore dialog opens in the backup folder made under it.
    EXPECT_EQ(page->startFolder(false), QDir::homePath());
    EXPECT_EQ(page->startFolder(true), QDir::homePath());
    ui::BoxRecorder boxes;
    chosen = media.path();
    page->BitBtn45Click();
    EXPECT_EQ(page->startFolder(false), QDir::cleanPath(media.path()));
    EXPECT_EQ(page->startFolder(true), QDir::cleanPath(backupFolderFor(media.path())));

    QTemporaryDir other;
    QString err;
    store->closeGroups();
    ASSERT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), other.path()}, &err), 0)
        << err.toStdString();
    // A backup made by varkul-cli moves the restore dialog too.
    EXPECT_EQ(page->startFolder(true), QDir::cleanPath(backupFolderFor(other.path())));
    other.remove();
    // Once that folder is deleted, the restore dialog falls back to the home folder.
    EXPECT_EQ(page->startFolder(true), QDir::homePath());
}

TEST_F(BackupTest, RestoreRefusesWhatIsNotOurIntactDatabase)
{
    chosen = media.path();
    {
        ui::BoxRecorder boxes;
        page->BitBtn45Click();
    }
    const QByteArray good = bytes(backupFile());
    const QString folder = backupFolderFor(media.path());

    // Databases with `groups` whose member table is missing, or has a name that is
    // no member table name (though the table is there).
    QTemporaryDir scratch;
    // Builds a small database through the named connection "foreign". The db and query sit in an
    // inner scope so they are gone before removeDatabase, which Qt requires for the connection to
    // be removed cleanly.
    auto groupsFile = [&](const QString& file, const QString& gcode, bool makeTable) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("create table groups(code integer, gname varchar(50), gcode varchar(50))")));
            q.prepare(QStringLiteral("insert into groups values (1, 'a', ?)"));
            q.addBindValue(gcode);
            EXPECT_TRUE(q.exec());
            if (makeTable)
                EXPECT_TRUE(q.exec(QStringLiteral("create table \"%1\" (id integer, name varchar(50), family varchar(50),"
                                                  " num varchar(50), tart varchar(50), targ varchar(50))")
                                       .arg(QString(gcode).replace(u'"', QStringLiteral("\"\"")))));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        return bytes(file);
    };
    const QByteArray orphan = groupsFile(scratch.filePath(QStringLiteral("orphan.db")), QStringLiteral("1"), false);
    // The gcode here contains quotes and spaces, and a table with exactly that name is created,
    // yet the restore must still refuse it.
    const QByteArray oddName =
        groupsFile(scratch.filePath(QStringLiteral("odd.db")), QStringLiteral("1\" or \"x"), true);
    // The same flipping as in damage(), applied to the good backup's bytes.
    QByteArray flipped = good;
    for (qsizetype i = 4096; i < flipped.size(); i += 7)
        flipped[i] = char(flipped[i] ^ 0x5a);

    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not a database", QByteArray(8192, 'z')},
        {"empty", QByteArray()},
        {"damaged pages", flipped},
        {"member table missing", orphan},
        {"member table with a name no member table has", oddName},
    };
    // Every case below is tried against this spoiled state, which must survive each refusal.
    spoil();
    const QStringList before = dump();
    const QByteArray liveBefore = bytes(live());
    const QStringList filesBefore = programFiles();
    // Each case is tried twice: once by the page, which shows a single kNotOurDatabase box and
    // does not end the application, and once by varkul-cli, which exits with 1. The live file, the
    // program folder's files and the absence of a marker copy are checked after both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(folder + kBackupFile, c.content));
        ui::BoxRecorder boxes;
        chosen = folder;
        page->BitBtn46Click();
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_EQ(boxes.texts().first(), kNotOurDatabase);
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(store->groupsOpen());
        expectIdle();
        EXPECT_EQ(bytes(live()), liveBefore);
        EXPECT_EQ(programFiles(), filesBefore);
        EXPECT_FALSE(QFile::exists(folder + kMarkerCopy));

        store->closeGroups();
        QString err;
        EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(), folder}, &err), 1);
        EXPECT_TRUE(err.startsWith(kNotOurDatabase)) << err.toStdString();
        EXPECT_EQ(bytes(live()), liveBefore);
        EXPECT_EQ(programFiles(), filesBefore);
        // Reopened so that the next case starts with the store open, as the page expects.
        ASSERT_TRUE(store->openGroups());
    }
    EXPECT_EQ(dump(), before);
}

// The block list lives in the groups database: a backup carries it and a restore
// brings it back; a backup made before the list restores too (the table is made
// when the database opens); a list table without its columns is refused.
TEST_F(BackupTest, TheBlockListGoesWithTheBackupAndOlderBackupsStillRestore)
{
    // Two entries are added, one with a text and one without, and a snapshot of the rows is kept.
    BlockList list(*store);
    ASSERT_EQ(list.add(QStringLiteral("+989121111111"), blocklist::kByReply, QStringLiteral("1405/01/02 10:00"),
                       QStringLiteral("لغو")),
              BlockList::Added::Added);
    ASSERT_EQ(list.add(QStringLiteral("09350000000"), blocklist::kByHand, QStringLiteral("1405/01/02 10:01")),
              BlockList::Added::Added);
    const QList<BlockedNumber> blocked = *list.rows();
    {
        ui::BoxRecorder boxes;
        chosen = media.path();
        page->BitBtn45Click();
        ASSERT_EQ(boxes.texts(), QStringList{kBackupDone});
    }
    const QString folder = backupFolderFor(media.path());
    const QByteArray withList = bytes(folder + kBackupFile);
    // Each rewrite starts again from the backup that holds the list, so the statements of one case
    // never pile up on another's.
    auto rewriteBackup = [&](const QStringList& statements) {
        ASSERT_TRUE(writeBytes(folder + kBackupFile, withList));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(folder + kBackupFile);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& sql : statements)
                ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
    };
    // Calls restoreBackup directly with the store closed, then reopens the store. Reopening is
    // what makes a missing blocklist table.
    auto restore = [&] {
        store->closeGroups();
        const Result r = restoreBackup(program.path(), folder);
        EXPECT_TRUE(store->openGroups());
        return r;
    };
    auto listed = [&] {
        QStringList out;
        for (const BlockedNumber& b : BlockList(*store).rows().value_or(QList<BlockedNumber>{}))
            out << b.num + u'|' + b.added + u'|' + b.how + u'|' + b.matn;
        return out;
    };
    QStringList want;
    for (const BlockedNumber& b : blocked)
        want << b.num + u'|' + b.added + u'|' + b.how + u'|' + b.matn;

    // Taken off the list after the backup: the restore puts it back.
    ASSERT_EQ(list.remove(QStringLiteral("09121111111")), std::optional<qint64>(1));
    EXPECT_TRUE(restore().ok);
    EXPECT_EQ(listed(), want);
    EXPECT_EQ(dump(), original);

    // A backup without the table: restored, and the list is there (empty) once opened.
    rewriteBackup({QStringLiteral("drop table blocklist")});
    EXPECT_TRUE(restore().ok);
    EXPECT_TRUE(listed().isEmpty());
    // Adding works after a restore from a backup without the table, which shows the table was made
    // when the store opened.
    EXPECT_EQ(BlockList(*store).add(QStringLiteral("09121111111"), blocklist::kByHand, QStringLiteral("t")),
              BlockList::Added::Added);
    EXPECT_EQ(dump(), original);

    // A table of that name without the list's columns is no list of ours.
    rewriteBackup({QStringLiteral("drop table blocklist"), QStringLiteral("create table blocklist (x text)")});
    const QByteArray liveBefore = bytes(live());
    const Result refused = restore();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(bytes(live()), liveBefore);
}

// A backup holding a trigger or a view (one that never ends, as `groups` or as a member
// table), a backup that is no regular file (a FIFO, a link to /dev/zero) and one beyond
// the size limit are all refused at once, by the page and by varkul-cli, with the live
// database untouched and no temporary file left; one a killed restore left behind is
// removed by the next restore.
TEST_F(BackupTest, RestoreTakesOnlyPlainTablesFromARegularFileOfSaneSize)
{
    chosen = media.path();
    {
        ui::BoxRecorder boxes;
        page->BitBtn45Click();
    }
    const QString folder = backupFolderFor(media.path());
    const QByteArray good = bytes(backupFile());
    QTemporaryDir scratch;
    int n = 0;
    // Each variant is a numbered copy of the good backup with the statements applied, so the cases
    // do not affect one another.
    auto altered = [&](const QStringList& statements) {
        const QString file = scratch.filePath(QStringLiteral("%1.db").arg(++n));
        writeBytes(file, good);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("altered"));
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& sql : statements)
                EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("altered"));
        return bytes(file);
    };
    // A recursive CTE with no stop condition; %1 names its one column. Reading from such a view
    // would never end, so the check must not query it.
    const QString endless = QStringLiteral(
        "with recursive r(n) as (select 1 union all select n + 1 from r) "
        "select n as %1 from r");
    // `problem` must appear in both the captured warnings and in varkul-cli's stderr.
    const struct {
        const char* what;
        QByteArray content;
        QString problem;   // part of the message
    } databases[] = {
        {"a trigger", altered({QStringLiteral("create trigger wipe after insert on \"1\" begin delete from groups; end")}),
         QStringLiteral("trigger")},
        {"groups as an endless view",
         altered({QStringLiteral("alter table groups rename to g2"),
                  QStringLiteral("create view groups as select * from g2, (%1)").arg(endless.arg(QStringLiteral("x")))}),
         QStringLiteral("view")},
        {"a member table as an endless view",
         altered({QStringLiteral("drop table \"1\""),
                  QStringLiteral("create view \"1\" as select n as id, '' as name, '' as family, n as num, "
                                 "'' as tart, '' as targ from (%1)").arg(endless.arg(QStringLiteral("n")))}),
         QStringLiteral("view")},
        {"groups without gcode",
         altered({QStringLiteral("create table g2 as select code, gname from groups"),
                  QStringLiteral("drop table groups"), QStringLiteral("alter table g2 rename to groups")}),
         QStringLiteral("groups")},
        // Expressions that every later statement on the table would run, at their cost.
        {"a CHECK constraint",
         altered({QStringLiteral("drop table \"1\""),
                  QStringLiteral("create table \"1\" (id int, name varchar(40), family varchar(50), num varchar(15) "
                                 "not null check (length(hex(zeroblob(50000000))) > 0), tart varchar(5), "
                                 "targ varchar(5))")}),
         QStringLiteral("CHECK")},
        {"an expression index",
         altered({QStringLiteral("create index costly on \"1\"(length(hex(zeroblob(50000000))))")}),
         QStringLiteral("expression")},
        {"a generated column",
         altered({QStringLiteral("alter table \"1\" add column g int generated always as "
                                 "(length(hex(zeroblob(50000000)))) virtual")}),
         QStringLiteral("GENERATED")},
        {"a partial index", altered({QStringLiteral("create index some on \"1\"(id) where num <> ''")}),
         QStringLiteral("partial")},
        {"an index on another column", altered({QStringLiteral("create index bynum on \"1\"(num)")}),
         QStringLiteral("index on num")},
        {"a default", altered({QStringLiteral("alter table groups add column d text default 'x'")}),
         QStringLiteral("DEFAULT")},
        {"a key", altered({QStringLiteral("create table k (a integer primary key)")}), QStringLiteral("PRIMARY")},
        {"a unique column", altered({QStringLiteral("create table u (a text unique)")}), QStringLiteral("UNIQUE")},
        {"planner statistics", altered({QStringLiteral("analyze")}), QStringLiteral("sqlite_stat1")},
    };
    spoil();
    const QStringList before = dump();
    const QByteArray liveBefore = bytes(live());
    const QStringList filesBefore = programFiles();
    // The box says only the operator's message; what failed (the temporary file, the
    // text of the system or of SQLite) goes to stderr.
    const auto refused = [&](const QString& message, const QString& problem) {
        ui::BoxRecorder boxes;
        Warnings warnings;
        chosen = folder;
        QElapsedTimer timer;
        timer.start();
        page->BitBtn46Click();
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(boxes.texts(), QStringList{message});
        EXPECT_TRUE(warnings.text().contains(problem)) << warnings.text().toStdString();
        EXPECT_EQ(ended, 0);
        expectIdle();
        EXPECT_EQ(bytes(live()), liveBefore);
        EXPECT_EQ(programFiles(), filesBefore);

        store->closeGroups();
        QString err;
        EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(), folder}, &err), 1);
        EXPECT_TRUE(err.startsWith(message) && err.contains(problem)) << err.toStdString();
        EXPECT_EQ(bytes(live()), liveBefore);
        EXPECT_EQ(programFiles(), filesBefore);
        ASSERT_TRUE(store->openGroups());
    };
    for (const auto& c : databases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(folder + kBackupFile, c.content));
        refused(kNotOurDatabase, c.problem);
    }
    // Messages name the backup file with native separators.
    const QString name = QDir::toNativeSeparators(folder + kBackupFile);
    const struct {
        const char* what;
        std::function<bool()> make;
        QString message;
    } files[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(folder + kBackupFile).constData(), 0600) == 0; },
         store::kInputNotRegular.arg(name)},
        {"a link to /dev/zero", [&] { return QFile::link(QStringLiteral("/dev/zero"), folder + kBackupFile); },
         store::kInputNotRegular.arg(name)},
        {"beyond the limit", [&] {
             QFile f(folder + kBackupFile);
             return f.open(QIODevice::WriteOnly) && f.resize(kMaxDatabaseBytes + 1);
         },
         store::kInputTooLarge.arg(name, QStringLiteral("1 گیگابایت"))},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.what);
        // The old file is removed first, because mkfifo and link both fail when the name already
        // exists.
        QFile::remove(folder + kBackupFile);
        ASSERT_TRUE(c.make());
        refused(kRestoreFailed, c.message);
    }
    EXPECT_EQ(dump(), before);

    // A temporary file left beside varks.dll by a restore that was killed goes with the next restore.
    QFile::remove(folder + kBackupFile);
    ASSERT_TRUE(writeBytes(folder + kBackupFile, good));
    // A ".restore." file left beside varks.dll is removed by the next restore. The ".backup" file
    // does not have that form and stays.
    ASSERT_TRUE(writeBytes(live() + QStringLiteral(".restore.Ab12Cd"), good.left(100)));
    ASSERT_TRUE(writeBytes(live() + QStringLiteral(".backup"), "kept"));
    store->closeGroups();
    QString err;
    EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(), folder}, &err), 0)
        << err.toStdString();
    EXPECT_EQ(programFiles(), (QStringList{kLastBackupFile, kMarkerSource, QStringLiteral("sere.dll"),
                                           QStringLiteral("varks.dll"), QStringLiteral("varks.dll.backup"),
                                           QStringLiteral("varks.dll.old")}));
    EXPECT_EQ(dump(), original);
}

TEST_F(BackupTest, RestoreChecksBeforeTouchingAnything)
{
    // Files are placed directly in the chosen folder, not in a backup folder under it.
    const QString folder = media.path() + QLatin1Char('/');
    const QByteArray db = bytes(live());
    const struct {
        const char* what;
        QStringList files;   // made in the chosen folder
        bool removeMarkerSource;
        QStringList messages;
        bool restores;
    } cases[] = {
        {"nothing there", {}, false, {kNoBackupFile}, false},
        {"older layout", {kOlderLayoutFile}, false, {kNoBackupFile, kOlderLayout}, false},
        {"both layouts", {kBackupFile, kOlderLayoutFile}, false, {kRestoreDone}, true},
        {"no bmin.cnt to prove the folder writable", {kBackupFile}, true, {kNotWritable}, false},
        {"stale bmn.cnt counts", {kBackupFile, kMarkerCopy}, true, {kRestoreDone}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Wipes and refills the chosen folder and the marker. It runs again before the varkul-cli
        // step, because the page's restore may have changed both.
        auto prepare = [&] {
            QDir(media.path()).removeRecursively();
            QDir().mkpath(media.path());
            QFile::remove(program.filePath(kMarkerSource));
            if (!c.removeMarkerSource)
                writeBytes(program.filePath(kMarkerSource), "1");
            for (const QString& f : c.files)
                writeBytes(folder + f, f == kBackupFile ? db : QByteArray("x"));
        };
        prepare();
        if (!store->groupsOpen())
            store->openGroups();
        ended = 0;
        ui::BoxRecorder boxes;
        chosen = folder;
        page->BitBtn46Click();
        EXPECT_EQ(boxes.texts(), c.messages);
        EXPECT_EQ(ended, c.restores ? 1 : 0);
        EXPECT_EQ(store->groupsOpen(), !c.restores);
        expectIdle();

        QString err;
        const int expected = c.restores ? 0 : 1;
        store->closeGroups();
        prepare();
        EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(), folder}, &err), expected);
        // Stderr is checked only for refusals; its first line must match the first box.
        EXPECT_TRUE(err.startsWith(c.messages.first()) || c.restores) << err.toStdString();
        // A refusal leaves the live file untouched. A successful restore writes back a copy of
        // these same bytes, so both outcomes compare equal.
        EXPECT_EQ(bytes(live()), db);
    }
}

TEST_F(BackupTest, FailedCopiesLeaveTheirTargetsAsTheyWere)
{
    const QString target = media.filePath(QStringLiteral("target"));
    ASSERT_TRUE(writeBytes(target, "old"));
    // A copy from a missing source fails, leaves the target's old bytes in place and leaves no
    // temporary file in the folder.
    const Result missingSource = copyReplacing(media.filePath(QStringLiteral("missing")), target);
    EXPECT_FALSE(missingSource.ok);
    EXPECT_EQ(bytes(target), QByteArray("old"));
    EXPECT_EQ(QDir(media.path()).entryList(QDir::Files), QStringList{QStringLiteral("target")});

    // The program folder vanished: no temporary file can be made beside "varks.dll".
    chosen = media.path();
    {
        ui::BoxRecorder boxes;
        page->BitBtn45Click();
    }
    // The program folder does not exist, so the restore fails with kRestoreFailed and the backup
    // still matches the live file.
    const Result r = restoreBackup(program.filePath(QStringLiteral("gone")), backupFolderFor(media.path()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kRestoreFailed);
    EXPECT_EQ(bytes(backupFile()), bytes(live()));
}

TEST_F(BackupTest, CliRestoreRefusesWhileTheApplicationRuns)
{
    QString err;
    ASSERT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), media.path()}, &err), 0);
    spoil();
    store->closeGroups();
    const QByteArray liveBefore = bytes(live());
    {
        // Holding the instance lock on the program folder is how the test makes it look as if the
        // application is running.
        shell::InstanceLock running(program.path() + QLatin1Char('/'));
        ASSERT_EQ(running.acquire(), shell::InstanceLock::Result::Acquired);
        EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(),
                          backupFolderFor(media.path())}, &err), 1);
        EXPECT_TRUE(err.contains(shell::kAlreadyRunning)) << err.toStdString();
        EXPECT_EQ(bytes(live()), liveBefore);
        // A backup waits for the folder too, so no import or send changes the file meanwhile.
        QTemporaryDir other;
        // A backup refuses too, with kFolderBusy naming the folder, and writes nothing into the
        // target folder.
        EXPECT_EQ(runCli({QStringLiteral("backup"), QStringLiteral("--program-folder"), program.path(), other.path()},
                         &err), 1);
        EXPECT_TRUE(err.contains(shell::kFolderBusy.arg(QDir::toNativeSeparators(program.path() + QLatin1Char('/')))))
            << err.toStdString();
        EXPECT_TRUE(QDir(other.path()).isEmpty());
    }
    // Once the lock's scope has ended, the same restore succeeds.
    EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("--program-folder"), program.path(),
                      backupFolderFor(media.path())}, &err), 0) << err.toStdString();
    EXPECT_EQ(dump(), original);

    // Wrong arguments, such as a backup with no folder or a restore with two folders and no
    // --program-folder, give exit 2.
    EXPECT_EQ(runCli({QStringLiteral("backup")}), 2);
    EXPECT_EQ(runCli({QStringLiteral("restore"), QStringLiteral("a"), QStringLiteral("b")}), 2);
}

} // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before any test builds the page's widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
