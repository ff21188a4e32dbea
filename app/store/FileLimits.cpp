/*
 * Turns the outcomes of reading and writing files into texts for the operator, and measures free
 * disk space. readRegular hands the work to store::readWholeInputFile and maps its status onto
 * ReadStatus. The text helpers show each path with native separators and give sizes in words
 * through store::sizeText. writeFailedText and diskFullFailure both ask diskFull, which climbs
 * from a path that does not exist yet to its nearest existing folder before it asks statvfs.
 */
#include "FileLimits.h"
#include "InputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/statvfs.h>

namespace varkul::files {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

QString sizeText(qint64 bytes)
{
    return store::sizeText(bytes);
}

QString notRegularText(const QString& path)
{
    return store::kInputNotRegular.arg(shown(path));
}

QString tooLargeText(const QString& path, qint64 limit)
{
    return store::kInputTooLarge.arg(shown(path), sizeText(limit));
}

QString diskFullText(const QString& path)
{
    return QStringLiteral("دیسک پر است: فایل «%1» نوشته نشد").arg(shown(path));
}

QString writeFailedText(const QString& path, const QString& reason, qint64 needed)
{
    if (diskFull(path, needed))
        return diskFullText(path);
    return QStringLiteral("فایل «%1» ایجاد نشد: %2").arg(shown(path), reason);
}

QString diskFullFailure(const QString& path, const QString& reason, const QString& notDone)
{
    // Full either when the reason text says so (SQLite's or the system's wording) or when
    // measuring the file system shows it full.
    const bool full = reason.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)
                      || reason.contains(QLatin1String("No space left"), Qt::CaseInsensitive) || diskFull(path);
    return full ? QStringLiteral("دیسک پر است: ") + notDone : QString();
}

bool diskFull(const QString& path, qint64 needed)
{
    QString where = path;
    // Walks up to the nearest existing ancestor, so a file not yet made is measured on the file
    // system of its folder; it stops when absolutePath no longer changes the path.
    while (!where.isEmpty() && !QFileInfo::exists(where)) {
        const QString up = QFileInfo(where).absolutePath();
        if (up == where)
            break;
        where = up;
    }
    struct statvfs vfs;
    // When nothing on the path exists or statvfs fails, the disk counts as not full, so callers
    // fall back to the system's reason.
    if (where.isEmpty() || ::statvfs(QFile::encodeName(where).constData(), &vfs) != 0)
        return false;
    // f_bavail counts in units of f_frsize; f_bsize is used only when f_frsize is zero.
    const qint64 block = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    const qint64 free = qint64(vfs.f_bavail) * block;
    // Example: 4096-byte blocks with 3 available gives 12288 bytes free; needed 0 compares with
    // 4096 and is not full, while needed 20000 is full; less than one block free always counts as
    // full.
    return free < std::max(needed, block);
}

ReadStatus readRegular(const QString& path, qint64 limit, QByteArray& bytes, QString* error)
{
    store::InputStatus status = store::InputStatus::Ok;
    QString message;
    std::optional<QByteArray> data = store::readWholeInputFile(path, limit, status, &message);
    if (status != store::InputStatus::Missing && error)
        *error = message;  // a missing side file is no error
    switch (status) {
    case store::InputStatus::Ok:
        // data holds a value only when the status is Ok.
        bytes = std::move(*data);
        return ReadStatus::Ok;
    case store::InputStatus::Missing:
        return ReadStatus::Missing;
    case store::InputStatus::NotRegular:
        return ReadStatus::NotRegular;
    case store::InputStatus::TooLarge:
        return ReadStatus::TooLarge;
    // Unreadable falls out of the switch and becomes Failed.
    case store::InputStatus::Unreadable:
        break;
    }
    return ReadStatus::Failed;
}

}  // namespace varkul::files
