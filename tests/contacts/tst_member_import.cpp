// Member import and export against real SQLite files and the sample files of
// import_fixtures/, and varkul-cli's members command on a program folder.
#include "CliRun.h"
#include "Commands.h"
#include "GroupsDb.h"
#include "InputFile.h"
#include "MemberImport.h"
#include "ProgramFolder.h"
#include "Startup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStringConverter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace contacts::import;
using namespace Qt::StringLiterals;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(VARKUL_IMPORT_FIXTURES "/") + QString::fromUtf8(name);
}

// One member row as read back; a NULL column reads as an empty string, so `{}` in an expectation
// matches a NULL tart. The defaulted == lets whole lists be compared.
struct Stored {
    QString name, family, num, tart;
    bool operator==(const Stored&) const = default;
};

// Lets gtest print a failing Stored as name|family|num|tart.
std::ostream& operator<<(std::ostream& os, const Stored& s)
{
    return os << s.name.toStdString() << "|" << s.family.toStdString() << "|" << s.num.toStdString() << "|"
              << s.tart.toStdString();
}

QList<Stored> members(GroupsDb& db, const varkul::Group& g)
{
    QList<Stored> out;
    QSqlQuery q(db.db());
    // Ordering by id makes the list follow the order in which ids were given out.
    q.exec(u"select name, family, num, tart from \"%1\" order by id"_s.arg(g.gcode));
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

QStringList nums(GroupsDb& db, const varkul::Group& g)
{
    QStringList out;
    for (const Stored& s : members(db, g))
        out.append(s.num);
    return out;
}

// The file is closed, and so flushed, when `f` goes out of scope, before the caller uses the
// returned path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Runs the same steps as the dialog: read the file, guess each column's field and whether row 1 is
// a header, then import using those guesses. An empty progress callback means no cancelling.
ImportResult importFile(GroupsDb& db, const varkul::Group& g, const QString& path, const Progress& progress = {})
{
    const Table t = readFile(path);
    const ColumnGuess guess = guessColumns(t);
    return importTable(db.store(), g, t, guess.fields, guess.headerRow, progress);
}

// A zip bomb: one entry "xl/worksheets/sheet1.xml" of `unpacked` zero bytes, deflated
// (about a thousandth of that), and a central directory that tells the truth.
QByteArray zipBomb(qint64 unpacked)
{
    QByteArray data;
    z_stream zs{};
    // A window of -15 gives raw deflate data with no zlib header or trailer, which is the form ZIP
    // method 8 stores.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // One static 1 MiB zero buffer is fed again for every chunk, so a 1 GiB entry needs 1024
    // passes and no 1 GiB allocation.
    static const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 16, Qt::Uninitialized);
    // The CRC covers the unpacked bytes and is updated chunk by chunk, alongside the compression.
    uLong crc = crc32(0, nullptr, 0);
    for (qint64 left = unpacked; left > 0;) {
        const qint64 chunk = std::min<qint64>(left, zeros.size());
        left -= chunk;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(chunk));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(chunk);
        // A full output buffer (avail_out == 0) may mean deflate has more pending, so the loop
        // drains it again until some room is left.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            // `left` is already reduced, so Z_FINISH goes with the last chunk only, and the stream
            // ends exactly there.
            deflate(&zs, left > 0 ? Z_NO_FLUSH : Z_FINISH);
            data.append(out.constData(), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    const QByteArray name = "xl/worksheets/sheet1.xml";
    // ZIP header fields are little-endian; u32 writes the low half first.
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](QByteArray& b, quint32 v) { u16(b, v & 0xffff); u16(b, v >> 16); };
    QByteArray zip;
    // Local file header: version 2.0 needed, no flags, method 8 (deflate), zero time and date.
    u32(zip, 0x04034b50); u16(zip, 20); u16(zip, 0); u16(zip, 8); u16(zip, 0); u16(zip, 0);
    // Packed and unpacked sizes are both stated truly in 32-bit fields, so `unpacked` has to stay
    // under 4 GiB; 1 << 30 does.
    u32(zip, quint32(crc)); u32(zip, quint32(data.size())); u32(zip, quint32(unpacked));
    u16(zip, quint32(name.size())); u16(zip, 0);
    zip += name + data;
    // The central directory starts right after the single entry's header and data.
    const quint32 dirOffset = quint32(zip.size());
    QByteArray dir;
    // Central directory record for the same entry; its final u32, the offset of the local header,
    // is 0 because the entry comes first.
    u32(dir, 0x02014b50); u16(dir, 20); u16(dir, 20); u16(dir, 0); u16(dir, 8); u16(dir, 0); u16(dir, 0);
    u32(dir, quint32(crc)); u32(dir, quint32(data.size())); u32(dir, quint32(unpacked));
    u16(dir, quint32(name.size())); u16(dir, 0); u16(dir, 0); u16(dir, 0); u16(dir, 0); u32(dir, 0); u32(dir, 0);
    dir += name;
    zip += dir;
    // End of central directory: disk 0, one entry on this disk and one in all, then the
    // directory's size and offset, and no comment.
    u32(zip, 0x06054b50); u16(zip, 0); u16(zip, 0); u16(zip, 1); u16(zip, 1);
    u32(zip, quint32(dir.size())); u32(zip, dirOffset); u16(zip, 0);
    return zip;
}

