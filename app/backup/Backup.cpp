/*
 * Backs up and restores the groups database by copying it into a temporary file beside the target,
 * checking the copy with checkGroupsDatabase, and renaming it over the target only when it is
 * sound. makeBackup and restoreBackup wrap backupSteps and restoreSteps. Those return a Result
 * whose detail names the failed file and whose message is mostly left empty. The wrappers then put
 * in a disk-full message when diskFullSays finds one, and otherwise the generic failure message.
 * copyInto does the byte copy on every path, and the hook held by copyHook sees each finished copy
 * before it is checked.
 */
#include "Backup.h"

#include "FileLimits.h"
#include "GroupsFile.h"
#include "InputFile.h"
#include "ProgramFolder.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varkul::backup {

namespace {

// The message is left empty so that the public wrappers can choose the operator's text later,
// while detail keeps the file and the error for stderr.
Result failed(const QString& detail) { return {false, {}, detail}; }

std::function<void(const QString&)>& copyHook()
{
    // A function-local static, so the hook exists on first use whatever the initialisation order;
    // setCopyHook writes it and copyMade reads it on the copying thread.
    static std::function<void(const QString&)> hook;
    return hook;
}

void copyMade(const QString& copy)
{
    // An empty std::function means no hook; calling one would throw std::bad_function_call, hence
    // the test.
    if (copyHook())
        copyHook()(copy);
}
Result done() { return {true, {}, {}}; }
Result backupSteps(const QString& programFolder, const QString& chosen, const QString& dateLine);
Result restoreSteps(const QString& programFolder, const QString& chosen);

// Reads errno, so it has to be called straight after the failing system call, before anything else
// can change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Copies all bytes of source (a regular file of at most kMaxDatabaseBytes) into the
// open file out and flushes them to disk.
bool copyInto(const QString& source, QFile& out, QString& detail)
{
    QFile in;
    // Any refusal here, a missing, non-regular or oversized source, fills detail before a single
    // byte is read.
    if (store::openInputFile(source, kMaxDatabaseBytes, in, &detail) != store::InputStatus::Ok)
        return false;
    // A 1 MiB buffer, left uninitialised because each read overwrites the bytes that are then
    // written.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
            return false;
        }
        if (n == 0)
            break;
        // copied is the running total read so far; a file of exactly kMaxDatabaseBytes passes,
        // while one byte more stops the copy before that last chunk is written.
        copied += n;
        if (copied > kMaxDatabaseBytes) {   // it grew while being copied
            detail = store::kInputTooLarge.arg(QDir::toNativeSeparators(source), store::sizeText(kMaxDatabaseBytes));
            return false;
        }
        if (out.write(buffer.constData(), n) != n) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
            return false;
        }
    }
    // flush only hands Qt's buffer to the kernel; fsync puts the data on disk, so the rename that
    // follows never exposes a file whose bytes are still only cached.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
        return false;
    }
    return true;
}

// The restore's temporary file is "varks.dll.restore.XXXXXX": a name of its own, so
// that one a killed restore left can be told from any other file and removed.
const QString kRestoreTag = QStringLiteral(".restore");

// Runs before a new restore creates its own temporary file, so only files left by earlier runs
// match; a failed removal is ignored.
void removeLeftRestores(const QString& live)
{
    const QFileInfo info(live);
    const QDir dir = info.dir();
    // Exactly six characters follow the tag, matching the six X that QTemporaryFile fills in, e.g.
    // "varks.dll.restore.a1B2c3".
    const QString pattern = info.fileName() + kRestoreTag + QStringLiteral(".??????");
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

// A temporary file beside target ("<target><tag>.XXXXXX"), removed unless renamed.
struct TempBeside {
    // QTemporaryFile creates the file only on open(), in target's folder, so the later rename
    // stays on one file system; its autoRemove deletes the file on destruction unless renameOver
    // succeeded.
    explicit TempBeside(const QString& target, const QString& tag = {})
        : file(target + tag + QStringLiteral(".XXXXXX")) {}
    bool renameOver(const QString& target, QString& detail)
    {
        const QString from = file.fileName();
        file.close();
        // POSIX rename replaces an existing target atomically, so readers see either the old file
        // or the new one; QFile::rename refuses when the target exists.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) != 0) {
            detail = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), systemError());
            return false;
        }
        // Only after success: the file now lives under target's name and must outlive this object.
        file.setAutoRemove(false);
        return true;
    }
    QTemporaryFile file;
};

} // namespace

