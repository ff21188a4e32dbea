// Text side files of the program folder ("cnn.vkl", "pos.dat", "lsn.dat", "ls.txt",
// "deliver.txt", ...) and every text file the operator saves or loads.
//
// Reading: a UTF-8 or UTF-16 (LE/BE) byte-order mark selects that encoding; otherwise
// valid UTF-8 is read as UTF-8; otherwise the bytes are Windows-1256 (the Persian
// code page), so Windows-1256 files load too. Lone CR and lone
// LF become CR LF. A missing file is not an error: the caller's target stays unchanged.
// Only a regular file of at most 16 MB is read (FileLimits.h): a FIFO, a device
// or a larger file is refused with a text that names the file and the reason.
//
// Writing: the whole file is replaced, UTF-8 with a byte-order mark, line breaks CR LF,
// nothing added at the end; written to a temporary file and renamed over the old one,
// so a crash never leaves half a file and no character is lost. A write that fails
// on a full disk says the disk is full.
#pragma once

#include <QByteArray>
#include <QString>

namespace varkul {

class TextFile {
public:
    enum class Status {
        Ok,       // read: target set; write: file replaced
        Missing,  // read only: no such file, target unchanged (not an error)
        Failed,   // could not read or write; error text set, target / old file unchanged
    };

    // Reads the whole file into target (line breaks CR LF).
    static Status read(const QString& path, QString& target, QString* error = nullptr);

    // Reads a single value: the whole text trimmed of white space and control
    // characters at both ends (e.g. "cnn.vkl", the password record).
    static Status readValue(const QString& path, QString& target, QString* error = nullptr);

    // Replaces the file with text (line breaks made CR LF), atomically.
    static Status write(const QString& path, const QString& text, QString* error = nullptr);

    // Convenience: true when the file exists (readers test this first).
    static bool exists(const QString& path);

    // The pieces, for callers that hold bytes already (and for tests).
    static QString decode(const QByteArray& bytes);     // detection + CR LF
    static QByteArray encode(const QString& text);      // BOM + UTF-8 + CR LF
    static QString decodeWindows1256(const QByteArray& bytes);
    static QString toCrLf(const QString& text);         // lone CR / LF -> CR LF
    static QString toLf(const QString& text);           // CR LF / lone CR -> LF (for text widgets)
    static QString trimValue(const QString& text);      // trims white space and control chars
};

} // namespace varkul
