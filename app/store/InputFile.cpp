/*
 * Opens and reads files from outside the program under a byte limit. openInputFile opens the path
 * without blocking, checks the opened descriptor with fstat, refuses anything that is not a
 * regular file or is larger than the limit, then switches back to blocking mode and hands the
 * descriptor to a QFile. readInputFile reads at most limit + 1 bytes. readWholeInputFile chains
 * the two, turning an overlong read into TooLarge and a device error into Unreadable. On every
 * failure, *message names the file when a pointer is given.
 */
#include "InputFile.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varkul::store {

namespace {
// Writes only when the caller passed a message pointer.
void say(QString* message, const QString& text)
{
    if (message)
        *message = text;
}
}  // namespace

InputStatus openInputFile(const QString& path, qint64 maxBytes, QFile& file, QString* message)
{
    const QString name = QDir::toNativeSeparators(path);
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is saved before the calls below can change it.
        const int err = errno;
        // ENOTDIR (a part of the path is a file, not a folder) counts as missing, like ENOENT.
        if (err == ENOENT || err == ENOTDIR) {
            say(message, kInputMissing.arg(name));
            return InputStatus::Missing;
        }
        if (err == ENXIO) {  // a socket, or a device without a driver
            say(message, kInputNotRegular.arg(name));
            return InputStatus::NotRegular;
        }
        say(message, kInputUnreadable.arg(name, QString::fromLocal8Bit(std::strerror(err))));
        return InputStatus::Unreadable;
    }
    // fstat on the descriptor, not on the path, so the file that is checked is the same one that
    // is read, even if the path changes in between.
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        say(message, kInputUnreadable.arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        return InputStatus::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        say(message, kInputNotRegular.arg(name));
        ::close(fd);
        return InputStatus::NotRegular;
    }
    if (st.st_size > maxBytes) {
        say(message, kInputTooLarge.arg(name, sizeText(maxBytes)));
        ::close(fd);
        return InputStatus::TooLarge;
    }
    // Clears O_NONBLOCK so later reads block as usual; if F_GETFL fails, the flag is left as it
    // was.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    // With AutoCloseHandle, file owns fd once open succeeds; when open fails, fd is closed here
    // instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        say(message, kInputUnreadable.arg(name, file.errorString()));
        ::close(fd);
        return InputStatus::Unreadable;
    }
    return InputStatus::Ok;
}

std::optional<QByteArray> readInputFile(QFile& file, qint64 maxBytes, QString* message)
{
    // Sized by the file (not by the limit), then whatever it grew by, up to the limit + 1.
    QByteArray bytes = file.read(std::min(maxBytes, file.size()) + 1);
    if (bytes.size() <= maxBytes && !file.atEnd())
        bytes += file.read(maxBytes + 1 - bytes.size());
    // Holding more than maxBytes proves the file passed the limit, even though fstat saw it within
    // the limit.
    if (bytes.size() > maxBytes) {
        say(message, kInputTooLarge.arg(QDir::toNativeSeparators(file.fileName()), sizeText(maxBytes)));
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> readWholeInputFile(const QString& path, qint64 maxBytes, InputStatus& status,
                                             QString* message)
{
    QFile file;
    status = openInputFile(path, maxBytes, file, message);
    if (status != InputStatus::Ok)
        return std::nullopt;
    std::optional<QByteArray> bytes = readInputFile(file, maxBytes, message);
    // readInputFile returns nullopt only for a file over the limit.
    if (!bytes) {
        status = InputStatus::TooLarge;
        return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        status = InputStatus::Unreadable;
        say(message, kInputUnreadable.arg(QDir::toNativeSeparators(path), file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024, mib = kib * 1024, gib = mib * 1024;
    // Uses the largest unit that divides the size exactly: 16777216 bytes is 16 of the megabyte
    // unit, while 1536 bytes, not a multiple of 1024, stays in bytes.
    if (bytes >= gib && bytes % gib == 0)
        return QStringLiteral("%1 گیگابایت").arg(bytes / gib);
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 مگابایت").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 کیلوبایت").arg(bytes / kib);
    return QStringLiteral("%1 بایت").arg(bytes);
}

}  // namespace varkul::store
