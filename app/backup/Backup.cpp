#include "Backup.h"

#include "ProgramFolder.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varkul::backup {

namespace {

Result failed(const QString& detail) { return {false, {}, detail}; }
Result done() { return {true, {}, {}}; }
Result backupSteps(const QString& programFolder, const QString& chosen, const QString& dateLine);
Result restoreSteps(const QString& programFolder, const QString& chosen);

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A private SQLite connection for one function call, removed again at its end.
class Connection {
public:
    Connection(const QString& file, bool readOnly)
    {
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("varkul-backup-%1").arg(counter.fetch_add(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        open_ = db.open();
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    bool isOpen() const { return open_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    bool open_ = false;
};

// Copies all bytes of source into the open file out and flushes them to disk.
bool copyInto(const QString& source, QFile& out, QString& detail)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
            return false;
        }
    }
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
        return false;
    }
    return true;
}

// A temporary file beside target ("<target>.XXXXXX"), removed unless renamed.
struct TempBeside {
    explicit TempBeside(const QString& target) : file(target + QStringLiteral(".XXXXXX")) {}
    bool renameOver(const QString& target, QString& detail)
    {
        const QString from = file.fileName();
        file.close();
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) != 0) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), systemError());
            return false;
        }
        file.setAutoRemove(false);
        return true;
    }
    QTemporaryFile file;
};

QString quoted(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

QString backupFolderFor(const QString& chosen)
{
    return withSeparator(withSeparator(chosen) + kFolderName);
}

Result copyReplacing(const QString& source, const QString& target)
{
    TempBeside temp(target);
    if (!temp.file.open())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temp.file.fileTemplate()),
                                                   temp.file.errorString()));
    QString detail;
    if (!copyInto(source, temp.file, detail) || !temp.renameOver(target, detail))
        return failed(detail);
    return done();
}

Result makeBackup(const QString& programFolder, const QString& chosen, const QString& dateLine)
{
    Result r = backupSteps(programFolder, chosen, dateLine);
    if (!r.ok)
        r.message = kBackupFailed;
    return r;
}

Result restoreBackup(const QString& programFolder, const QString& chosen)
{
    Result r = restoreSteps(programFolder, chosen);
    if (!r.ok && r.message.isEmpty())
        r.message = kRestoreFailed;
    return r;
}

namespace {

Result backupSteps(const QString& programFolder, const QString& chosen, const QString& dateLine)
{
    if (!QFileInfo(chosen).isDir())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(chosen), QStringLiteral("no such folder")));
    const QString folder = backupFolderFor(chosen);
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), QStringLiteral("cannot create the folder")));

    const QString live = withSeparator(programFolder) + QStringLiteral("varks.dll");
    if (!QFileInfo(live).isFile())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(live), QStringLiteral("no such file")));
    Result copied;
    {
        // A shared lock for the length of the copy: no other process commits meanwhile.
        Connection lock(live, false);
        QSqlQuery q(lock.db());
        const bool locked = lock.isOpen() && q.exec(QStringLiteral("begin"))
                            && q.exec(QStringLiteral("select count(*) from sqlite_master")) && q.next();
        copied = copyReplacing(live, folder + kBackupFile);
        q.finish();
        if (locked)
            q.exec(QStringLiteral("rollback"));
    }
    if (!copied.ok)
        return copied;

    QString error;
    if (TextFile::write(folder + kDateFile, dateLine, &error) != TextFile::Status::Ok)
        return failed(error);
    return done();
}

} // namespace

Check checkRestore(const QString& programFolder, const QString& chosen)
{
    const QString folder = withSeparator(chosen);
    if (!QFileInfo(folder + kBackupFile).isFile())
        return QFileInfo::exists(folder + kOlderLayoutFile) ? Check::OlderLayout : Check::NoBackupFile;
    if (!QFileInfo::exists(folder + kMarkerCopy))
        QFile::copy(withSeparator(programFolder) + kMarkerSource, folder + kMarkerCopy);
    return QFileInfo::exists(folder + kMarkerCopy) ? Check::Ready : Check::NotWritable;
}

Result checkGroupsDatabase(const QString& file)
{
    const QString name = QDir::toNativeSeparators(file);
    if (!QFileInfo(file).isFile())
        return failed(name + QStringLiteral(": no such file"));
    Connection c(file, true);
    if (!c.isOpen())
        return failed(name + QStringLiteral(": ") + c.db().lastError().text());
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("pragma quick_check")) || !q.next())
        return failed(name + QStringLiteral(": ") + q.lastError().text());
    if (q.value(0).toString() != QLatin1String("ok"))
        return failed(name + QStringLiteral(": ") + q.value(0).toString());
    QStringList tables;
    if (!q.exec(QStringLiteral("select code, gname, gcode from groups")))
        return failed(name + QStringLiteral(": ") + q.lastError().text());
    while (q.next())
        if (!q.isNull(2))
            tables << q.value(2).toString();
    for (const QString& table : std::as_const(tables)) {
        if (!q.exec(QStringLiteral("select id, name, family, num, tart, targ from %1 limit 0").arg(quoted(table))))
            return failed(name + QStringLiteral(": ") + table + QStringLiteral(": ") + q.lastError().text());
    }
    return done();
}

namespace {

Result restoreSteps(const QString& programFolder, const QString& chosen)
{
    const QString source = withSeparator(chosen) + kBackupFile;
    const QString live = withSeparator(programFolder) + QStringLiteral("varks.dll");
    const QString old = live + kReplacedSuffix;
    const QString journal = QStringLiteral("-journal");

    TempBeside temp(live);
    if (!temp.file.open())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temp.file.fileTemplate()),
                                                   temp.file.errorString()));
    QString detail;
    if (!copyInto(source, temp.file, detail))
        return failed(detail);
    temp.file.close();
    if (Result checked = checkGroupsDatabase(temp.file.fileName()); !checked.ok) {
        checked.message = kNotOurDatabase;
        return checked;
    }

    // Keep the live file (and a journal left beside it) as the ".old" copy.
    QFile::remove(old);
    QFile::remove(old + journal);
    if (QFileInfo::exists(live)) {
        if (::link(QFile::encodeName(live).constData(), QFile::encodeName(old).constData()) != 0
            && !QFile::copy(live, old))
            return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(old), systemError()));
    }
    // A journal left by the replaced file belongs to it, never to the restored one.
    if (QFileInfo::exists(live + journal) && !QFile::rename(live + journal, old + journal))
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(live + journal), systemError()));
    if (!temp.renameOver(live, detail))
        return failed(detail);
    return done();
}

} // namespace

void removeMarker(const QString& chosen)
{
    QFile::remove(withSeparator(chosen) + kMarkerCopy);
}

} // namespace varkul::backup
