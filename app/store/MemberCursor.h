// A forward walk over one member table (or `nosend`), a page of rows at a time,
// for the send engine: memory stays flat whatever the size of the group.
//
// open() fixes the walk: the rows matching the optional month-day filter that exist
// at that moment (count and largest rowid taken in one statement). Rows are visited
// in rowid order; each page is read by a statement that runs to its end, so no
// statement stays pending between pages. Rows added after open() are not visited.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace varkul {

struct CursorRow {
    qint64 rowid = 0;
    QString name, family, num;  // empty when the column is empty
    bool nameNull = true, familyNull = true;
};

class MemberCursor {
public:
    static constexpr int PageSize = 512;

    explicit MemberCursor(const QSqlDatabase& db) : db_(db) {}

    // filterColumn is "" (all rows), "tart" or "targ"; monthDay "MM/DD".
    // False with errorText() when the table cannot be read or the arguments are unsafe.
    bool open(const QString& table, const QString& filterColumn = {}, const QString& monthDay = {});
    // Continues a walk fixed earlier: rows with afterRowid < rowid <= lastRowid.
    bool resume(const QString& table, const QString& filterColumn, const QString& monthDay, qint64 afterRowid,
                qint64 lastRowid);

    qint64 count() const { return count_; }        // rows the walk visits (from open())
    qint64 lastRowid() const { return lastRowid_; }
    QString table() const { return table_; }
    QString filterColumn() const { return column_; }
    QString monthDay() const { return monthDay_; }

    // The next row, or false at the end (or on a read error: errorText() is then set).
    bool next(CursorRow& row);
    QString errorText() const { return error_; }

private:
    bool prepare(const QString& table, const QString& filterColumn, const QString& monthDay);
    bool fetch();
    QString where() const;

    QSqlDatabase db_;
    QString table_, column_, monthDay_, error_;
    qint64 count_ = 0, lastRowid_ = 0, afterRowid_ = 0;
    std::vector<CursorRow> page_;
    size_t pos_ = 0;
    bool exhausted_ = true;
};

} // namespace varkul