void setCopyHook(std::function<void(const QString& copy)> hook)
{
    // Passing an empty function clears the hook.
    copyHook() = std::move(hook);
}

QString reported(const Result& r)
{
    if (!r.detail.isEmpty())
        qWarning("%s", qUtf8Printable(r.detail));
    return r.message;
}

QString lastBackupFolder(const QString& programFolder)
{
    const QString memo = withSeparator(programFolder) + kLastBackupFile;
    QString folder;
    // A missing memo and an unreadable one both give an empty folder, which callers treat as no
    // earlier backup.
    if (!TextFile::exists(memo) || TextFile::readValue(memo, folder) != TextFile::Status::Ok)
        return {};
    return folder;
}

QString backupFolderFor(const QString& chosen)
{
    // E.g. chosen "/media/usb" gives "/media/usb/Varkul Backup/", with a trailing separator so
    // that file names can be appended directly.
    return withSeparator(withSeparator(chosen) + kFolderName);
}

Result copyReplacing(const QString& source, const QString& target)
{
    // The same temporary-then-rename path as a backup, but without the read lock or the database
    // check.
    TempBeside temp(target);
    if (!temp.file.open())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temp.file.fileTemplate()),
                                                   temp.file.errorString()));
    QString detail;
    if (!copyInto(source, temp.file, detail) || !temp.renameOver(target, detail))
        return failed(detail);
    return done();
}

namespace {

// A copy that failed on a full disk says so; the detail names the file it could
// not write, without the system's text ("Unknown error" for a short write).
void diskFullSays(Result& r, const QString& folder, const QString& message)
{
    // Successes and a rejected restore copy are left alone; any other failure gets the disk-full
    // message only when files::diskFullFailure returns a non-empty text for folder.
    if (r.ok || r.message == kNotOurDatabase || files::diskFullFailure(folder, r.detail, QString()).isEmpty())
        return;
    r.message = message;
    // detail has the form "file: error", so the part before the first ": " is the file, e.g.
    // "/x/varksBack.cfg.AbC123: No space left on device" keeps "/x/varksBack.cfg.AbC123".
    const QString file = r.detail.section(QStringLiteral(": "), 0, 0);
    r.detail = file.isEmpty() ? QString() : files::diskFullText(file);
}

} // namespace

Result makeBackup(const QString& programFolder, const QString& chosen, const QString& dateLine)
{
    Result r = backupSteps(programFolder, chosen, dateLine);
    // The disk-full check runs only when chosen is a folder; otherwise the failure keeps the
    // generic message.
    if (QFileInfo(chosen).isDir())
        diskFullSays(r, backupFolderFor(chosen), kBackupDiskFull);
    if (!r.ok && r.message.isEmpty())
        r.message = kBackupFailed;
    if (r.ok) {
        QString error;
        // The memo is written only after a successful backup, so a failed one never moves the
        // start folder of later dialogs.
        if (TextFile::write(withSeparator(programFolder) + kLastBackupFile, QDir::cleanPath(chosen), &error)
            != TextFile::Status::Ok)
            qWarning("%s", qUtf8Printable(error));  // the backup is made all the same
    }
    return r;
}

Result restoreBackup(const QString& programFolder, const QString& chosen)
{
    Result r = restoreSteps(programFolder, chosen);
    // The disk looked at is the program folder's, where the restore's temporary copy is written.
    diskFullSays(r, withSeparator(programFolder), kRestoreDiskFull);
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
    if (!QFileInfo::exists(live))
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(live), QStringLiteral("no such file")));
    const QString target = folder + kBackupFile;
    // Named "<folder>varksBack.cfg.XXXXXX", beside the earlier backup, which stays untouched until
    // the rename.
    TempBeside temp(target);
    if (!temp.file.open())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temp.file.fileTemplate()),
                                                   temp.file.errorString()));
    QString detail;
    {
        // A shared lock for the length of the copy: no other process commits meanwhile.
        const store::GroupsFileReadLock lock(live);
        if (!copyInto(live, temp.file, detail))
            return failed(detail);
    }
    // Closed before the check so that the checker reads complete data and the hook gets a finished
    // file.
    temp.file.close();
    copyMade(temp.file.fileName());
    if (Result checked = checkGroupsDatabase(temp.file.fileName()); !checked.ok) {
        checked.message = kBackupUnsound;
        return checked;   // the copy goes with temp; an earlier backup stays
    }
    // Only now is an earlier backup replaced; the date file is written afterwards, so a failure
    // there leaves the new copy beside the earlier date.
    if (!temp.renameOver(target, detail))
        return failed(detail);

    QString error;
    if (TextFile::write(folder + kDateFile, dateLine, &error) != TextFile::Status::Ok)
        return failed(error);
    return done();
}

} // namespace

