// Files the program reads from outside (import files, backups): they must be regular
// files of a sane size before anything is read from them. A FIFO, a device (a link to
// /dev/zero), a folder or a file beyond the limit is refused with a message that says
// which, and opening never blocks: the file is opened without waiting and then checked
// through its descriptor, so what is read is what was checked.
#pragma once

#include <QFile>
#include <QString>

#include <optional>

namespace varkul::store {

inline const QString kInputMissing = QStringLiteral("فایل «%1» پیدا نشد");
inline const QString kInputNotRegular = QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد");
inline const QString kInputTooLarge = QStringLiteral("فایل «%1» بزرگ‌تر از %2 است و خوانده نشد");
inline const QString kInputUnreadable = QStringLiteral("فایل «%1» خوانده نشد: %2");

enum class InputStatus { Ok, Missing, NotRegular, TooLarge, Unreadable };

// Opens path read-only into `file` when it is a regular file of at most maxBytes.
// Otherwise `file` stays closed and `message` (when given) gets the Persian reason,
// naming the file and, for TooLarge, the limit.
InputStatus openInputFile(const QString& path, qint64 maxBytes, QFile& file, QString* message = nullptr);

// Reads all of an open input file, but never more than maxBytes: nullopt when it holds
// more (it grew after it was opened), with `message` set to kInputTooLarge.
std::optional<QByteArray> readInputFile(QFile& file, qint64 maxBytes, QString* message = nullptr);

// A size as the messages give it: "64 مگابایت", "1 گیگابایت", "512 کیلوبایت".
QString sizeText(qint64 bytes);

// Reads the whole file when it is a regular file of at most maxBytes (openInputFile
// and readInputFile in one step). nullopt otherwise, with the status and message.
std::optional<QByteArray> readWholeInputFile(const QString& path, qint64 maxBytes, InputStatus& status,
                                             QString* message = nullptr);

}  // namespace varkul::store
