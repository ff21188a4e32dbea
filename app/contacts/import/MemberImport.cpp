/*
 * Turns member lists in files into checked member rows, stores them in a group's table, and writes
 * CSV files. readFile picks a reader from the file's first bytes and its extension; each reader
 * fills a Table of string cells, with the file line (or vCard card) each row came from, or an
 * error. guessColumns or parseColumns then say which column holds which field. importTable and
 * importIntoNewGroup run checkRows (checkRow on each row, plus a duplicate check on numbers)
 * before appendAccepted stores all accepted rows in one appendMembers call. Progress runs over
 * twice the data rows: checking fills the first half and storing the second. Cells that writeCsv
 * writes and that look like spreadsheet formulas get a leading apostrophe, which readDelimited
 * removes again on reading.
 */
#include "MemberImport.h"

#include "FileLimits.h"
#include "InputFile.h"
#include "SolarHijri.h"
#include "Store.h"
#include "TableName.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cctype>

using namespace Qt::StringLiterals;

namespace contacts::import {

// The widest row decides, since delimited rows may differ in length; a table with no rows has 0
// columns.
int Table::columnCount() const
{
    qsizetype n = 0;
    for (const QStringList& r : rows)
        n = std::max(n, r.size());
    return int(n);
}

// Each caption, read back through headerField, maps to its own field, so an exported group
// re-imports with its header recognised.
QString fieldCaption(Field f)
{
    switch (f) {
    case Field::Name: return QStringLiteral("نام");
    case Field::Family: return QStringLiteral("نام خانوادگی");
    case Field::Number: return QStringLiteral("شماره همراه");
    case Field::Birthday: return QStringLiteral("تاریخ تولد");
    case Field::Contract: return QStringLiteral("تاریخ قرارداد");
    case Field::Skip: break;
    }
    return QStringLiteral("وارد نشود");
}

// Each key is the word parseColumns accepts for that field, with "-" for Skip.
QString fieldKey(Field f)
{
    switch (f) {
    case Field::Name: return u"name"_s;
    case Field::Family: return u"family"_s;
    case Field::Number: return u"number"_s;
    case Field::Birthday: return u"birthday"_s;
    case Field::Contract: return u"contract"_s;
    case Field::Skip: break;
    }
    return u"-"_s;
}

// --- text files -------------------------------------------------------------------

namespace {

// UTF-16 without a byte-order mark. In a list of names and numbers every other
// byte is the high byte of a character: 0x00 for digits, Latin letters and
// separators, 0x06 for Persian and Arabic letters, 0x20 for the zero-width
// non-joiner and its neighbours, 0xFB/0xFE for presentation forms. The high
// bytes must hold at least one zero and nearly all be of that kind; the low
// bytes, never zero.
std::optional<QStringConverter::Encoding> unmarkedUtf16(const QByteArray& bytes)
{
    // Only the first 4096 bytes are looked at, cut to an even count so that every pair is one code
    // unit: 4097 bytes give 4096, 9 give 8. With fewer than two code units, no guess is made.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return std::nullopt;
    qsizetype zeros[2] = {0, 0}, high[2] = {0, 0};
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes at even offsets count in slot 0, bytes at odd offsets in slot 1.
        zeros[i % 2] += b == 0x00;
        high[i % 2] += b == 0x00 || b == 0x06 || b == 0x20 || b == 0xFB || b == 0xFE;
    }
    const qsizetype half = n / 2;
    // High bytes in slot 1 mean the low byte comes first, so little-endian; slot 1 is tried first.
    // Example: "12,3" in UTF-16LE is 31 00 32 00 2C 00 33 00, giving zeros {0,4}, high[1]=4 and
    // half=4; 40 >= 36, so Utf16LE.
    for (int p : {1, 0}) {
        if (zeros[p] > 0 && zeros[1 - p] == 0 && high[p] * 10 >= half * 9)
            return p == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
    }
    return std::nullopt;
}

}  // namespace