// A zip of `entries` (name, contents), deflated, as spreadsheet programs write them.
QByteArray zipOf(const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](QByteArray& b, quint32 v) { u16(b, v & 0xffff); u16(b, v >> 16); };
    QByteArray zip, dir;
    for (const auto& [name, contents] : entries) {
        // compressBound plus 64 bytes is enough for one deflate call with Z_FINISH to finish, so
        // no output loop is needed.
        QByteArray data(int(compressBound(uLong(contents.size()))) + 64, Qt::Uninitialized);
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.constData()));
        zs.avail_in = uInt(contents.size());
        zs.next_out = reinterpret_cast<Bytef*>(data.data());
        zs.avail_out = uInt(data.size());
        deflate(&zs, Z_FINISH);
        // Keeps only the bytes deflate actually wrote.
        data.truncate(qsizetype(zs.total_out));
        deflateEnd(&zs);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(contents.constData()), uInt(contents.size())));
        // Where this entry's local header begins, written into its central directory record below.
        const quint32 offset = quint32(zip.size());
        u32(zip, 0x04034b50); u16(zip, 20); u16(zip, 0); u16(zip, 8); u16(zip, 0); u16(zip, 0);
        u32(zip, crc); u32(zip, quint32(data.size())); u32(zip, quint32(contents.size()));
        u16(zip, quint32(name.size())); u16(zip, 0);
        zip += name + data;
        u32(dir, 0x02014b50); u16(dir, 20); u16(dir, 20); u16(dir, 0); u16(dir, 8); u16(dir, 0); u16(dir, 0);
        u32(dir, crc); u32(dir, quint32(data.size())); u32(dir, quint32(contents.size()));
        u16(dir, quint32(name.size())); u16(dir, 0); u16(dir, 0); u16(dir, 0); u16(dir, 0); u32(dir, 0);
        u32(dir, offset);
        dir += name;
    }
    const quint32 dirOffset = quint32(zip.size());
    zip += dir;
    // The entry counts on this disk and in total are both the number of entries passed in.
    u32(zip, 0x06054b50); u16(zip, 0); u16(zip, 0); u16(zip, quint32(entries.size())); u16(zip, quint32(entries.size()));
    u32(zip, quint32(dir.size())); u32(zip, dirOffset); u16(zip, 0);
    return zip;
}

// An .xlsx in the shape openpyxl (and so pandas) writes: the workbook links its parts
// by absolute paths ("/xl/worksheets/sheet1.xml"); `sheetRows` is the <sheetData> body,
// `strings` the <sst> body (shared strings, omitted when empty).
QByteArray toolXlsx(const QByteArray& sheetRows, const QByteArray& strings = {})
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
                       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
                       "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>";
    // The shared strings part is declared in the content types, linked from the workbook, and
    // added as an entry only when `strings` is non-empty, so a file of inline strings has no such
    // part anywhere.
    if (!strings.isEmpty())
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>";
    types += "</Types>";
    QByteArray links = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                       "<Relationship Id=\"rId2\" Type=\"" + rel + "/styles\" Target=\"/xl/styles.xml\"/>";
    if (!strings.isEmpty())
        links += "<Relationship Id=\"rId3\" Type=\"" + rel + "/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>";
    links += "</Relationships>";
    QList<std::pair<QByteArray, QByteArray>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"" + main + "\">"
                            "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                            "<sheet xmlns:r=\"" + rel + "\" name=\"Sheet1\" sheetId=\"1\" state=\"visible\" r:id=\"rId1\"/>"
                            "</sheets><definedNames/><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>"},
        {"xl/_rels/workbook.xml.rels", links},
        {"xl/styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet xmlns=\"" + main + "\">"
                          "<numFmts count=\"0\"/><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
                          "<fills count=\"1\"><fill><patternFill/></fill></fills>"
                          "<borders count=\"1\"><border/></borders>"
                          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                          "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                          "</styleSheet>"},
        {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + main + "\">"
                                     "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/></sheetPr>"
                                     "<dimension ref=\"A1:C5\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                                     "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/><sheetData>" + sheetRows +
                                     "</sheetData><pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" "
                                     "header=\"0.5\" footer=\"0.5\"/></worksheet>"},
    };
    if (!strings.isEmpty())
        entries.append({"xl/sharedStrings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + main +
                                                    "\" uniqueCount=\"2\">" + strings + "</sst>"});
    return zipOf(entries);
}

qint64 peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is the process's peak resident size so far, in KiB as Linux reports it; it never
    // falls, so a later reading minus an earlier one is how much the peak rose.
    return u.ru_maxrss;
}

QList<std::pair<int, QString>> rejectRows(const ImportResult& r)
{
    QList<std::pair<int, QString>> out;
    for (const Reject& j : r.rejects)
        out.append({j.row, j.reason});
    return out;
}

}  // namespace

// The sample files, each from a different source, give the right members and list
// the right rows as rejected.
TEST(MemberImport, SampleFilesImportWithTheirRejects)
{
    // Row 4 of each file repeats the number of row 2.
    const auto dup = msg::DuplicateInFile.arg(2);
    const QString badBirth = contacts::msg::BirthInvalid;
    struct Case {
        const char* file;
        QList<Stored> members;
        QList<std::pair<int, QString>> rejects;
    };
    // Windows-1256 has no Persian yeh and kaf: the file holds the Arabic letters.
    const QList<Case> cases = {
        {"excel_1256.csv",
         {{u"علي"_s, u"رضايي"_s, u"09121234567"_s, u"03/08"_s},
          {u"مريم"_s, u"احمدي"_s, u"09351112233"_s, u"06/31"_s},
          {u"نيما, جان"_s, u"موسوي"_s, u"+989127778899"_s, {}}},
         {{4, msg::Scientific.arg(u"9.12E+09"_s)}, {5, badBirth}}},
        {"persian_header.xlsx",
         {{u"علی"_s, u"رضایی"_s, u"09121234567"_s, u"03/08"_s},
          {u"مریم"_s, u"احمدی"_s, u"09351112233"_s, u"06/31"_s},
          {u"نیما"_s, u"موسوی"_s, u"+989127778899"_s, {}}},
         {{4, dup}, {5, badBirth}}},
        {"members.ods", {}, {{4, dup}, {5, badBirth}}},
        {"members.xls", {}, {{4, dup}, {5, badBirth}}},
        {"phone.vcf",
         {{u"علی"_s, u"رضایی"_s, u"09121234567"_s, {}},
          {u"علی"_s, u"رضایی"_s, u"+982188887777"_s, {}},
          {u"Maryam"_s, u"Ahmadi"_s, u"09351112233"_s, u"01/01"_s},   // born 1985-03-21
          {u"نیما"_s, {}, u"+989127778899"_s, {}}},
         {{4, contacts::msg::NoMobile}, {5, msg::DuplicateInFile.arg(1)}}},
    };
    QList<Stored> sheetMembers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GroupsDb db;
        const varkul::Group g = db.create(u"اعضا"_s);
        const ImportResult r = importFile(db, g, fixture(c.file));
        EXPECT_EQ(r.outcome, ImportResult::Imported) << r.error.toStdString();
        // The three sheets hold the same rows.
        const QList<Stored> expected = c.members.isEmpty() ? cases[1].members : c.members;
        EXPECT_EQ(members(db, g), expected);
        EXPECT_EQ(rejectRows(r), c.rejects);
        // Each stored member got its own non-null id, one per expected member.
        EXPECT_EQ(db.count(u"select count(distinct id) from \"%1\" where id is not null"_s.arg(g.gcode)),
                  expected.size());
    }
}

