// Files read from outside the program: a file is read only when it is a regular
// file within a size limit, and the texts that tell the operator why one was not
// read, or why a write failed (a full disk says so).
//
// readRegular() reads through the input-file check of InputFile.h: it opens
// without blocking (a FIFO never holds it up), checks the opened file itself (a
// link to /dev/zero, a FIFO, a socket or a folder is refused), refuses a file
// larger than the limit before reading anything, and reads at most limit + 1
// bytes, so a file that grows while it is read is refused too.
#pragma once

#include <QByteArray>
#include <QString>

namespace varkul::files {

// Text side files and the message texts the operator loads: far above real use
// (a delivery-report list of a send to a quarter of a million numbers fits).
inline constexpr qint64 kTextFileLimit = 16 * 1024 * 1024;

enum class ReadStatus {
    Ok,          // bytes hold the whole file
    Missing,     // no such file (not an error for side files)
    NotRegular,  // a FIFO, a device, a socket or a folder
    TooLarge,    // larger than the limit
    Failed,      // could not be opened or read
};

// Reads the whole file when it is a regular file of at most limit bytes. On any
// status but Ok (and Missing) *error holds a Persian text naming the file.
ReadStatus readRegular(const QString& path, qint64 limit, QByteArray& bytes, QString* error = nullptr);

// The operator's texts.
QString notRegularText(const QString& path);
QString tooLargeText(const QString& path, qint64 limit);
QString diskFullText(const QString& path);
// "the file could not be written": the disk is full when it has no room for
// `needed` bytes, otherwise the system's reason.
QString writeFailedText(const QString& path, const QString& reason, qint64 needed = 0);

// A failure on a full disk in the operator's words: "دیسک پر است: " and what
// was not done, when the file system that holds path is full or reason (a text
// of SQLite or of the system) says so; empty for any other failure.
QString diskFullFailure(const QString& path, const QString& reason, const QString& notDone);

// True when the file system that holds path (a file or a folder; for a file
// not yet made, its folder) has less than `needed` bytes (at least one block) free.
bool diskFull(const QString& path, qint64 needed = 0);

// The limit in words: "16 مگابایت", "64 کیلوبایت" (store::sizeText).
QString sizeText(qint64 bytes);

}  // namespace varkul::files
