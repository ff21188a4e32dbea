// Member import of 100,000 rows into an empty group, from CSV and from .xlsx, with the
// duplicate check: prints the time of each and the peak memory of the process that ran it.
//   varkul-import-bench [ROWS]          runs both, each in a process of its own
//   varkul-import-bench csv|xlsx|inline ROWS   one run in this process (inline: an .xlsx
//                                       with inline strings, as openpyxl and exporters write it)
#include "MemberImport.h"
#include "Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

namespace im = contacts::import;

// --- a stored (uncompressed) zip, enough for an .xlsx -------------------------------

quint32 crc32(const QByteArray& data)
{
    // The lookup table is filled on the first call and kept in statics for every later call; each
    // entry is its index shifted through eight steps, folding in the constant whenever the low bit
    // is set.
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    // The running value starts as all ones and is inverted at the end; each byte indexes the table
    // with the low 8 bits of value xor byte.
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes the low `bytes` bytes of v, least significant first: v = 0x1234 with bytes = 2 appends
// 0x34 then 0x12; anything above those bytes is dropped.
void le(QByteArray& out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Lays out each entry as local header then data, while building its central-directory record in a
// second buffer; after the last entry the central directory is appended and closed by the end
// record. Entries are stored uncompressed with zero time and date, so both size fields carry the
// same length; offsets and sizes are 32-bit and counts 16-bit.
bool writeZip(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray zip, central;
    for (const auto& [name, data] : entries) {
        // Taken before the local header is written, since the central record points at the start
        // of that header.
        const quint32 offset = quint32(zip.size());
        const quint32 crc = crc32(data);
        // The local flag picks the signature and adds the central-only fields: made-by version,
        // comment, disk and attribute fields and the local header's offset.
        auto header = [&](QByteArray& out, bool local) {
            le(out, local ? 0x04034b50 : 0x02014b50, 4);
            if (!local)
                le(out, 20, 2);   // made by
            le(out, 20, 2);       // needed
            le(out, 0, 2);        // flags
            le(out, 0, 2);        // stored
            le(out, 0, 4);        // time, date
            le(out, crc, 4);
            le(out, quint32(data.size()), 4);
            le(out, quint32(data.size()), 4);
            le(out, quint32(name.size()), 2);
            le(out, 0, 2);        // extra
            if (!local) {
                le(out, 0, 2);    // comment
                le(out, 0, 2);    // disk
                le(out, 0, 2);    // internal attributes
                le(out, 0, 4);    // external attributes
                le(out, offset, 4);
            }
            out.append(name);
        };
        header(zip, true);
        zip.append(data);
        header(central, false);
    }
    // The central directory starts right after the last entry's data; the end record gives the
    // entry count twice, then the directory's size and offset.
    const quint32 centralOffset = quint32(zip.size());
    zip.append(central);
    le(zip, 0x06054b50, 4);
    le(zip, 0, 4);
    le(zip, quint32(entries.size()), 2);
    le(zip, quint32(entries.size()), 2);
    le(zip, quint32(central.size()), 4);
    le(zip, centralOffset, 4);
    le(zip, 0, 2);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(zip) == zip.size();
}

// --- the files ---------------------------------------------------------------------

QByteArray name(int i) { return "نام " + QByteArray::number(i); }
QByteArray family(int i) { return "خانواده " + QByteArray::number(i); }
// E.g. i = 5 gives 9120000005; the CSV writes it after a literal 0, the sheet as a bare numeric
// cell.
qint64 number(int i) { return 9120000000LL + i; }   // a sheet's number: the 0 is lost
// Month 1 + i % 12 and day 1 + i % 29, two digits each: i = 13 gives "02/14".
QByteArray birthday(int i) { return QByteArray::number(1 + i % 12).rightJustified(2, '0') + "/" + QByteArray::number(1 + i % 29).rightJustified(2, '0'); }

bool writeCsv(const QString& path, int rows)
{
    // A UTF-8 byte-order mark, a header row of four labels and CRLF line ends; the whole file is
    // built in memory and written at once.
    QByteArray out = "\xEF\xBB\xBFنام,نام خانوادگی,شماره همراه,تاریخ تولد\r\n";
    for (int i = 0; i < rows; ++i)
        out += name(i) + ',' + family(i) + ",0" + QByteArray::number(number(i)) + ',' + birthday(i) + "\r\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// inlineStrings: text cells as inline strings and the parts linked by absolute paths,
// as openpyxl and many exporters write them; otherwise shared strings, as Excel does.
bool writeXlsx(const QString& path, int rows, bool inlineStrings)
{
    QByteArray sst, sheet;
    int strings = 0;
    // Inline mode puts the text in the cell; otherwise the text is appended to sst and the cell
    // holds its index, counted from 0 in the order cells are made, so the header takes 0 to 3 and
    // member i's name and family take 4 + 3i and 5 + 3i.
    auto text = [&](const QByteArray& ref, const QByteArray& s) -> QByteArray {
        if (inlineStrings)
            return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + s + "</t></is></c>";
        sst += "<si><t>" + s + "</t></si>";
        return "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(strings++) + "</v></c>";
    };
    sheet += "<row r=\"1\">" + text("A1", "نام") + text("B1", "نام خانوادگی") + text("C1", "شماره همراه")
        + text("D1", "تاریخ تولد") + "</row>";
    for (int i = 0; i < rows; ++i) {
        const QByteArray r = QByteArray::number(i + 2);
        sheet += "<row r=\"" + r + "\">" + text("A" + r, name(i)) + text("B" + r, family(i)) + "<c r=\"C" + r
            + "\"><v>" + QByteArray::number(number(i)) + "</v></c>" + text("D" + r, birthday(i)) + "</row>";
    }
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Inline mode links the parts by absolute paths such as /xl/worksheets/sheet1.xml; otherwise
    // the targets are relative to the workbook part.
    const QByteArray at = inlineStrings ? "/xl/" : "";
    // The shared-strings part and its content-type override are written in both modes; in inline
    // mode it is empty with counts of 0.
    return writeZip(path, {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + " xmlns:r=\"" + rel.chopped(1)
             + "\"><sheets><sheet name=\"members\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"" + at + "worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"" + at + "sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" + sheet + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + " count=\"" + QByteArray::number(strings)
             + "\" uniqueCount=\"" + QByteArray::number(strings) + "\">" + sst + "</sst>"},
    });
}

// An empty groups database with one empty group, as the application finds it.
bool makeGroup(const QString& folder, varkul::Store& store, varkul::Group& group)
{
    {
        // The groups table is made through a connection of its own inside this scope, so the
        // handle is gone before removeDatabase, which Qt warns about while a handle to the
        // connection still exists.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
        raw.setDatabaseName(folder + QStringLiteral("/varks.dll"));
        if (!raw.open())
            return false;
        QSqlQuery(raw).exec(QStringLiteral("create table groups(code integer, gname varchar(50), gcode varchar(50))"));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mk"));
    if (!store.openGroups())
        return false;
    store.ensureUnsentTable();
    // True only when the tables opened and the new group came back as Created.
    return store.createGroup(QStringLiteral("bench"), &group) == varkul::Store::CreateGroupResult::Created;
}

int runOne(const QString& kind, int rows)
{
    QTemporaryDir dir;
    const bool csv = kind == QLatin1String("csv");
    const QString file = dir.filePath(QStringLiteral("members.") + (csv ? QStringLiteral("csv") : QStringLiteral("xlsx")));
    // Any kind other than csv writes an .xlsx, with inline strings only for inline; xlsx, or any
    // other word, gives shared strings.
    if (!(csv ? writeCsv(file, rows) : writeXlsx(file, rows, kind == QLatin1String("inline")))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return 1;
    }
    const qint64 size = QFile(file).size();
    varkul::Store store(dir.path());
    varkul::Group group;
    if (!makeGroup(dir.path(), store, group)) {
        std::fprintf(stderr, "no database: %s\n", qPrintable(store.lastError()));
        return 1;
    }
    // CPU time is user plus system time between the two samples; the clock covers reading, column
    // guessing and the import, with readMs marking the end of reading alone.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    const im::Table table = im::readFile(file);
    const qint64 readMs = t.elapsed();
    const im::ColumnGuess guess = im::guessColumns(table);
    const im::ImportResult r = im::importTable(store, group, table, guess.fields, guess.headerRow);
    const qint64 totalMs = t.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime)
        - seconds(before.ru_stime);
    // ru_maxrss is the process's peak resident size, in kilobytes on Linux, hence the division by
    // 1024 for MB; it includes generating the file, and a second kind run in the same process
    // would share that peak.
    std::printf("%-4s %d rows (%.1f MB file): %d imported, %lld rejected, read %lld ms, total %.2f s "
                "(CPU %.2f s), peak memory %.0f MB%s\n",
                qPrintable(kind), rows, size / 1048576.0, r.imported, static_cast<long long>(r.rejects.size()),
                static_cast<long long>(readMs), totalMs / 1000.0, cpu, after.ru_maxrss / 1024.0,
                r.outcome == im::ImportResult::Imported ? "" : " (FAILED)");
    // Exit code 0 only when the import succeeded and took every row.
    return r.outcome == im::ImportResult::Imported && r.imported == rows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Exactly two arguments run one kind here; anything else takes the first argument as the row
    // count and runs the three kinds as child processes of this same program.
    if (args.size() == 2)
        return runOne(args.at(0), args.at(1).toInt());
    const QString rows = args.value(0, QStringLiteral("100000"));
    int rc = 0;
    for (const char* kind : {"csv", "xlsx", "inline"}) {
        QProcess p;
        // Children write straight to this process's output and error, so their lines appear as
        // they print them.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), {QString::fromLatin1(kind), rows});
        p.waitForFinished(-1);
        // Exit codes are or-ed, so the result is non-zero when any child failed; the targets line
        // below is printed, not checked.
        rc |= p.exitCode();
    }
    std::printf("targets: each under 5 s, memory under 200 MB\n");
    return rc;
}