// Spreadsheets as other tools write them: .xlsx from openpyxl/pandas and exporters
// (parts linked by absolute paths, inline strings, rich text runs, shared strings with
// runs), .ods with repeated cells, <text:s/> spaces, spans and numbers in exponent form.
// A row with a cell that cannot be read is refused, never imported without it.
TEST(MemberImport, SheetsFromOtherToolsKeepEveryName)
{
    // Row 2 joins two rich-text runs into one name, reads its family from shared string 0, and
    // gets its number from a numeric cell. Row 4's name points to shared string 7 while only 0 and
    // 1 exist, so the whole row is refused with A4 named. Row 5 takes its name from a formula's
    // cached value and has no family cell.
    const QByteArray inlineRows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>نام</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>نام خانوادگی</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>شماره</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>عل</t></r><r><t>ی</t></r></is></c>"
        "<c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"n\"><v>9121234567</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">احمدی</t></is></c>"
        "<c r=\"C3\" t=\"inlineStr\"><is><t>09351112233</t></is></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>7</v></c><c r=\"B4\" t=\"inlineStr\"><is><t>موسوی</t></is></c>"
        "<c r=\"C4\"><v>9127778899</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"str\"><f>\"رضا\"</f><v>رضا</v></c><c r=\"C5\"><v>9121112234</v></c></row>";
    // Both items carry runs or plain text; item 0 is two runs that must be joined.
    const QByteArray sharedStrings = "<si><r><rPr><b/></rPr><t>رضا</t></r><r><t>یی</t></r></si><si><t>مریم</t></si>";
    // Exporters that write every text inline have no shared strings part at all.
    const QByteArray onlyInline =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>نام</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>موبایل</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>نیما</t></is></c><c r=\"B2\" t=\"inlineStr\"><is><t>+989127778899</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c><c r=\"B3\"><v>9351112233</v></c></row>";

    // The header has the name in column 0 and the number in column 3, with two empty cells given
    // as one repeated cell. The first member's number cell shows 9.12E+09 but its office:value
    // keeps every digit, and that value is what must be stored. <text:s/> is one space and
    // text:c="2" is two. Empty repeated rows, including a final block of 1048570 rows of 1024
    // cells, must add neither members nor rejects.
    const QByteArray odsContent =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\">"
        "<table:table-column table:number-columns-repeated=\"4\"/>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>نام</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"string\"><text:p>شماره</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:span>عل</text:span>ی<text:s/>"
        "رضایی</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"9.121234567E9\"><text:p>9.12E+09</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"4\"/>"
        "</table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>مریم<text:s text:c=\"2\"/>احمدی"
        "</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"9351112233\"><text:p>9351112233</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell table:number-columns-repeated=\"1024\"/>"
        "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
    // An .ods is a zip with a mimetype entry, a manifest and content.xml; nothing else is needed
    // to read the sheet.
    const QByteArray ods = zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                  {"META-INF/manifest.xml",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                                   "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                                   "<manifest:file-entry manifest:full-path=\"/\" "
                                   "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
                                   "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                                   "</manifest:manifest>"},
                                  {"content.xml", odsContent}});

    // Files are written into this folder, which is removed when the test ends.
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString path;
        QList<Stored> members;
        QList<std::pair<int, QString>> refused;
    };
    const QList<Case> cases = {
        {"xlsx: absolute part paths, inline and shared strings", writeFile(dir, u"tool.xlsx"_s, toolXlsx(inlineRows, sharedStrings)),
         {{u"علی"_s, u"رضایی"_s, u"09121234567"_s, {}}, {u"مریم"_s, u"احمدی"_s, u"09351112233"_s, {}},
          {u"رضا"_s, {}, u"09121112234"_s, {}}},
         {{4, msg::CellUnreadable.arg(u"A4"_s)}}},
        {"xlsx: inline strings only", writeFile(dir, u"inline.xlsx"_s, toolXlsx(onlyInline)),
         {{u"نیما"_s, {}, u"+989127778899"_s, {}}},
         {{3, msg::CellUnreadable.arg(u"A3"_s)}}},
        {"ods with repeated cells, spans and exponent numbers", writeFile(dir, u"other.ods"_s, ods),
         {{u"علی رضایی"_s, {}, u"09121234567"_s, {}}, {u"مریم  احمدی"_s, {}, u"09351112233"_s, {}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh database per case, so members of one case never count as duplicates in the next.
        GroupsDb db;
        const varkul::Group g = db.create(u"اعضا"_s);
        const ImportResult r = importFile(db, g, c.path);
        EXPECT_EQ(r.outcome, ImportResult::Imported) << r.error.toStdString();
        EXPECT_EQ(members(db, g), c.members);
        EXPECT_EQ(rejectRows(r), c.refused);
    }
}

TEST(MemberImport, SheetDateCellsBecomeDatesAndNumbersStayNumbers)
{
    // .xlsx keeps a date as a day count; the cell's number format says it is a date.
    const Table t = readFile(fixture("dates.xlsx"));
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    ASSERT_EQ(t.rows.size(), 4);
    // The two date columns were stored as day counts and come back as year/month/day text; the
    // number column comes back without its leading 0.
    EXPECT_EQ(t.rows[1], (QStringList{u"علی"_s, u"9121234567"_s, u"1990/03/21"_s, u"2023/03/22"_s}));
    // A Persian day-month format is a date; a number with " days" in quotes is not.
    EXPECT_EQ(t.rows[2], (QStringList{u"مریم"_s, u"9351112233"_s, u"2000/03/20"_s, u"07/30"_s}));
    // A time of day is no date.
    EXPECT_EQ(t.rows[3], (QStringList{u"رضا"_s, u"9121112234"_s, u"0.5"_s}));

    // Imported, the dates become Solar Hijri months and days (Nowruz 1369, 1402/01/02, Nowruz 1379).
    GroupsDb db;
    const varkul::Group g = db.create(u"اعضا"_s);
    const ImportResult r = importFile(db, g, fixture("dates.xlsx"));
    EXPECT_EQ(r.outcome, ImportResult::Imported) << r.error.toStdString();
    const QList<Stored> stored = members(db, g);
    ASSERT_GE(stored.size(), 2);
    // At import, the Gregorian birthdays become Solar Hijri month/day, and both rows fall on
    // 01/01; there is no family column, so family is empty.
    EXPECT_EQ(stored[0], (Stored{u"علی"_s, {}, u"09121234567"_s, u"01/01"_s}));
    EXPECT_EQ(stored[1], (Stored{u"مریم"_s, {}, u"09351112233"_s, u"01/01"_s}));
}

TEST(MemberImport, NumberCellsAsSheetsHoldThem)
{
    // Each case maps a cell's text to the number that gets stored, or to nullopt when the cell is
    // refused. Persian and Arabic-Indic digits become ASCII digits, spaces and dashes are dropped,
    // and a leading + is kept.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {u"9121234567"_s, u"09121234567"_s},        // stored as a number: the 0 comes back
        {u"9121234567.0"_s, u"09121234567"_s},
        {u"9.121234567E+09"_s, u"09121234567"_s},   // every digit still there
        {u"9.12E+09"_s, std::nullopt},              // digits lost
        {u"9,12E+09"_s, std::nullopt},
        {u"۰۹۱۲ ۱۲۳-۴۵۶۷"_s, u"09121234567"_s},
        {u"٠٩١٢١٢٣٤٥٦٧"_s, u"09121234567"_s},
        {u"+98 912 123 4567"_s, u"+989121234567"_s},
        {u"912123456"_s, u"912123456"_s},           // nine digits: left as they are
        {u"2188887777"_s, u"2188887777"_s},         // ten digits, not a mobile number
    };
    for (const auto& [cell, expected] : cases) {
        QString reason;
        EXPECT_EQ(numberCell(cell, &reason), expected) << cell.toStdString();
        // A reason is filled in exactly when no number comes back.
        EXPECT_EQ(reason.isEmpty(), expected.has_value()) << cell.toStdString();
    }
}

TEST(MemberImport, DateCellsGoThroughTheMonthDayRule)
{
    // Day and month are zero-padded, a Solar year in front is dropped, and an empty cell gives a
    // NULL tart rather than an empty string.
    const QList<std::pair<QString, QVariant>> ok = {
        {u"3/8"_s, u"03/08"_s}, {u"۰۳/۰۸"_s, u"03/08"_s}, {u"1360/06/31"_s, u"06/31"_s},
        {u"1360-12-30"_s, u"12/30"_s}, {u"2024-03-20"_s, u"01/01"_s},   // Gregorian: its Solar month and day
        {u""_s, QVariant()},
    };
    for (const auto& [cell, tart] : ok) {
        // Column 0 is a valid number, so any refusal can only come from the date in column 1.
        const RowCheck c = checkRow({u"09121234567"_s, cell}, {Field::Number, Field::Birthday});
        EXPECT_TRUE(c.ok) << cell.toStdString() << " " << c.reason.toStdString();
        EXPECT_EQ(c.row.tart, tart) << cell.toStdString();
    }
    // 07/31 fails because month 7 has no day 31, and 13/01 because there is no month 13. Text that
    // is not a month/day at all, and a Gregorian date that does not exist, such as February 30,
    // give the Incomplete reason.
    const QList<std::pair<QString, QString>> refused = {
        {u"07/31"_s, contacts::msg::SecondInvalid}, {u"13/01"_s, contacts::msg::SecondInvalid},
        {u"123/4"_s, contacts::msg::SecondIncomplete}, {u"March 8"_s, contacts::msg::SecondIncomplete},
        {u"2024-02-30"_s, contacts::msg::SecondIncomplete},
    };
    for (const auto& [cell, reason] : refused)
        EXPECT_EQ(checkRow({u"09121234567"_s, cell}, {Field::Number, Field::Contract}).reason, reason)
            << cell.toStdString();
}

TEST(MemberImport, DelimitedTextEncodingsAndQuoting)
{
    // The text uses semicolons and CRLF line ends. Its second row has quotes doubled inside a
    // quoted cell, and its third has a quoted newline inside a cell.
    const QString text = u"نام;شماره\r\n\"رضا \"\"کوچک\"\"\";0912 111 2233\r\n\"دو\nخطی\";09121112234\r\n"_s;
    auto utf16 = QStringEncoder(QStringConverter::Utf16LE);
    auto utf16be = QStringEncoder(QStringConverter::Utf16BE);
    // Each variant must come back as the same three rows, whatever its byte order mark, encoding
    // or separator (semicolon, tab or comma). UTF-16 in either byte order must be recognised even
    // with no mark.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"utf-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf-8", text.toUtf8()},
        {"utf-16 with a mark", "\xFF\xFE" + QByteArray(utf16(text))},
        {"utf-16 without a mark", QByteArray(utf16(text))},
        {"utf-16 big-endian without a mark", QByteArray(utf16be(text))},
        {"tab", QString(text).replace(u';', u'\t').toUtf8()},
        {"comma", QString(text).replace(u';', u',').toUtf8()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const Table t = readDelimited(bytes);
        ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        ASSERT_EQ(t.rows.size(), 3);
        EXPECT_EQ(t.rows[1], (QStringList{u"رضا \"کوچک\""_s, u"0912 111 2233"_s}));
        EXPECT_EQ(t.rows[2], (QStringList{u"دو\nخطی"_s, u"09121112234"_s}));
        // Row numbers count records from 1, with the header as record 1.
        EXPECT_EQ(t.rowNumbers, (QList<int>{1, 2, 3}));
    }
    // Windows-1256 bytes that are not UTF-8.
    const QByteArray arabic = QStringEncoder("windows-1256")(u"نام,شماره\r\nرضا,0912\r\n"_s);
    EXPECT_EQ(readDelimited(arabic).rows.value(1).value(0), u"رضا"_s);
}

TEST(MemberImport, ColumnsFromHeaderContentsOrOption)
{
    struct Case {
        QStringList first, second;
        QList<Field> fields;
        bool header;
    };
    using F = Field;
    // Header words in English or Persian pick the fields, and an unknown header such as Notes
    // becomes Skip. With no header row, the number column is found from its cells, and the columns
    // beside it are taken as name and family. Two columns with no header and no number are both
    // Skip.
    const QList<Case> cases = {
        {{u"First Name"_s, u"Last Name"_s, u"Mobile"_s, u"Birthday"_s, u"Notes"_s},
         {u"a"_s, u"b"_s, u"09121234567"_s, u"01/01"_s, u"x"_s},
         {F::Name, F::Family, F::Number, F::Birthday, F::Skip}, true},
        {{u"شماره موبایل"_s, u"نام"_s, u"فامیلی"_s, u"تاریخ قرارداد"_s},
         {u"09121234567"_s, u"a"_s, u"b"_s, u"01/01"_s},
         {F::Number, F::Name, F::Family, F::Contract}, true},
        // No header: the number column is found by its cells.
        {{u"رضا"_s, u"کریمی"_s, u"9121234567"_s}, {u"علی"_s, u"رضایی"_s, u"09351112233"_s},
         {F::Name, F::Family, F::Number}, false},
        {{u"x"_s, u"y"_s}, {u"a"_s, u"b"_s}, {F::Skip, F::Skip}, false},
    };
    for (const Case& c : cases) {
        Table t;
        t.rows = {c.first, c.second};
        const ColumnGuess g = guessColumns(t);
        EXPECT_EQ(g.fields, c.fields) << c.first.join(u',').toStdString();
        EXPECT_EQ(g.headerRow, c.header) << c.first.join(u',').toStdString();
    }
    // "-" stands for Skip, and field words are matched regardless of case.
    EXPECT_EQ(parseColumns(u"number,-,Name"_s), (QList<Field>{F::Number, F::Skip, F::Name}));
    // A repeated field, or a list with no number column, is refused with a message.
    for (const char* bad : {"name,number,name", "name,phone", "name,family"}) {
        QString error;
        EXPECT_FALSE(parseColumns(QString::fromUtf8(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

// A number already in the group is a duplicate; a file of nothing but rejects, or a
// cancelled import, leaves the group as it was.
TEST(MemberImport, AllOrNothing)
{
    QTemporaryDir dir;
    GroupsDb db;
    const varkul::Group g = db.create(u"g"_s);
    // The group already holds id 7 with this number, so later ids start at 8.
    db.exec(u"insert into \"%1\" (id, name, num) values (7, 'old', '09121234567')"_s.arg(g.gcode));

    // Row 2 is that number as it is, and row 3 is the same number with dashes, so both count as
    // duplicates in the group. Row 4 is no mobile number, and the blank row 5 yields no reject at
    // all.
    const QString dups = writeFile(dir, u"d.csv"_s, "num\n09121234567\n0912-123-4567\nabc\n\n");
    ImportResult r = importFile(db, g, dups);
    EXPECT_EQ(r.outcome, ImportResult::NothingImported);
    EXPECT_EQ(rejectRows(r), (QList<std::pair<int, QString>>{{2, msg::DuplicateInGroup},
                                                             {3, msg::DuplicateInGroup},
                                                             {4, contacts::msg::BadMobile}}));
    EXPECT_EQ(nums(db, g), QStringList{u"09121234567"_s});

    // 5000 distinct ten-digit numbers, which are stored with a leading 0.
    QByteArray many = "num\n";
    for (int i = 0; i < 5000; ++i)
        many += QByteArray::number(9350000000LL + i) + "\n";
    const QString manyPath = writeFile(dir, u"m.csv"_s, many);
    // Cancelled while the rows are checked, and while they are stored (rolled back).
    for (const qint64 stopAt : {3000, 6000}) {
        // `total` is 10000 for 5000 rows, because progress counts a checking pass and a storing
        // pass. Stopping at 3000 cancels during the checks; stopping at 6000 cancels after 1000
        // rows were stored, and those must be rolled back. Returning false cancels.
        r = importFile(db, g, manyPath, [stopAt](qint64 done, qint64 total) {
            EXPECT_EQ(total, 10000);
            return done < stopAt;
        });
        EXPECT_EQ(r.outcome, ImportResult::Cancelled) << stopAt;
        EXPECT_EQ(nums(db, g), QStringList{u"09121234567"_s}) << stopAt;
    }

    r = importFile(db, g, manyPath);
    ASSERT_EQ(r.outcome, ImportResult::Imported);
    EXPECT_EQ(r.imported, 5000);
    // Ids go on from the highest one.
    EXPECT_EQ(db.scalar(u"select min(id) || '-' || max(id) from \"%1\" where num <> '09121234567'"_s.arg(g.gcode)).toString(),
              u"8-5007"_s);
    // The same file again: 5,000 duplicates, nothing stored.
    r = importFile(db, g, manyPath);
    EXPECT_EQ(r.outcome, ImportResult::NothingImported);
    EXPECT_EQ(r.rejects.size(), 5000);
    EXPECT_EQ(db.count(u"select count(*) from \"%1\""_s.arg(g.gcode)), 5001);
}

TEST(MemberImport, BadFilesAreRefusedClearly)
{
    QTemporaryDir dir;
    GroupsDb db;
    const varkul::Group g = db.create(u"g"_s);
    const QByteArray bigName(1 << 20, 'x');
    struct Case {
        QString name;
        QByteArray bytes;
        QString error;   // of the read; empty when the rows are read
    };
    // The .xlsx holds plain text, and the .xls starts with a zip signature; both are refused as
    // not what their extension says. An empty file, and one with only blanks and separators, are
    // both EmptyFile. Control bytes are NotText. The last file reads fine but has no number
    // column, and that is only found at import.
    const QList<Case> cases = {
        {u"a.xlsx"_s, "name,num\nx,0912\n", msg::NotWhatNamed.arg(dir.filePath(u"a.xlsx"_s), u"xlsx"_s)},
        {u"b.xls"_s, "PK\x03\x04junk", msg::NotWhatNamed.arg(dir.filePath(u"b.xls"_s), u"xls"_s)},
        {u"c.csv"_s, "", msg::EmptyFile},
        {u"d.csv"_s, "\n\n ,\n", msg::EmptyFile},
        {u"e.csv"_s, QByteArray("\x00\x01\x02\x03", 4), msg::NotText},
        {u"f.csv"_s, "name,family\nx,y\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ImportResult r = importFile(db, g, writeFile(dir, c.name, c.bytes));
        EXPECT_NE(r.outcome, ImportResult::Imported);
        // A case with no read error must fail at import with NoNumberColumn.
        if (c.error.isEmpty())
            EXPECT_EQ(r.error, msg::NoNumberColumn);
        else
            EXPECT_TRUE(r.error.startsWith(c.error)) << r.error.toStdString();
    }
    // A broken zip named .xlsx fails in the reader, not in the program.
    EXPECT_FALSE(readFile(writeFile(dir, u"z.xlsx"_s, "PK\x03\x04" + QByteArray(100, 'z'))).error.isEmpty());
    // A row of 1 MB is one reject, the rows around it go in.
    const QString big = writeFile(dir, u"big.csv"_s, "name,num\na,09121234567\n" + bigName + ",09121234568\nb,09121234569\n");
    const ImportResult r = importFile(db, g, big);
    ASSERT_EQ(r.outcome, ImportResult::Imported);
    EXPECT_EQ(nums(db, g), (QStringList{u"09121234567"_s, u"09121234569"_s}));
    ASSERT_EQ(r.rejects.size(), 1);
    EXPECT_EQ(r.rejects[0].row, 3);
}

// Files no import can take are refused at once, with bounded memory, by a message that
// names the file and the limit: beyond the size limit, no regular file, a zip bomb, too
// many cells. A long line within the limit is read with its cell cut short.
TEST(MemberImport, HostileFilesAreRefusedQuicklyWithBoundedMemory)
{
    QTemporaryDir dir;
    GroupsDb db;
    const varkul::Group g = db.create(u"g"_s);
    // resize on an empty file gives the file its length without writing data, so a 1 GiB file
    // costs no real writes.
    const auto sparse = [&](const char* name, qint64 size) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
        return f.fileName();
    };
    const QString fifo = dir.filePath(u"fifo.csv"_s);
    // A FIFO would block any read until a writer appeared, so it has to be refused before it is
    // opened for reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(u"zero.vcf"_s);
    // The link leads to a device that never ends, and it must be refused like the FIFO.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    const QString folder = dir.filePath(u"folder.xlsx"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // 1 GiB unpacked in a single entry named as a worksheet. The same bytes are used under both
    // the .xlsx and .ods names.
    const QByteArray bomb = zipBomb(qint64(1) << 30);
    QByteArray cells;
    // Ten cells per line, for i from 0 while i * 10 <= kMaxCells, always gives more than kMaxCells
    // cells. Were kMaxCells 100, that would be 11 lines and 110 cells.
    for (qint64 i = 0; i * 10 <= kMaxCells; ++i)
        cells += "1,2,3,4,5,6,7,8,9,0\n";
    // 40 MiB is under the 64 MB size limit, so this file is read. Its one line gives no member,
    // and the outcome is NothingToImport with no limit message.
    QByteArray longLine(40 << 20, 'x');
    longLine += ",09121234567\n";

    const QString tooLarge = varkul::store::kInputTooLarge;
    const QString notRegular = varkul::store::kInputNotRegular;
    const QString unpacked = msg::UnpackedTooLarge;
    struct Case {
        const char* what;
        QString path;
        QString error;   // of the read, with %1 for the file, %2 for the limit
        QString limit;
    };
    const QList<Case> cases = {
        {"a 1 GiB text file", sparse("big.csv", qint64(1) << 30), tooLarge, u"64 مگابایت"_s},
        {"a 1 GiB vCard", sparse("big.vcf", qint64(1) << 30), tooLarge, u"64 مگابایت"_s},
        {"a FIFO", fifo, notRegular, {}},
        {"a link to /dev/zero", zero, notRegular, {}},
        {"a folder", folder, notRegular, {}},
        {"a zip bomb named .xlsx", writeFile(dir, u"bomb.xlsx"_s, bomb), unpacked, u"512 مگابایت"_s},
        {"a zip bomb named .ods", writeFile(dir, u"bomb.ods"_s, bomb), unpacked, u"512 مگابایت"_s},
        {"more cells than the limit", writeFile(dir, u"cells.csv"_s, cells), msg::TooManyCells,
         QString::number(kMaxCells)},
        {"a line of 40 MB", writeFile(dir, u"line.csv"_s, longLine), msg::NothingToImport, {}},
    };
    // The peak already includes these buffers; they are freed before the baseline, so the growth
    // checked at the end comes only from the reads.
    cells.clear();
    longLine.clear();
    const qint64 before = peakKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer timer;
        timer.start();
        const ImportResult r = importFile(db, g, c.path);
        // Each refusal must come within 5 seconds, well before anything like the whole input could
        // be read.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_NE(r.outcome, ImportResult::Imported);
        QString expected = c.error;
        // arg fills the lowest-numbered placeholder, so the path goes into %1 first and the limit
        // into %2. Messages without placeholders are compared as they are.
        if (expected.contains(u"%1"_s))
            expected = expected.arg(QDir::toNativeSeparators(c.path));
        if (expected.contains(u"%2"_s))
            expected = expected.arg(c.limit);
        EXPECT_EQ(r.error, expected);
    }
    // The peak may rise by less than 600 MiB across all cases, far below the 1 GiB inputs and the
    // unpacked bomb.
    EXPECT_LT(peakKiB() - before, 600 * 1024) << "KiB more at the peak";
    EXPECT_EQ(nums(db, g), QStringList{});
}

TEST(MemberImport, ExportThenImportRoundTrips)
{
    QTemporaryDir dir;
    GroupsDb db;
    const varkul::Group from = db.create(u"from"_s);
    // The family has a comma and quotes, so it must be quoted in the CSV and come back whole.
    db.exec(u"insert into \"%1\" values (1, 'سرکارخانم مریم', 'احمدی, \"نیک\"', '09121234567', '03/08', '12/30')"_s.arg(from.gcode));
    // Empty name and family, a NULL tart, and a number starting with +.
    db.exec(u"insert into \"%1\" values (2, '', '', '+989351112233', null, '01/01')"_s.arg(from.gcode));
    // '9121' is not a mobile number, and the round trip must still keep it.
    db.exec(u"insert into \"%1\" values (3, 'A', 'B', '9121', null, null)"_s.arg(from.gcode));
    // Texts a spreadsheet would run as formulas go out as text, and come back as they were.
    db.exec(u"insert into \"%1\" values (4, '=HYPERLINK(\"http://x\")', '-x', '+989121112244', null, null)"_s.arg(from.gcode));
    db.exec(u"insert into \"%1\" values (5, '@SUM(A1)', '''=quoted', '09121112255', null, null)"_s.arg(from.gcode));
    const QString path = dir.filePath(u"out.csv"_s);
    QString error;
    // The return value is the number of members written.
    EXPECT_EQ(exportGroup(db.store(), from, path, &error), 5) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF\xD9\x86\xD8\xA7\xD9\x85,"));   // mark, then "نام,"
    // Text starting with = or - gets a leading apostrophe so that a spreadsheet treats it as text.
    // The = cell is also quoted because it contains quotes, and its quotes are doubled. A number
    // starting with + is written without a prefix.
    EXPECT_TRUE(written.contains("\r\n\"'=HYPERLINK(\"\"http://x\"\")\",'-x,+989121112244,,\r\n"));
    // Text starting with @ is prefixed too. A text that already starts with an apostrophe gets one
    // more, so that stripping one on import gives the stored text back.
    EXPECT_TRUE(written.contains("\r\n'@SUM(A1),''=quoted,09121112255,,\r\n"));

    const varkul::Group to = db.create(u"to"_s);
    const ImportResult r = importFile(db, to, path);
    ASSERT_EQ(r.outcome, ImportResult::Imported) << r.error.toStdString();
    EXPECT_TRUE(r.rejects.isEmpty());
    // coalesce makes an empty and a NULL name or family compare equal, while tart and targ stay
    // QVariants, so NULL must stay NULL.
    const auto all = [&](const varkul::Group& g) {
        QSqlQuery q(db.db());
        q.exec(u"select coalesce(name,''), coalesce(family,''), num, tart, targ from \"%1\" order by id"_s.arg(g.gcode));
        QList<QVariantList> rows;
        while (q.next())
            rows.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
        return rows;
    };
    // Same rows in the same id order: each prefix added on export is removed again on import.
    EXPECT_EQ(all(to), all(from));
    EXPECT_EQ(all(to).size(), 5);
}

TEST(MemberImport, RejectsSaveAsCsv)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rejects.csv"_s);
    // One reject: file row 4, its reason, and its two cells, the first containing a comma.
    ASSERT_TRUE(saveRejects(path, {{4, u"دلیل"_s, {u"a,b"_s, u"09"_s}}}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A byte order mark, a header row, then the row number, the reason and the cells, with the
    // comma cell quoted and CRLF line ends.
    EXPECT_EQ(f.readAll(), "\xEF\xBB\xBF" + u"ردیف,دلیل\r\n4,دلیل,\"a,b\",09\r\n"_s.toUtf8());
}

// varkul-cli members: exit codes, --create, --columns, and the group left unchanged.
TEST(MembersCommand, ImportAndExport)
{
    QTemporaryDir dir;
    GroupsDb db;
    // Points the command at this database's folder; it is cleared at the end so other tests do not
    // inherit it.
    varkul::setProgramFolder(db.folder());
    const varkul::Group g = db.create(u"مشتریان"_s);
    const QString noHeader = writeFile(dir, u"n.csv"_s, "09121234567,Ali,01/02\n09351112233,Reza,\n");
    const QString rejectsOnly = writeFile(dir, u"r.csv"_s, "num\nabc\n");
    using L = QStringList;
    const QString imp = u"import"_s;
    // Exit code 2 is for wrong usage: no arguments, no file, an unknown word in --columns, or
    // --create given to export.
    EXPECT_EQ(varkul::cli::membersCommand({}), 2);
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"مشتریان"_s}), 2);
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"مشتریان"_s, noHeader, u"--columns"_s, u"number,nom"_s}), 2);
    EXPECT_EQ(varkul::cli::membersCommand(L{u"export"_s, u"مشتریان"_s, noHeader, u"--create"_s}), 2);
    // Exit code 1 is for a failed run: a file of nothing but rejects, or an unknown group. With
    // --create and only rejects, no group is made.
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"مشتریان"_s, rejectsOnly}), 1);
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"نیست"_s, noHeader}), 1);
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"نیست"_s, rejectsOnly, u"--create"_s}), 1);
    EXPECT_FALSE(db.store().ADOQuery1()->refresh() && db.store().ADOQuery1()->findByName(u"نیست"_s));
    EXPECT_EQ(nums(db, g), QStringList{});

    // The option maps a file with no header, and Reza's empty birthday cell is stored as NULL.
    EXPECT_EQ(varkul::cli::membersCommand(
                  L{imp, u"مشتریان"_s, noHeader, u"--columns"_s, u"number,name,birthday"_s}),
              0);
    EXPECT_EQ(members(db, g), (QList<Stored>{{u"Ali"_s, {}, u"09121234567"_s, u"01/02"_s},
                                             {u"Reza"_s, {}, u"09351112233"_s, {}}}));
    // --columns on a file with a header row: the header is not a member.
    const QString withHeader = writeFile(dir, u"h.csv"_s, "Mobile,Name\n09129998877,Sara\n");
    // The header row is recognised and skipped, while the fields still come from the option, so
    // the second column is stored as family.
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"مشتریان"_s, withHeader, u"--columns"_s, u"number,family"_s}), 0);
    EXPECT_EQ(members(db, g).last(), (Stored{{}, u"Sara"_s, u"09129998877"_s, {}}));
    EXPECT_EQ(varkul::cli::membersCommand(L{imp, u"جدید"_s, noHeader, u"--create"_s}), 0);
    const QString out = dir.filePath(u"out.csv"_s);
    EXPECT_EQ(varkul::cli::membersCommand(L{u"export"_s, u"جدید"_s, out}), 0);
    // The export holds a header row and the two members imported into the new group.
    EXPECT_EQ(readFile(out).rows.size(), 3);
    varkul::setProgramFolder(QString());
}