// Encodings are tried in this order: a UTF-8 mark, a UTF-16 mark, unmarked UTF-16 found by byte
// pattern, plain UTF-8 when it decodes without error, then windows-1256. Each mark is dropped from
// the text.
QString decodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return d(bytes.mid(2));
    }
    if (const auto utf16 = unmarkedUtf16(bytes)) {
        QStringDecoder d(*utf16);
        return d(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Bytes that are not valid UTF-8 are read as windows-1256 when this Qt build knows that codec;
    // otherwise the lossy UTF-8 text is returned.
    QStringDecoder arabic("windows-1256");
    if (arabic.isValid())
        return arabic(bytes);
    return text;
}

namespace {

// A NUL in the first 4096 bytes marks a binary file. UTF-16 text, marked or recognised by
// unmarkedUtf16, is full of zero bytes, so it is let through first.
bool looksBinary(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || unmarkedUtf16(bytes))
        return false;
    return bytes.left(4096).contains('\0');
}

// Only the first line counts, with quoted stretches skipped, so a newline inside quotes does not
// end that line. The most frequent of comma, semicolon and tab wins, and a tie goes to the earlier
// one; a line with none of them gives comma. Example: a;b;c,d has 1 comma and 2 semicolons, so ';'
// wins.
QChar pickDelimiter(const QString& text)
{
    int counts[3] = {0, 0, 0};
    const QChar cands[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += (c == cands[i]);
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return cands[best];
}

// A text a spreadsheet would run as a formula: it starts with '=', '@', a tab or a
// carriage return, or with '+' or '-' not followed by a digit ("+98912..." and "-5"
// stay numbers).
bool formulaLike(const QString& s)
{
    // An empty cell is no formula. "-5" and "+98..." stay values; "-x", a lone "+" and "=1" count
    // as formulas.
    if (s.isEmpty())
        return false;
    const QChar c = s.front();
    if (c == u'=' || c == u'@' || c == u'\t' || c == u'\r')
        return true;
    return (c == u'+' || c == u'-') && !(s.size() > 1 && s.at(1).isDigit());
}

// An exported cell that looks like a formula, after any apostrophes it starts with,
// carries one more leading apostrophe: spreadsheets show it as text, and reading
// the file back drops it again.
bool needsGuard(const QString& cell)
{
    // Leading apostrophes are skipped before the formula test. So "=1" exports as "'=1" and "'=1"
    // exports as "''=1"; unguarded strips exactly one apostrophe on reading, and both come back
    // unchanged.
    qsizetype i = 0;
    while (i < cell.size() && cell.at(i) == u'\'')
        ++i;
    return formulaLike(cell.mid(i));
}

// Removes an apostrophe only where csvField would have added one, so "'abc" keeps its apostrophe.
QString unguarded(QString cell)
{
    if (cell.startsWith(u'\'') && needsGuard(cell))
        cell.remove(0, 1);
    return cell;
}

// Cells holding only whitespace count as blank too.
bool rowBlank(const QStringList& cells)
{
    for (const QString& c : cells)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

}  // namespace

// Parses quoted CSV by hand, one character at a time, and keeps the non-blank rows with the file
// line each one started on.
Table readDelimited(const QByteArray& bytes, const QString& name)
{
    Table t;
    // Binary input is refused before decoding rather than read as cells.
    if (looksBinary(bytes)) {
        t.error = msg::NotText;
        return t;
    }
    const QString text = decodeText(bytes);
    const QChar delim = pickDelimiter(text);
    QStringList row;
    QString cell;
    bool quoted = false, cellStarted = false;
    int line = 1, rowLine = 1;
    // Checked against kMaxCells at each delimiter and as each row ends.
    qint64 cells = 0;   // of the rows kept
    bool tooMany = false;
    // A cell keeps at most kMaxCellChars characters (no member field comes near that).
    auto add = [&](QChar c) {
        // Characters past the limit are dropped while the rest of the cell is still consumed, so
        // the cell stays one cell.
        if (cell.size() < kMaxCellChars)
            cell.append(c);
    };
    auto endCell = [&] {
        // Every cell, quoted or not, loses one guard apostrophe here.
        row.append(unguarded(cell));
        cell.clear();
    };
    auto endRow = [&] {
        endCell();
        // A blank row is neither kept nor counted, but the line count still moves on, so later
        // rows keep their true lines.
        if (!rowBlank(row)) {
            cells += row.size();
            t.rows.append(row);
            t.rowNumbers.append(rowLine);
        }
        row.clear();
        cellStarted = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && !tooMany; ++i) {
        const QChar c = text.at(i);
        // Inside quotes, delimiters and line breaks are cell text. A doubled quote is one literal
        // quote; a single quote closes the quoted part.
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    add(u'"');
                    ++i;
                } else {
                    // The cell stays open after the closing quote: "a""b"c reads as a"bc.
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                add(c);
            }
            continue;
        }
        // A quote opens a quoted cell only as the cell's first character; ab"c keeps its quote as
        // text.
        if (c == u'"' && !cellStarted) {
            quoted = cellStarted = true;
        } else if (c == delim) {
            endCell();
            cellStarted = false;
            // The limit includes the row still being read, so one huge row stops the loop before
            // the row ends.
            tooMany = cells + row.size() > kMaxCells;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is one break; a lone CR or a lone LF also ends a row.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            endRow();
            rowLine = ++line;
            tooMany = cells > kMaxCells;
        } else {
            add(c);
            cellStarted = true;
        }
    }
    // A last row without a final line break is closed here; after a trailing break nothing is
    // pending.
    if (cellStarted || !cell.isEmpty() || !row.isEmpty())
        endRow();
    // Over the limit, the whole table is dropped rather than cut short, so nothing partial is
    // imported.
    if (tooMany || cells > kMaxCells) {
        t = Table();
        t.error = msg::TooManyCells.arg(name).arg(kMaxCells);
        return t;
    }
    // A file of only blank rows also ends as empty.
    if (t.rows.isEmpty())
        t.error = msg::EmptyFile;
    return t;
}

// --- vCard ------------------------------------------------------------------------

