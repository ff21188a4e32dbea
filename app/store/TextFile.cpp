/*
 * Reads and writes text files. read() loads a regular file within files::kTextFileLimit, and
 * decode() picks UTF-8 or UTF-16 from a byte-order mark; without one it tries strict UTF-8 and
 * falls back to the Windows-1256 table. Every decoded text has its line ends turned into CRLF.
 * write() stores UTF-8 with a byte-order mark and CRLF through QSaveFile, and readValue()
 * additionally trims the result.
 */
#include "TextFile.h"

#include "FileLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace varkul {

namespace {
// Windows-1256 bytes 0x80 ... 0xFF (every byte is defined in this code page).
const char16_t kWindows1256High[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// Control characters count as well, so a value file ending in a NUL or other control byte still
// trims to its text.
bool isTrimmed(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

} // namespace

QString TextFile::decodeWindows1256(const QByteArray& bytes)
{
    QString out;
    // One byte gives one UTF-16 unit, and the table has an entry for every high byte, so the
    // output is exactly as long as the input.
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 map to the same code point; byte 0x80 reads kWindows1256High[0].
        d[i] = b < 0x80 ? QChar(b) : QChar(kWindows1256High[b - 0x80]);
    }
    return out;
}

QString TextFile::toCrLf(const QString& text)
{
    QString out;
    // Reserves about one extra character per 16 for the '\r' characters that may be added.
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Turns a lone '\r', a "\r\n" and a lone '\n' into one "\r\n" each: "a\rb\nc\r\n" becomes
        // "a\r\nb\r\nc\r\n".
        if (c == u'\r') {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString TextFile::toLf(const QString& text)
{
    QString out = text;
    // Pairs must go first; replacing lone '\r' first would turn each "\r\n" into "\n\n".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

QString TextFile::trimValue(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    // end stays above begin, so text made only of trimmed characters gives an empty string.
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString TextFile::decode(const QByteArray& bytes)
{
    QString text;
    // The mark is skipped before decoding: 3 bytes for UTF-8, 2 for either UTF-16 order.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringConverter::Utf16LE);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringConverter::Utf16BE);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
    } else {
        // Without a mark the whole buffer must be valid UTF-8; a single invalid sequence sends all
        // of it through the Windows-1256 table instead.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = decodeWindows1256(bytes);
    }
    return toCrLf(text);
}

QByteArray TextFile::encode(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + toCrLf(text).toUtf8();
}

bool TextFile::exists(const QString& path)
{
    return QFileInfo(path).isFile();
}

TextFile::Status TextFile::read(const QString& path, QString& target, QString* error)
{
    QByteArray bytes;
    // target changes only on Ok; NotRegular, TooLarge and Failed all become Failed for the caller.
    switch (files::readRegular(path, files::kTextFileLimit, bytes, error)) {
    case files::ReadStatus::Ok:
        target = decode(bytes);
        return Status::Ok;
    case files::ReadStatus::Missing:
        return Status::Missing;
    case files::ReadStatus::NotRegular:
    case files::ReadStatus::TooLarge:
    case files::ReadStatus::Failed:
        break;
    }
    return Status::Failed;
}

TextFile::Status TextFile::readValue(const QString& path, QString& target, QString* error)
{
    QString text;
    const Status status = read(path, text, error);
    if (status == Status::Ok)
        target = trimValue(text);
    return status;
}

TextFile::Status TextFile::write(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = encode(text);
    // QSaveFile replaces the file only on commit(), and a short write counts as failure, so a
    // failed write leaves any existing file as it was; cancelWriting() discards the partial copy.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = files::writeFailedText(path, file.errorString(), bytes.size());
        file.cancelWriting();
        return Status::Failed;
    }
    return Status::Ok;
}

} // namespace varkul