QString restoreSource(const QString& chosen)
{
    const QString folder = withSeparator(chosen);
    // E.g. picking "/media/usb", which holds no varksBack.cfg itself while its "Varkul Backup"
    // does, gives "/media/usb/Varkul Backup/".
    if (!QFileInfo::exists(folder + kBackupFile) && QFileInfo::exists(backupFolderFor(chosen) + kBackupFile))
        return backupFolderFor(chosen);
    return folder;
}

Check checkRestore(const QString& programFolder, const QString& chosen)
{
    const QString folder = withSeparator(chosen);
    // Anything by that name counts as there: the restore itself then says when it is no
    // regular file or too large.
    if (!QFileInfo::exists(folder + kBackupFile))
        return QFileInfo::exists(folder + kOlderLayoutFile) ? Check::OlderLayout : Check::NoBackupFile;
    // QFile::copy will not overwrite, hence the existence test; its result is ignored and the
    // second test decides, so an existing marker also counts as Ready.
    if (!QFileInfo::exists(folder + kMarkerCopy))
        QFile::copy(withSeparator(programFolder) + kMarkerSource, folder + kMarkerCopy);
    return QFileInfo::exists(folder + kMarkerCopy) ? Check::Ready : Check::NotWritable;
}

Result checkGroupsDatabase(const QString& file)
{
    const QString name = QDir::toNativeSeparators(file);
    // isFile is false for a missing path, a folder or any other non-regular entry.
    if (!QFileInfo(file).isFile())
        return failed(name + QStringLiteral(": no such file"));
    // An empty text from groupsFileProblem means the file passed all of its checks.
    if (const QString problem = store::groupsFileProblem(file); !problem.isEmpty())
        return failed(name + QStringLiteral(": ") + problem);
    return done();
}

namespace {

Result restoreSteps(const QString& programFolder, const QString& chosen)
{
    const QString source = withSeparator(chosen) + kBackupFile;
    const QString live = withSeparator(programFolder) + QStringLiteral("varks.dll");
    const QString old = live + kReplacedSuffix;
    // SQLite keeps a rollback journal beside a database as "<name>-journal".
    const QString journal = QStringLiteral("-journal");

    removeLeftRestores(live);
    // The ".restore" tag lets the next run's removeLeftRestores find this file if the process is
    // killed.
    TempBeside temp(live, kRestoreTag);
    if (!temp.file.open())
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(temp.file.fileTemplate()),
                                                   temp.file.errorString()));
    QString detail;
    if (!copyInto(source, temp.file, detail))
        return failed(detail);
    temp.file.close();
    copyMade(temp.file.fileName());
    // kNotOurDatabase also makes diskFullSays leave this failure's message as it is.
    if (Result checked = checkGroupsDatabase(temp.file.fileName()); !checked.ok) {
        checked.message = kNotOurDatabase;
        return checked;
    }

    // Keep the live file (and a journal left beside it) as the ".old" copy.
    QFile::remove(old);
    QFile::remove(old + journal);
    if (QFileInfo::exists(live)) {
        // A hard link keeps the live file's data under the ".old" name without copying it; when
        // linking fails, a full copy is made instead.
        if (::link(QFile::encodeName(live).constData(), QFile::encodeName(old).constData()) != 0
            && !QFile::copy(live, old))
            return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(old), systemError()));
    }
    // A journal left by the replaced file belongs to it, never to the restored one.
    if (QFileInfo::exists(live + journal) && !QFile::rename(live + journal, old + journal))
        return failed(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(live + journal), systemError()));
    // The restored file keeps the mode the replaced one had (the copy was made private).
    if (QFileInfo::exists(live))
        QFile::setPermissions(temp.file.fileName(), QFile::permissions(live));
    // Thanks to the atomic rename, "varks.dll" is at every moment either the replaced file or the
    // restored one.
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
