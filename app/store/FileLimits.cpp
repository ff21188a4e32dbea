#include "FileLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace varkul::files {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Closes the descriptor on every way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" مگابایت");
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QString::number(bytes / 1024) + QStringLiteral(" کیلوبایت");
    return QString::number(bytes) + QStringLiteral(" بایت");
}

QString notRegularText(const QString& path)
{
    return QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد").arg(shown(path));
}

QString tooLargeText(const QString& path, qint64 limit)
{
    return QStringLiteral("فایل «%1» بزرگ‌تر از %2 است و خوانده نشد").arg(shown(path), sizeText(limit));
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

bool diskFull(const QString& path, qint64 needed)
{
    QString where = path;
    while (!where.isEmpty() && !QFileInfo::exists(where)) {
        const QString up = QFileInfo(where).absolutePath();
        if (up == where)
            break;
        where = up;
    }
    struct statvfs vfs;
    if (where.isEmpty() || ::statvfs(QFile::encodeName(where).constData(), &vfs) != 0)
        return false;
    const qint64 block = qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    const qint64 free = qint64(vfs.f_bavail) * block;
    return free < std::max(needed, block);
}

ReadStatus readRegular(const QString& path, qint64 limit, QByteArray& bytes, QString* error)
{
    auto fail = [&](ReadStatus status, const QString& text) {
        if (error)
            *error = text;
        return status;
    };
    const QByteArray name = QFile::encodeName(path);
    Fd f;
    // Without blocking: opening a FIFO for reading would wait for a writer.
    f.fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return ReadStatus::Missing;
        if (err == ENXIO)  // a socket, or a device without a driver
            return fail(ReadStatus::NotRegular, notRegularText(path));
        return fail(ReadStatus::Failed,
                    QStringLiteral("فایل «%1» خوانده نشد: %2").arg(shown(path), systemReason(err)));
    }
    struct stat st;
    if (::fstat(f.fd, &st) != 0)
        return fail(ReadStatus::Failed,
                    QStringLiteral("فایل «%1» خوانده نشد: %2").arg(shown(path), systemReason(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(ReadStatus::NotRegular, notRegularText(path));
    if (st.st_size > limit)
        return fail(ReadStatus::TooLarge, tooLargeText(path, limit));
    // A regular file reads without waiting: back to blocking reads.
    ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == data.size()) {
            if (have > limit)
                return fail(ReadStatus::TooLarge, tooLargeText(path, limit));  // it grew while read
            data.resize(qsizetype(std::min<qint64>(limit + 1, std::max<qint64>(have * 2, 4096))));
        }
        const ssize_t n = ::read(f.fd, data.data() + have, size_t(data.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(ReadStatus::Failed,
                        QStringLiteral("فایل «%1» خوانده نشد: %2").arg(shown(path), systemReason(errno)));
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > limit)
        return fail(ReadStatus::TooLarge, tooLargeText(path, limit));
    data.truncate(qsizetype(have));
    bytes = std::move(data);
    return ReadStatus::Ok;
}

}  // namespace varkul::files