namespace {

// varkul-cli members on the program folder of db, as its own process.
void startMembers(QProcess& p, const GroupsDb& db, const QStringList& args)
{
    // Runs the built command-line program as a separate process on the test database's folder.
    p.start(QStringLiteral(VARKUL_CLI), QStringList{u"members"_s, u"--program-folder"_s, db.folder()} + args);
}

CliRun finish(QProcess& p)
{
    // Allows each run up to 120000 ms.
    return finished(p, 120000);
}

QByteArray numbersCsv(int count)
{
    QByteArray csv = "name,mobile\n";
    for (int i = 0; i < count; ++i)
        csv += "n" + QByteArray::number(i) + ",0912" + QByteArray::number(1000000 + i) + "\n";
    return csv;
}

}  // namespace

// Imports from the command line hold the program folder's lock: while the window (or
// any other holder) has it an import is refused and says so; two imports started at
// once never store a member twice, nor make two groups of one name.
TEST(MembersCommand, ImportsTakeTheFoldersLock)
{
    QTemporaryDir dir;
    GroupsDb db;
    const int rows = 20000;
    const QString file = writeFile(dir, u"many.csv"_s, numbersCsv(rows));
    // The refusal names the folder, with its separator, in native form.
    const QString busy = varkul::shell::kFolderBusy.arg(QDir::toNativeSeparators(varkul::withSeparator(db.folder())));
    {
        // Takes the same lock file the window takes, and tryLock(0) does not wait for it.
        QLockFile window(db.folder() + u"/varkul.lock"_s);
        ASSERT_TRUE(window.tryLock(0));
        QProcess p;
        startMembers(p, db, {u"import"_s, u"g"_s, file, u"--create"_s});
        const CliRun r = finish(p);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(busy)) << r.err.toStdString();
        // A refused run must not even create the group.
        EXPECT_EQ(db.count("select count(*) from groups where gname='g'"), 0);
    }
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s}) {
        SCOPED_TRACE(name.toStdString());
        QProcess first, second;
        startMembers(first, db, {u"import"_s, name, file, u"--create"_s});
        startMembers(second, db, {u"import"_s, name, file, u"--create"_s});
        const CliRun one = finish(first), two = finish(second);
        // One imports; the other finds the folder busy, or the group full of its numbers.
        EXPECT_EQ((one.code == 0) + (two.code == 0), 1) << one.err.toStdString() << two.err.toStdString();
        EXPECT_EQ(one.code + two.code, 1);
        // The two concurrent --create runs leave exactly one group of that name, holding each
        // number once.
        EXPECT_EQ(db.count(u"select count(*) from groups where gname='%1'"_s.arg(name)), 1);
        db.store().ADOQuery1()->refresh();
        const auto g = db.store().ADOQuery1()->findByName(name);
        ASSERT_TRUE(g);
        EXPECT_EQ(db.count(u"select count(*) from \"%1\""_s.arg(g->gcode)), rows);
        EXPECT_EQ(db.count(u"select count(distinct num) from \"%1\""_s.arg(g->gcode)), rows);
    }
}

