/*
 * Walks the rows of one table in rowid order, a page at a time, optionally only the rows whose
 * tart or targ column equals a month-day. open() or resume() checks the arguments through
 * prepare() and fixes the upper rowid bound. next() hands out buffered rows and calls fetch() for
 * a new page once the buffer is used up. Each page starts after the last rowid read.
 */
#include "MemberCursor.h"

#include "TableName.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace varkul {

// Every field is cleared first, so a refused call leaves an empty, exhausted cursor: next()
// returns false and errorText() holds the reason. Only open() sets count_, so count() stays 0
// after resume().
bool MemberCursor::prepare(const QString& table, const QString& filterColumn, const QString& monthDay)
{
    page_.clear();
    pos_ = 0;
    exhausted_ = true;
    count_ = 0;
    error_.clear();
    static const QRegularExpression md(QStringLiteral("^[0-9]{2}/[0-9]{2}$"));
    if (!isSafeTableName(table)) {
        error_ = QStringLiteral("نام جدول نامعتبر است: %1").arg(table);
        return false;
    }
    // An empty filter passes. Otherwise the column must be one of the two names and monthDay must
    // be two digits, a slash and two digits: "03/21" passes, "3/21" and "03-21" do not.
    if (!filterColumn.isEmpty()
        && !((filterColumn == QLatin1String("tart") || filterColumn == QLatin1String("targ"))
             && md.match(monthDay).hasMatch())) {
        error_ = QStringLiteral("فیلتر نامعتبر است: %1=%2").arg(filterColumn, monthDay);
        return false;
    }
    if (!db_.isOpen()) {
        error_ = QStringLiteral("بانک اطلاعات باز نیست");
        return false;
    }
    table_ = table;
    column_ = filterColumn;
    monthDay_ = monthDay;
    return true;
}

QString MemberCursor::where() const
{
    // The column name goes into the statement text, and prepare() admits only the two names. The
    // month-day is bound, after any rowid values.
    return column_.isEmpty() ? QString() : QStringLiteral(" and ") + column_ + QStringLiteral(" = ?");
}

bool MemberCursor::open(const QString& table, const QString& filterColumn, const QString& monthDay)
{
    if (!prepare(table, filterColumn, monthDay))
        return false;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const QString quoted = db_.driver()->escapeIdentifier(table_, QSqlDriver::TableName);
    // The "where 1=1" lets where() append its clause with a leading "and" whether or not a filter
    // is set.
    q.prepare(QStringLiteral("select count(*), max(rowid) from ") + quoted + QStringLiteral(" where 1=1") + where());
    if (!column_.isEmpty())
        q.addBindValue(monthDay_);
    if (!q.exec() || !q.next()) {
        error_ = q.lastError().text();
        return false;
    }
    count_ = q.value(0).toLongLong();
    // max(rowid) is null when no row matches; it becomes 0 so the bound stays a number, and count_
    // 0 marks the walk exhausted.
    lastRowid_ = q.value(1).isNull() ? 0 : q.value(1).toLongLong();
    afterRowid_ = 0;
    exhausted_ = count_ == 0;
    return true;
}

bool MemberCursor::resume(const QString& table, const QString& filterColumn, const QString& monthDay,
                          qint64 afterRowid, qint64 lastRowid)
{
    if (!prepare(table, filterColumn, monthDay))
        return false;
    afterRowid_ = afterRowid;
    lastRowid_ = lastRowid;
    // For example, afterRowid 700 and lastRowid 700 leave nothing, so next() returns false without
    // a query.
    exhausted_ = afterRowid >= lastRowid;
    return true;
}

bool MemberCursor::fetch()
{
    page_.clear();
    pos_ = 0;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const QString quoted = db_.driver()->escapeIdentifier(table_, QSqlDriver::TableName);
    // The lower bound moves past the last row read, so each page is an index seek with no offset
    // to skip. The upper bound keeps out rows inserted after open().
    q.prepare(QStringLiteral("select rowid, name, family, num from ") + quoted
              + QStringLiteral(" where rowid > ? and rowid <= ?") + where() + QStringLiteral(" order by rowid limit ")
              + QString::number(PageSize));
    q.addBindValue(afterRowid_);
    q.addBindValue(lastRowid_);
    if (!column_.isEmpty())
        q.addBindValue(monthDay_);
    if (!q.exec()) {
        error_ = q.lastError().text();
        exhausted_ = true;
        return false;
    }
    page_.reserve(PageSize);
    while (q.next()) {
        CursorRow r;
        r.rowid = q.value(0).toLongLong();
        r.nameNull = q.value(1).isNull();
        r.familyNull = q.value(2).isNull();
        r.name = q.value(1).toString();
        r.family = q.value(2).toString();
        r.num = q.value(3).toString();
        page_.push_back(std::move(r));
    }
    // A short page means nothing remains past it. With exactly 1024 matching rows, two full pages
    // leave exhausted_ false; the third fetch reads none, and next() ends on that empty page.
    if (page_.size() < size_t(PageSize))
        exhausted_ = true;
    if (!page_.empty())
        afterRowid_ = page_.back().rowid;
    return true;
}

bool MemberCursor::next(CursorRow& row)
{
    if (pos_ >= page_.size()) {
        // A failed fetch sets exhausted_, so later calls return false without querying again.
        if (exhausted_ || !fetch() || page_.empty())
            return false;
    }
    row = page_[pos_++];
    return true;
}

} // namespace varkul
