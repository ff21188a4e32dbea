#pragma once
// Members in and out of a group, without widgets: reading CSV/TSV, .xlsx, .ods, .xls
// and vCard files into a table of text cells, guessing the columns from a header row,
// checking every row by the rules of adding a member by hand, storing the accepted rows
// in one transaction, and writing a group or the rejected rows as CSV.

#include "MemberRules.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace varkul {
class Store;
struct Group;
}  // namespace varkul

namespace contacts::import {

// What a column of the file holds.
enum class Field { Skip, Name, Family, Number, Birthday, Contract };

// Persian caption of a field, as the column chooser lists it.
QString fieldCaption(Field f);
// English key of a field, as --columns spells it ("name", "family", "number",
// "birthday", "contract"; "-" for Skip).
QString fieldKey(Field f);

// A file read into rows of text cells.
struct Table {
    QList<QStringList> rows;
    QList<int> rowNumbers;   // the file's row (line, sheet row or card) of each row, from 1
    QString error;           // set when the file could not be read; rows then empty
    // Set for vCard files, whose cards give their fields themselves (no header row).
    std::optional<QList<Field>> fields;
    // Rows with a cell that could not be read, by the file's row number: why. Such a
    // row is refused with that reason.
    QHash<int, QString> unreadableRows;
    int columnCount() const;
};

// Limits of what an import reads, far above real lists (100,000 members make a CSV of
// about 5 MB): a file beyond them is refused quickly, with bounded memory, and a message
// naming the file and the limit.
inline constexpr qint64 kMaxFileBytes = qint64(64) << 20;       // the file itself
inline constexpr qint64 kMaxUnpackedBytes = qint64(512) << 20;  // .xlsx, .ods: the zip's entries unpacked
inline constexpr qint64 kMaxZipEntries = 10000;
inline constexpr qint64 kMaxCells = 3000000;                    // non-empty cells of the file or sheet
inline constexpr qsizetype kMaxCellChars = 4096;                // a longer cell keeps its first characters

// Reads a file by what it holds (zip: .xlsx or .ods, OLE2: .xls, "BEGIN:VCARD": vCard,
// anything else: delimited text). A spreadsheet name over other contents is an error;
// so is anything but a regular file, and a file beyond the limits above.
Table readFile(const QString& path);
// Delimited text: UTF-8 with or without a mark, UTF-16 with a mark, otherwise
// Windows-1256; comma, semicolon or tab, whichever the first line uses most; quoted
// fields may hold delimiters, doubled quotes and line breaks. `name` names the file in
// the messages.
Table readDelimited(const QByteArray& bytes, const QString& name = {});
// vCard 2.1 to 4.0: one row per telephone number of a card (name, family, number,
// birthday when the card has one with its year).
Table readVCard(const QByteArray& bytes, const QString& name = {});
// .xlsx / .ods (the file's bytes) through liborcus, once the zip's central directory
// shows entries within the limits; .xls through libfreexl from the open file: the
// first sheet.
Table readXlsx(const QByteArray& bytes, const QString& name);
Table readOds(const QByteArray& bytes, const QString& name);
Table readXls(QFile& file);
// Empty when the zip's central directory lists at most kMaxZipEntries entries that
// unpack to at most kMaxUnpackedBytes together; otherwise the message (a zip whose
// directory cannot be read is left to the reader).
QString zipProblem(const QByteArray& bytes, const QString& name);

// Bytes of a text file as text (the marks and encodings readDelimited() accepts).
QString decodeText(const QByteArray& bytes);

struct ColumnGuess {
    QList<Field> fields;     // one per column
    bool headerRow = false;  // the first row names the columns and holds no member
};
// Guesses the columns from the first row when it is a header (Persian or English
// captions); otherwise from the contents of the first rows (the number column is the
// one whose cells are phone numbers, the first text column before it the name).
ColumnGuess guessColumns(const Table& table);
// "name,family,number,birthday,contract" in any order, "-" for a column to skip.
// Returns nullopt with `error` set for an unknown word or a field named twice.
std::optional<QList<Field>> parseColumns(const QString& spec, QString* error = nullptr);

// A row that was not imported.
struct Reject {
    int row = 0;          // the file's row number
    QString reason;
    QStringList cells;
};

// The member a row gives, or the reason it gives none. `number` is the normalised
// number before the duplicate check.
struct RowCheck {
    bool ok = false;
    bool blank = false;   // every cell empty: skipped without a reject
    QString reason;
    MemberRow row;
};
RowCheck checkRow(const QStringList& cells, const QList<Field>& fields);

// Cleans a number cell as the number column of a sheet holds it: an Excel number
// (9121234567, 9.121234567E+09) becomes its digits, a mobile number that lost its
// leading 0 (ten digits from 9) gets it back. Returns nullopt with `reason` set for
// a number in scientific notation whose digits were lost (9.12E+09).
std::optional<QString> numberCell(const QString& cell, QString* reason);

struct ImportResult {
    enum Outcome { Imported, NothingImported, Cancelled, Failed } outcome = Failed;
    int imported = 0;
    QList<Reject> rejects;
    QString error;   // Failed: the database's message, or why nothing could be read
};

// Called now and then with the rows done of the total; returning false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Checks every row (after the header row when `headerRow`), refuses numbers already in
// the group or earlier in the file, and appends the accepted rows with the next ids in
// one transaction: all of them or none. The group is unchanged unless the outcome is
// Imported.
ImportResult importTable(varkul::Store& store, const varkul::Group& group, const Table& table,
                         const QList<Field>& fields, bool headerRow, const Progress& progress = {});

// importTable() into a new group named gname (trimmed), made in the same transaction
// as its members: when nothing is imported, and when the process is killed before the
// end, there is no such group. `created` gets the group when the outcome is Imported;
// a name in use or an empty one is Failed with its message.
ImportResult importIntoNewGroup(varkul::Store& store, const QString& gname, const Table& table,
                                const QList<Field>& fields, bool headerRow, varkul::Group* created = nullptr,
                                const Progress& progress = {});

// Writes rows as CSV (UTF-8 with a mark, CR LF; a cell a spreadsheet would take
// for a formula gets a leading apostrophe), through a temporary file.
bool writeCsv(const QString& path, const QList<QStringList>& rows, QString* error = nullptr);

// Writes the rejects as CSV (UTF-8 with a mark, CR LF): row, reason, then the cells.
bool saveRejects(const QString& path, const QList<Reject>& rejects, QString* error = nullptr);

// Writes the members of a group as CSV (UTF-8 with a mark, CR LF) with a Persian header
// row that guessColumns() recognises: name, family, number, birthday, contract.
// Returns the member count, or nullopt with `error` set.
std::optional<int> exportGroup(varkul::Store& store, const varkul::Group& group, const QString& path,
                               QString* error = nullptr);

// Messages.
namespace msg {
inline const QString NotReadable = QStringLiteral("فایل «%1» خوانده نشد");
inline const QString TooManyCells = QStringLiteral("فایل «%1» بیش از حد مجاز (%2 خانه) خانه دارد و خوانده نشد");
inline const QString UnpackedTooLarge =
    QStringLiteral("محتوای باز شده فایل «%1» بزرگ تر از حد مجاز (%2) است و خوانده نشد");
inline const QString TooManyEntries = QStringLiteral("فایل «%1» بیش از حد مجاز (%2 جزء) جزء دارد و خوانده نشد");
inline const QString EmptyFile = QStringLiteral("فایل خالی است و عضوی در آن نیست");
inline const QString NotWhatNamed = QStringLiteral("محتوای فایل «%1» با پسوند نامش جور نیست ؛ فایل %2 معتبر نیست");
inline const QString NotText = QStringLiteral("فایل متنی (CSV) نیست");
inline const QString NoNumberColumn = QStringLiteral("ستون شماره همراه در فایل پیدا نشد ؛ ستون ها را مشخص کنید");
inline const QString NothingToImport = QStringLiteral("هیچ ردیفی قابل ورود نبود ؛ گروه تغییری نکرد");
inline const QString DuplicateInGroup = QStringLiteral("شماره تکراری است ؛ در گروه موجود است");
inline const QString DuplicateInFile = QStringLiteral("شماره تکراری است ؛ در ردیف %1 فایل آمده است");
inline const QString Scientific = QStringLiteral(
    "شماره به شکل علمی (%1) ذخیره شده و رقم هایش از دست رفته است ؛ ستون را در اکسل به شکل متن ذخیره کنید");
inline const QString CellUnreadable = QStringLiteral("خانه %1 فایل خوانده نشد");
inline const QString Cancelled = QStringLiteral("ورود اعضا لغو شد ؛ گروه تغییری نکرد");
inline const QString GroupExists = QStringLiteral("گروهی با نام «%1» از قبل وجود دارد");
inline const QString GroupNameEmpty = QStringLiteral("نام گروه خالی است");
// What a full disk left undone ("دیسک پر است: " comes first).
inline const QString NotAddedDiskFull = QStringLiteral("اعضای فایل وارد نشدند ؛ گروه تغییری نکرد");
inline const QString NotMadeDiskFull = QStringLiteral("گروه ساخته نشد و اعضای فایل وارد نشدند");
}  // namespace msg

}  // namespace contacts::import