// A process killed while it imports into a group it makes leaves no group behind: the
// group and its members are one transaction.
TEST(MembersCommand, AnImportKilledDuringCreateLeavesNoGroup)
{
    QTemporaryDir dir;
    GroupsDb db;
    const Table table = readFile(writeFile(dir, u"many.csv"_s, numbersCsv(10000)));
    const ColumnGuess guess = guessColumns(table);
    // Counts every table and index, so that leftovers of the killed import would show up.
    const qint64 objects = db.count("select count(*) from sqlite_master");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own connection; killed once part of the members are written.
        varkul::Store store(db.folder());
        // Exit 3 marks a failure to open, and exit 4 marks an import that ended without being
        // killed; either fails the signal check below.
        if (!store.openGroups())
            ::_exit(3);
        importIntoNewGroup(store, u"killed"_s, table, guess.fields, guess.headerRow, nullptr,
                           [](qint64 done, qint64 all) {
                               // Killed once more than half of the progress steps are done.
                               if (done > all / 2)
                                   ::raise(SIGKILL);
                               return true;
                           });
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(db.count("select count(*) from groups where gname='killed'"), 0);
    // Unchanged, so neither the new group's table nor its index survived the kill.
    EXPECT_EQ(db.count("select count(*) from sqlite_master"), objects);
    // The next import of that name makes the group with all its members.
    varkul::Group made;
    const ImportResult r = importIntoNewGroup(db.store(), u"killed"_s, table, guess.fields, guess.headerRow, &made);
    ASSERT_EQ(r.outcome, ImportResult::Imported) << r.error.toStdString();
    EXPECT_EQ(db.count(u"select count(*) from \"%1\""_s.arg(made.gcode)), 10000);
    // A name in use is refused, and nothing is added to that group.
    const ImportResult again = importIntoNewGroup(db.store(), u" killed "_s, table, guess.fields, guess.headerRow);
    EXPECT_EQ(again.outcome, ImportResult::Failed);
    EXPECT_EQ(again.error, msg::GroupExists.arg(u"killed"_s));
    EXPECT_EQ(db.count(u"select count(*) from \"%1\""_s.arg(made.gcode)), 10000);
}