namespace {

// Each "=" followed by two hex digits becomes one byte ("=41" gives 'A'); any other "=" is kept.
// Soft line breaks have already been joined during unfolding.
QByteArray unQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size() + 0 && std::isxdigit(uchar(in.at(i + 1))) && std::isxdigit(uchar(in.at(i + 2)))) {
            out.append(char(QByteArray(in.constData() + i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Splits a structured value at unescaped ";" and undoes the vCard escapes.
QStringList vcardParts(const QString& v)
{
    // A backslash followed by n or N becomes a space; any other escaped character stands for
    // itself, and a lone trailing backslash stays. Parts are trimmed: "Doe;John;;;" gives Doe,
    // John and three empty parts.
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c == u'\\' && i + 1 < v.size()) {
            const QChar e = v.at(++i);
            cur.append(e == u'n' || e == u'N' ? QChar(u' ') : e);
        } else if (c == u';') {
            parts.append(cur.trimmed());
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    parts.append(cur.trimmed());
    return parts;
}

}  // namespace

// Each card gives one row per TEL, under the fixed fields name, family, number and birthday, so
// guessColumns takes these fields instead of guessing. All rows of a card share the card's ordinal
// as their row number.
Table readVCard(const QByteArray& bytes, const QString& name)
{
    Table t;
    t.fields = QList<Field>{Field::Name, Field::Family, Field::Number, Field::Birthday};
    const QString text = decodeText(bytes);
    int card = 0;
    QString given, family, full, birthday;
    QStringList numbers;
    bool inCard = false;
    // One unfolded line; false when the file holds too many cards.
    auto handle = [&](const QString& line) -> bool {
        // A line without a colon holds no property and is ignored.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return true;
        const QString head = line.left(colon);
        const QStringList params = head.split(u';');
        QString prop = params.first().toUpper();
        // A group prefix before the property is dropped, so item1.TEL reads as TEL.
        if (const qsizetype dot = prop.indexOf(u'.'); dot >= 0)   // "item1.TEL"
            prop = prop.mid(dot + 1);
        QString value = line.mid(colon + 1);
        // BEGIN:VCARD clears whatever the previous card left, even when that card had no END.
        if (prop == u"BEGIN" && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            inCard = true;
            ++card;
            given.clear();
            family.clear();
            full.clear();
            birthday.clear();
            numbers.clear();
            return true;
        }
        // Properties outside a card are ignored.
        if (!inCard)
            return true;
        if (prop == u"END") {
            inCard = false;
            // When N gives no name parts, the formatted name FN goes into the name field whole.
            if (given.isEmpty() && family.isEmpty())
                given = full;
            // A card without TEL still gives one row with an empty number, so it shows up as a
            // reject instead of vanishing.
            if (numbers.isEmpty())
                numbers.append(QString());   // rejected: no number
            for (const QString& num : numbers) {
                // Text fields are cut to kMaxCellChars. The birthday comes from the date match, so
                // it is at most ten characters.
                t.rows.append({given.left(kMaxCellChars), family.left(kMaxCellChars), num.left(kMaxCellChars),
                               birthday});
                t.rowNumbers.append(card);
            }
            // Each row counts as four cells against kMaxCells; past the limit, the table holds
            // only the error and reading stops.
            if (t.rows.size() * 4 > kMaxCells) {
                t = Table();
                t.error = msg::TooManyCells.arg(name).arg(kMaxCells);
                return false;
            }
            return true;
        }
        // Quoted-printable is named either as a bare parameter or as ENCODING=. The charset
        // defaults to UTF-8.
        bool qp = false;
        QByteArray charset = "UTF-8";
        for (const QString& p : params.mid(1)) {
            const QString up = p.toUpper();
            if (up == u"QUOTED-PRINTABLE" || up == u"ENCODING=QUOTED-PRINTABLE")
                qp = true;
            else if (up.startsWith(u"CHARSET="))
                charset = p.mid(8).toLatin1();
        }
        if (qp) {
            // The value's characters are taken back as bytes with toLatin1 and unescaped, then
            // decoded with the named charset, or as UTF-8 when Qt does not know that charset.
            const QByteArray raw = unQuotedPrintable(value.toLatin1());
            QStringDecoder d(charset.constData());
            value = d.isValid() ? d(raw) : QString::fromUtf8(raw);
        }
        // N lists the family name first and the given name second.
        if (prop == u"N") {
            const QStringList parts = vcardParts(value);
            family = parts.value(0);
            given = parts.value(1);
        } else if (prop == u"FN") {
            full = vcardParts(value).join(u' ').trimmed();
        } else if (prop == u"BDAY") {
            // 1985-03-21, 19850321 or 1985-03-21T00:00:00: a Gregorian date.
            static const QRegularExpression date(u"^(\\d{4})-?(\\d{2})-?(\\d{2})"_s);
            // Only a leading year, month and day are used; any other form leaves the birthday
            // empty. monthDay later reads the stored yyyy/mm/dd form as a Gregorian date, since
            // the year is 1700 or more.
            if (const auto m = date.match(value.trimmed()); m.hasMatch())
                birthday = m.captured(1) + u'/' + m.captured(2) + u'/' + m.captured(3);
        } else if (prop == u"TEL") {
            QString num = value.trimmed();
            // A tel: URI prefix is removed; numberCell cleans the rest later.
            if (num.startsWith(u"tel:", Qt::CaseInsensitive))
                num = num.mid(4);
            numbers.append(num);
            // The limit is also checked at each TEL, so one card with very many numbers cannot
            // grow the list unchecked before its END.
            if ((t.rows.size() + numbers.size()) * 4 > kMaxCells) {
                t = Table();
                t.error = msg::TooManyCells.arg(name).arg(kMaxCells);
                return false;
            }
        }
        return true;
    };
    // Unfold, a line at a time: lines starting with a blank continue the one before; a
    // quoted-printable line ending in "=" continues on the next. An unfolded line keeps
    // at most kMaxLineChars characters.
    constexpr qsizetype kMaxLineChars = qsizetype(1) << 20;
    QString pending;
    bool havePending = false, pendingQp = false;
    const qsizetype n = text.size();
    // pos runs up to n inclusive, so the last line is looked at, even an empty one after a final
    // line break.
    for (qsizetype pos = 0; pos <= n;) {
        qsizetype end = pos;
        while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        const QStringView raw = QStringView(text).sliced(pos, end - pos);
        // CR LF advances two characters; a lone CR or LF advances one.
        pos = end < n && text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n' ? end + 2 : end + 1;
        // A line starting with a space or tab continues the pending line, without that first
        // blank.
        if (havePending && (raw.startsWith(u' ') || raw.startsWith(u'\t'))) {
            if (pending.size() < kMaxLineChars)
                pending += raw.mid(1);
        } else if (havePending && pendingQp && pending.endsWith(u'=')) {
            // A quoted-printable soft break: the trailing "=" is removed and the next line is
            // joined as it is.
            pending.chop(1);
            if (pending.size() < kMaxLineChars)
                pending += raw;
        } else {
            // Any other line first completes the pending one; when handle returns false, t holds
            // only the error.
            if (havePending && !handle(pending))
                return t;
            pending = raw.left(kMaxLineChars).toString();
            havePending = true;
            // Quoted-printable is looked for only before the colon, so a value that merely
            // mentions it does not count.
            pendingQp = pending.left(pending.indexOf(u':')).contains(u"QUOTED-PRINTABLE"_s, Qt::CaseInsensitive);
        }
    }
    // The pending last line is handled after the loop.
    if (havePending && !handle(pending))
        return t;
    if (t.rows.isEmpty())
        t.error = msg::EmptyFile;
    return t;
}

// --- any file ---------------------------------------------------------------------

Table readFile(const QString& path)
{
    // The reader is chosen from the first bytes and the extension: an OLE compound file goes to
    // readXls, a ZIP to readOds or readXlsx, vCard text to readVCard, and anything else to
    // readDelimited.
    Table t;
    QFile f;
    // The file is opened under the size limit; on failure, t.error holds the reason.
    if (varkul::store::openInputFile(path, kMaxFileBytes, f, &t.error) != varkul::store::InputStatus::Ok)
        return t;
    // peek leaves the read position at the start for readXls and readInputFile.
    const QByteArray head = f.peek(8);
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool zip = head.startsWith("PK\x03\x04");
    const bool ole = head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    // An empty file is refused before any reader sees it.
    if (f.size() == 0) {
        t.error = msg::EmptyFile;
        return t;
    }
    // OLE content named .xlsx or .ods is refused as not what its name says. Under any other name
    // (.xls, .csv or none) it is read as xls.
    if (ole)
        return ext == u"xlsx" || ext == u"ods" ? Table{{}, {}, msg::NotWhatNamed.arg(path, ext), {}, {}} : readXls(f);
    // A spreadsheet extension without a ZIP or OLE start is refused rather than read as text.
    if (!zip && (ext == u"xlsx" || ext == u"ods" || ext == u"xls")) {
        t.error = msg::NotWhatNamed.arg(path, ext);
        return t;
    }
    if (zip && ext == u"xls")
        return Table{{}, {}, msg::NotWhatNamed.arg(path, ext), {}, {}};
    const std::optional<QByteArray> bytes = varkul::store::readInputFile(f, kMaxFileBytes, &t.error);
    if (!bytes)
        return t;
    // A ZIP not named .ods is read as xlsx, whatever its extension.
    if (zip)
        return ext == u"ods" ? readOds(*bytes, path) : readXlsx(*bytes, path);
    // A vCard is recognised by its extension or by BEGIN:VCARD in the first 4096 decoded bytes;
    // anything else is read as delimited text.
    if (ext == u"vcf" || ext == u"vcard" || decodeText(bytes->left(4096)).contains(u"BEGIN:VCARD"_s, Qt::CaseInsensitive))
        return readVCard(*bytes, path);
    return readDelimited(*bytes, path);
}

// --- columns ----------------------------------------------------------------------

namespace {

// Headers are compared after lowering case, dropping invisible marks, folding letter forms and
// collapsing whitespace, so spellings typed either way match.
QString simplified(const QString& s)
{
    QString out = s.toLower();
    out.remove(QChar(0x200C));   // zero-width non-joiner
    out.remove(QChar(0x200F));
    out.remove(QChar(0xFEFF));
    out.replace(QChar(0x064A), QChar(0x06CC));   // Arabic yeh -> Persian yeh
    out.replace(QChar(0x0643), QChar(0x06A9));   // Arabic kaf -> Persian keheh
    return out.simplified();
}

// A cell maps to the first key it contains, not to an exact word. "Contract Number" gives
// Contract, because the contract keys come before the number keys, and "Date of Birth" gives
// Birthday.
std::optional<Field> headerField(const QString& cell)
{
    const QString s = simplified(cell);
    if (s.isEmpty())
        return std::nullopt;
    struct Key {
        const char16_t* word;
        Field field;
    };
    // Checked in this order: "نام خانوادگی" holds "نام", "mobile number" holds "number".
    static const Key keys[] = {
        {u"خانوادگی", Field::Family}, {u"فامیل", Field::Family}, {u"family", Field::Family},
        {u"surname", Field::Family}, {u"last name", Field::Family}, {u"lastname", Field::Family},
        {u"تولد", Field::Birthday}, {u"birth", Field::Birthday}, {u"dob", Field::Birthday},
        {u"قرارداد", Field::Contract}, {u"contract", Field::Contract},
        {u"شماره", Field::Number}, {u"همراه", Field::Number}, {u"موبایل", Field::Number},
        {u"تلفن", Field::Number}, {u"mobile", Field::Number}, {u"phone", Field::Number},
        {u"number", Field::Number}, {u"tel", Field::Number}, {u"cell", Field::Number}, {u"num", Field::Number},
        {u"نام", Field::Name}, {u"اسم", Field::Name}, {u"name", Field::Name},
    };
    for (const Key& k : keys)
        if (s.contains(QString::fromUtf16(k.word)))
            return k.field;
    return std::nullopt;
}

// Phone-like means numberCell reads the cell, the cleaned number has at least 7 characters and the
// trimmed cell has at most 25. Long text with a few digits therefore does not count.
bool phoneLike(const QString& cell)
{
    QString reason;
    const auto n = numberCell(cell, &reason);
    return n && n->size() >= 7 && cell.trimmed().size() <= 25;
}

}  // namespace

ColumnGuess guessColumns(const Table& table)
{
    ColumnGuess g;
    const int cols = table.columnCount();
    // A reader that knows its fields decides; headerRow is not set here.
    if (table.fields) {
        g.fields = *table.fields;
        return g;
    }
    // Every column starts as Skip, across the widest row.
    g.fields = QList<Field>(cols, Field::Skip);
    if (table.rows.isEmpty())
        return g;
    const QStringList& first = table.rows.first();
    bool anyPhone = false, anyKnown = false;
    for (const QString& c : first) {
        anyPhone = anyPhone || phoneLike(c);
        anyKnown = anyKnown || headerField(c).has_value();
    }
    // The first row is a header only when some cell names a field and no cell looks like a phone
    // number; a first row holding a number is data.
    if (anyKnown && !anyPhone) {
        g.headerRow = true;
        for (int c = 0; c < first.size(); ++c) {
            const auto f = headerField(first.at(c));
            // A field named by two header cells goes to the first of them; the other stays Skip.
            if (f && !g.fields.contains(*f))
                g.fields[c] = *f;
        }
        return g;
    }
    // No header: the number column is the one whose cells are mostly phone numbers;
    // the text columns before it are name and family.
    const int sample = int(std::min<qsizetype>(table.rows.size(), 20));
    // The number column is the first column where more than half of up to 20 sampled rows are
    // phone-like. With 20 rows, 11 phones qualify (22 > 20) and 10 do not. Short rows give empty
    // cells.
    int numberCol = -1;
    for (int c = 0; c < cols && numberCol < 0; ++c) {
        int phones = 0;
        for (int r = 0; r < sample; ++r)
            phones += phoneLike(table.rows.at(r).value(c));
        if (phones * 2 > sample)
            numberCol = c;
    }
    // Without a number column every column stays Skip, which readable later refuses.
    if (numberCol < 0)
        return g;
    g.fields[numberCol] = Field::Number;
    const Field textFields[] = {Field::Name, Field::Family};
    int next = 0;
    // Up to two columns before the number become name and family, in that order. With the number
    // in column 3, column 2 and every column after the number stay Skip.
    for (int c = 0; c < numberCol && next < 2; ++c)
        g.fields[c] = textFields[next++];
    return g;
}

// Each comma-separated word, case-insensitive, names a field, or "-" for a skipped column, so
// "name,-,number" gives name, skip, number. An empty word is unknown and fails. "-" may repeat but
// a field may not, and the number must be named.
std::optional<QList<Field>> parseColumns(const QString& spec, QString* error)
{
    QList<Field> out;
    for (const QString& raw : spec.split(u',')) {
        const QString w = raw.trimmed().toLower();
        Field f = Field::Skip;
        if (w == u"name")
            f = Field::Name;
        else if (w == u"family")
            f = Field::Family;
        else if (w == u"number")
            f = Field::Number;
        else if (w == u"birthday")
            f = Field::Birthday;
        else if (w == u"contract")
            f = Field::Contract;
        else if (w != u"-") {
            if (error)
                *error = u"unknown column '%1' (use name, family, number, birthday, contract or -)"_s.arg(raw);
            return std::nullopt;
        }
        if (f != Field::Skip && out.contains(f)) {
            if (error)
                *error = u"column '%1' given twice"_s.arg(w);
            return std::nullopt;
        }
        out.append(f);
    }
    if (!out.contains(Field::Number)) {
        if (error)
            *error = u"--columns must name the number column"_s;
        return std::nullopt;
    }
    return out;
}

// --- rows -------------------------------------------------------------------------

namespace {

// Persian (U+06F0–06F9) and Arabic-Indic (U+0660–0669) digits become ASCII digits one for one.
// Every other character stays, so lengths and positions are unchanged.
QString asciiDigits(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(char16_t(u'0' + (u - 0x06F0)));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(char16_t(u'0' + (u - 0x0660)));
    }
    return out;
}

// Month and day of a date cell: "03/08", "3/8", "1360/03/08" (year first); the
// separators "/", "-" and ".". Leaves both empty for a form it does not know, which
// the entry check then refuses as incomplete.
void monthDay(const QString& cell, QString& month, QString& day)
{
    // The split happens after the digits become ASCII, so dates in Persian digits split the same
    // way.
    static const QRegularExpression separators(u"[/\\-.]"_s);
    const QStringList parts = asciiDigits(cell.trimmed()).split(separators);
    QStringList md;
    // Two parts are month and day.
    if (parts.size() == 2) {
        md = parts;
    } else if (parts.size() == 3 && parts.first().size() == 4 && parts.first().toInt() >= 1700) {
        // A Gregorian date (as a sheet's date cell gives it): its Solar Hijri month and day.
        const QDate d(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
        // A Gregorian date that does not exist, such as 1985/02/30, leaves both empty.
        if (!d.isValid())
            return;
        const varkul::SolarDate solar = varkul::tarikh(d);
        month = solar.e2();
        day = solar.e1();
        return;
    } else if (parts.size() == 3 && parts.first().size() == 4) {
        // A four-digit year under 1700 is taken as Solar Hijri and dropped: 1360/03/08 gives 03
        // and 08. Three parts with a shorter first part, such as 08/03/1360, match no form.
        md = parts.mid(1);
    }
    // Each part must be one or two characters, and a single character is padded: 3/8 gives 03 and
    // 08, while 123/4 leaves both empty.
    if (md.size() != 2 || md[0].size() > 2 || md[1].size() > 2 || md[0].isEmpty() || md[1].isEmpty())
        return;
    month = md[0].rightJustified(2, u'0');
    day = md[1].rightJustified(2, u'0');
}

}  // namespace

// Gives the cleaned number, possibly empty. It gives nullopt, with reason, only for a
// scientific-notation cell that has lost digits.
std::optional<QString> numberCell(const QString& cell, QString* reason)
{
    QString s = asciiDigits(cell.trimmed());
    // Spreadsheets can give a long number in scientific notation. It is rebuilt only when the
    // fraction has exactly as many digits as the exponent: 9.121234567E+9 gives 9121234567.
    // 9.12E+9 has lost digits and is refused, and so is a fraction longer than the exponent.
    static const QRegularExpression sci(u"^([0-9]+)(?:[.,]([0-9]*))?[eE]\\+?([0-9]+)$"_s);
    if (const auto m = sci.match(s); m.hasMatch()) {
        const QString whole = m.captured(1), frac = m.captured(2);
        const int exp = m.captured(3).toInt();
        if (frac.size() != exp) {   // fewer digits than the exponent: digits were lost
            if (reason)
                *reason = msg::Scientific.arg(cell.trimmed());
            return std::nullopt;
        }
        s = whole + frac + QString(exp - frac.size(), u'0');
    } else if (static const QRegularExpression dec(u"^([0-9]+)\\.0+$"_s); dec.match(s).hasMatch()) {
        s = s.left(s.indexOf(u'.'));   // 9121234567.0
    }
    // Whatever normaliseMobile leaves, ten digits starting with 9 get a leading 0: 9121234567
    // becomes 09121234567.
    QString num = normaliseMobile(s);
    if (num.size() == 10 && num.startsWith(u'9'))
        num.prepend(u'0');
    return num;
}

RowCheck checkRow(const QStringList& cells, const QList<Field>& fields)
{
    RowCheck out;
    // A blank row is marked blank with no reason, and callers skip it instead of rejecting it.
    if (rowBlank(cells)) {
        out.blank = true;
        return out;
    }
    MemberEntry e;
    // Fields past the row's end read as empty cells; cells past the field list are ignored.
    for (int c = 0; c < fields.size(); ++c) {
        const QString cell = cells.value(c);
        switch (fields.at(c)) {
        case Field::Name: e.name = cell; break;
        case Field::Family: e.family = cell; break;
        case Field::Number: {
            QString reason;
            const auto num = numberCell(cell, &reason);
            // A number with lost digits rejects the row at once, with numberCell's reason.
            if (!num) {
                out.reason = reason;
                return out;
            }
            // The entry check sees the cell itself when cleaning leaves nothing, so that a
            // cell of letters is refused as a wrong number, a blank one as a missing one.
            e.mobile = num->isEmpty() ? cell : *num;
            break;
        }
        case Field::Birthday:
            // A non-empty date cell switches the date on even when monthDay cannot read it; the
            // entry check then sees empty parts and refuses the row.
            if (!cell.trimmed().isEmpty()) {
                e.birthOn = true;
                monthDay(cell, e.birthMonth, e.birthDay);
            }
            break;
        case Field::Contract:
            if (!cell.trimmed().isEmpty()) {
                e.secondOn = true;
                monthDay(cell, e.secondMonth, e.secondDay);
            }
            break;
        case Field::Skip: break;
        }
    }
    const EntryCheck c = checkEntry(e);
    if (!c.ok) {
        out.reason = c.message;
        return out;
    }
    // The values the entry check produced must also pass the member table's column checks; the
    // first problem found becomes the reason.
    const std::pair<const char16_t*, QVariant> columns[] = {
        {u"name", c.row.name}, {u"family", c.row.family}, {u"num", c.row.num}};
    for (const auto& [column, value] : columns)
        if (const auto problem = checkColumn(QString::fromUtf16(column), value)) {
            out.reason = *problem;
            return out;
        }
    out.ok = true;
    out.row = c.row;
    return out;
}

// --- storing ----------------------------------------------------------------------

namespace {

// The number of rows between progress calls while checking, and the step given to appendMembers
// while storing.
constexpr qint64 kProgressStep = 2000;

// Checks every row against the numbers in `seen` (the group's, each with row 0) and
// the rows before it; fills r.rejects and `accepted`. False when progress cancelled
// (r then says so).
bool checkRows(QHash<QString, int>& seen, const Table& table, const QList<Field>& fields, bool headerRow,
               const Progress& progress, ImportResult& r, QList<varkul::MemberRecord>& accepted)
{
    // total counts the data rows after the header, blank ones included.
    const qsizetype first = headerRow ? 1 : 0;
    const qsizetype total = table.rows.size() - first;
    accepted.reserve(total);
    for (qsizetype i = first; i < table.rows.size(); ++i) {
        // Progress is called at data rows 0, 2000, 4000 and so on, against twice the total, so
        // checking fills the first half: 5000 rows report 0, 2000 and 4000 of 10000. A false
        // answer cancels and drops the rejects gathered so far.
        if (progress && (i - first) % kProgressStep == 0 && !progress(i - first, 2 * total)) {
            r.outcome = ImportResult::Cancelled;
            r.error = msg::Cancelled;
            r.rejects.clear();
            return false;
        }
        const QStringList& cells = table.rows.at(i);
        // The reader's row number when it gave one; otherwise the index plus one, which counts a
        // header row.
        const int rowNo = table.rowNumbers.value(i, int(i + 1));
        // Rows listed in unreadableRows are rejected with their stored reason, without being
        // checked.
        if (const auto bad = table.unreadableRows.constFind(rowNo); bad != table.unreadableRows.constEnd()) {
            r.rejects.append({rowNo, bad.value(), cells});
            continue;
        }
        RowCheck c = checkRow(cells, fields);
        // Blank rows are neither stored nor rejected.
        if (c.blank)
            continue;
        if (c.ok) {
            // Duplicates are found by the cleaned number, and the first row keeps it. A later copy
            // is rejected as a duplicate in the group when the stored row is 0, and otherwise as a
            // duplicate in the file with the first row's number: if rows 5 and 9 match, row 9
            // becomes a reject naming 5.
            const auto it = seen.constFind(c.row.num);
            if (it == seen.constEnd()) {
                seen.insert(c.row.num, rowNo);
                varkul::MemberRecord record;
                // Cells are in column order: name, family, num, tart, targ.
                record.cells = {c.row.name, c.row.family, c.row.num, c.row.tart, c.row.targ};
                accepted.append(std::move(record));
                continue;
            }
            c.reason = it.value() == 0 ? msg::DuplicateInGroup : msg::DuplicateInFile.arg(it.value());
        }
        r.rejects.append({rowNo, c.reason, cells});
    }
    // When nothing is accepted, the import stops before storing: with the empty-file message when
    // no row was rejected either (all blank), and otherwise with the nothing-to-import message.
    if (accepted.isEmpty()) {
        r.outcome = ImportResult::NothingImported;
        r.error = r.rejects.isEmpty() ? msg::EmptyFile : msg::NothingToImport;
        return false;
    }
    return true;
}

// Why the store failed, in the operator's words when the disk is full.
QString storeFailure(const varkul::Store& store, const QString& notDoneOnFullDisk)
{
    // An empty disk-full answer means the store's own error is passed on.
    const QString full = varkul::files::diskFullFailure(store.folder(), store.lastError(), notDoneOnFullDisk);
    return full.isEmpty() ? store.lastError() : full;
}

// Stores the accepted rows in the group's table; r.outcome says how it went.
void appendAccepted(varkul::Store& store, const QString& tableName, const QList<varkul::MemberRecord>& accepted,
                    qsizetype total, const Progress& progress, ImportResult& r)
{
    const qint64 count = accepted.size();
    // Maps i appended rows onto the second half as total + i*total/count: with 10000 data rows and
    // 8000 accepted, i = 4000 reports 15000 of 20000. count is never 0 here, because checkRows
    // refuses an empty list. The lambda captures by reference and is used only during this call.
    std::function<bool(qint64)> keepGoing;
    if (progress)
        keepGoing = [&](qint64 i) { return progress(total + i * total / count, 2 * total); };
    switch (store.appendMembers(tableName, accepted, keepGoing, kProgressStep)) {
    case varkul::Store::AppendResult::Appended:
        break;
    case varkul::Store::AppendResult::Cancelled:
        r.outcome = ImportResult::Cancelled;
        r.error = msg::Cancelled;
        return;
    case varkul::Store::AppendResult::Failed:
        r.outcome = ImportResult::Failed;
        r.error = storeFailure(store, msg::NotAddedDiskFull);
        return;
    }
    if (progress)
        progress(2 * total, 2 * total);
    r.outcome = ImportResult::Imported;
    // imported counts the rows stored; the rejects were set while checking.
    r.imported = int(count);
}

// A read error or a missing number column stops an import before the store is touched.
bool readable(const Table& table, const QList<Field>& fields, ImportResult& r)
{
    if (!table.error.isEmpty()) {
        r.error = table.error;
        return false;
    }
    if (!fields.contains(Field::Number)) {
        r.error = msg::NoNumberColumn;
        return false;
    }
    return true;
}

}  // namespace

ImportResult importTable(varkul::Store& store, const varkul::Group& group, const Table& table,
                         const QList<Field>& fields, bool headerRow, const Progress& progress)
{
    ImportResult r;
    if (!readable(table, fields, r))
        return r;
    // The group's gcode is the table name and must pass isSafeTableName before any statement uses
    // it.
    const QString tableName = group.gcode;
    if (!varkul::isSafeTableName(tableName)) {
        r.error = QStringLiteral("نام جدول نامعتبر است: %1").arg(tableName);
        return r;
    }
    // Numbers already in the group, then each accepted number with its file row.
    QHash<QString, int> seen;
    {
        // Numbers already in the table enter seen with row 0, which checkRows reports as a
        // duplicate in the group.
        const std::optional<QStringList> numbers = store.memberNumbers(tableName);
        if (!numbers) {
            r.error = store.lastError();
            return r;
        }
        for (const QString& number : *numbers)
            seen.insert(number, 0);
    }
    QList<varkul::MemberRecord> accepted;
    if (!checkRows(seen, table, fields, headerRow, progress, r, accepted))
        return r;
    // total is every data row, blank and rejected ones included, so progress ends at exactly twice
    // it.
    appendAccepted(store, tableName, accepted, table.rows.size() - (headerRow ? 1 : 0), progress, r);
    return r;
}

// Rows are checked before the group exists, so a file with nothing to import creates no group.
// seen starts empty because a new group holds no numbers.
ImportResult importIntoNewGroup(varkul::Store& store, const QString& gname, const Table& table,
                                const QList<Field>& fields, bool headerRow, varkul::Group* created,
                                const Progress& progress)
{
    ImportResult r;
    if (!readable(table, fields, r))
        return r;
    QHash<QString, int> seen;
    QList<varkul::MemberRecord> accepted;
    if (!checkRows(seen, table, fields, headerRow, progress, r, accepted))
        return r;
    const qsizetype total = table.rows.size() - (headerRow ? 1 : 0);
    varkul::Group group;
    // The rows are stored from createGroup's callback under the new group's gcode; the callback
    // tells createGroup whether the import succeeded.
    const auto made = store.createGroup(gname, &group, [&](const varkul::Group& g) {
        appendAccepted(store, g.gcode, accepted, total, progress, r);
        return r.outcome == ImportResult::Imported;
    });
    switch (made) {
    case varkul::Store::CreateGroupResult::Created:
        if (created)
            *created = group;
        return r;
    case varkul::Store::CreateGroupResult::Duplicate:
        r.error = msg::GroupExists.arg(gname.trimmed());
        break;
    case varkul::Store::CreateGroupResult::EmptyName:
        r.error = msg::GroupNameEmpty;
        break;
    case varkul::Store::CreateGroupResult::Failed:
        // A cancel inside the callback keeps its Cancelled outcome and message. Otherwise the
        // error is the disk-full message, then whatever appendAccepted set, then the store's own
        // error.
        if (r.outcome == ImportResult::Cancelled)
            return r;
        // On a full disk: no group was made.
        if (const QString full = varkul::files::diskFullFailure(store.folder(), store.lastError(), msg::NotMadeDiskFull);
            !full.isEmpty())
            r.error = full;
        else if (r.error.isEmpty())
            r.error = store.lastError();
        break;
    }
    // Every path except Created and a cancel ends as Failed with nothing counted, even where the
    // callback had set Imported.
    r.outcome = ImportResult::Failed;
    r.imported = 0;
    return r;
}

// --- CSV out ----------------------------------------------------------------------

namespace {

// The guard apostrophe is added first. Then a cell holding a comma, quote, CR or LF is quoted,
// with its quotes doubled: say "hi" becomes "say ""hi""". Semicolons and tabs stay unquoted, since
// commas delimit.
QString csvField(QString s)
{
    if (needsGuard(s))
        s.prepend(u'\'');
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u"\""_s, u"\"\""_s);
    return u'"' + q + u'"';
}

}  // namespace

bool writeCsv(const QString& path, const QList<QStringList>& rows, QString* error)
{
    // QSaveFile replaces path only on commit, so a failed write leaves any existing file as it
    // was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString& c : row)
            cells.append(csvField(c));
        // Rows end in CR LF.
        text += cells.join(u',') + u"\r\n"_s;
    }
    // A UTF-8 byte-order mark starts the file; decodeText drops it when the file is read back.
    f.write("\xEF\xBB\xBF");
    f.write(text.toUtf8());
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool saveRejects(const QString& path, const QList<Reject>& rejects, QString* error)
{
    // One row per reject: its row number, the reason, then the row's cells as read.
    QList<QStringList> rows{{QStringLiteral("ردیف"), QStringLiteral("دلیل")}};
    for (const Reject& r : rejects)
        rows.append(QStringList{QString::number(r.row), r.reason} + r.cells);
    return writeCsv(path, rows, error);
}

std::optional<int> exportGroup(varkul::Store& store, const varkul::Group& group, const QString& path, QString* error)
{
    // gcode names the table, so it is checked before the table is read.
    if (!varkul::isSafeTableName(group.gcode)) {
        if (error)
            *error = QStringLiteral("نام جدول نامعتبر است: %1").arg(group.gcode);
        return std::nullopt;
    }
    const std::optional<QList<varkul::MemberRecord>> members = store.membersInIdOrder(group.gcode);
    if (!members) {
        if (error)
            *error = store.lastError();
        return std::nullopt;
    }
    QList<QStringList> rows;
    rows.reserve(members->size() + 1);
    QStringList header;
    for (Field f : {Field::Name, Field::Family, Field::Number, Field::Birthday, Field::Contract})
        header.append(fieldCaption(f));
    rows.append(header);
    // Cells are written in column order; a null value becomes an empty cell.
    for (const varkul::MemberRecord& m : *members)
        rows.append({m.cells[0].toString(), m.cells[1].toString(), m.cells[2].toString(), m.cells[3].toString(),
                     m.cells[4].toString()});
    if (!writeCsv(path, rows, error))
        return std::nullopt;
    // The count excludes the header row.
    return int(rows.size() - 1);
}

}  // namespace contacts::import
