/*
 * Shows one table of an open database through QSqlTableModel, with SQLite's rowid as the primary
 * key so that rows with equal values stay separate rows. open() checks the name, keeps the row
 * filter across setTable() and clear() (both of which drop it), rejects a table with no columns,
 * then select() fetches every row. selectStatement() adds "rowid" to the column list,
 * columnCount() hides it, and insertRowIntoTable() leaves it for SQLite to assign. m_open decides
 * whether select(), recordCount() and appendRecord() do any work, and close() emits aboutToClose()
 * before the rows go.
 */
#include "StoreTable.h"

#include "Store.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace varkul {

namespace {
const QString kRowId = QStringLiteral("rowid");
}

bool isSafeTableName(const QString& table)
{
    // Compiled once and shared by every call: 1 to 64 ASCII letters, digits or '_', so "7" and
    // "nosend" pass while "", "a b" and "x;y" fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return re.match(table).hasMatch();
}

QString quotedTableName(const QSqlDatabase& db, const QString& table)
{
    // Gives the same empty result for a refused name and for a connection without a driver;
    // callers treat empty as refusal.
    if (!isSafeTableName(table) || !db.driver())
        return {};
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

QString badTableNameMessage(const QString& table)
{
    return QStringLiteral("نام جدول نامعتبر است: %1").arg(table);
}

StoreTable::StoreTable(const QSqlDatabase& db, QObject* parent)
    : QSqlTableModel(parent, db)
{
    // Under OnRowChange an edit is written when the current row changes; appendRecord() calls
    // submitAll() only under OnManualSubmit.
    setEditStrategy(QSqlTableModel::OnRowChange);
}

bool StoreTable::open(const QString& table)
{
    // Closing first lets listeners see aboutToClose() while the old rows are still present;
    // m_table takes the new name even when open fails, so reopen() tries that name again.
    close();
    m_table = table;
    m_error.clear();
    if (!isSafeTableName(table)) {
        m_error = badTableNameMessage(table);
        return false;
    }
    if (!database().isOpen()) {
        m_error = QStringLiteral("بانک اطلاعات باز نیست");
        return false;
    }
    const QString keptFilter = filter();
    setTable(table);   // resets the filter
    setFilter(keptFilter);
    // An empty record means the driver found no columns for the name, which is how a missing table
    // shows up here.
    if (QSqlTableModel::record().isEmpty()) {
        m_error = QStringLiteral("جدول %1 موجود نیست").arg(table);
        QSqlTableModel::clear();
        setFilter(keptFilter);
        return false;
    }
    // Set before select() because the override returns false while the view is closed.
    m_open = true;
    if (!select()) {
        m_open = false;
        QSqlTableModel::clear();
        setFilter(keptFilter);
        return false;
    }
    return true;
}

bool StoreTable::reopen()
{
    return open(m_table);
}

void StoreTable::close()
{
    if (!m_open)
        return;
    emit aboutToClose();
    m_open = false;
    const QString keptFilter = filter();
    QSqlTableModel::clear();
    setFilter(keptFilter);
}

int StoreTable::recordCount() const
{
    return m_open ? rowCount() : 0;
}

bool StoreTable::select()
{
    if (!m_open)
        return false;
    if (!QSqlTableModel::select()) {
        m_error = lastError().text();
        return false;
    }
    // Fetching to the end makes rowCount() exact and lets the driver finish its statement on the
    // table.
    while (canFetchMore())
        fetchMore();
    return true;
}

bool StoreTable::selectRow(int)
{
    // A stored change shows through a fresh read of the whole table.
    return select();
}

void StoreTable::setTable(const QString& tableName)
{
    QSqlTableModel::setTable(tableName);
    // A rowid key lets updates and deletes find one exact row even when other columns hold equal
    // values.
    QSqlIndex key(QString(), kRowId);
    key.append(QSqlField(kRowId, QMetaType(QMetaType::LongLong), tableName));
    setPrimaryKey(key);
}

int StoreTable::columnCount(const QModelIndex& parent) const
{
    const int n = QSqlTableModel::columnCount(parent);
    // Reports one column fewer when rowid is present. selectStatement() places rowid at the end of
    // the column list, so the last column is the one hidden.
    return QSqlTableModel::record().indexOf(kRowId) >= 0 ? n - 1 : n;
}

QString StoreTable::selectStatement() const
{
    QString statement = QSqlTableModel::selectStatement();
    const qsizetype from = statement.indexOf(QLatin1String(" FROM "));
    // Inserts only when rowid is not already listed: SELECT "name","num" FROM "7" becomes SELECT
    // "name","num", "rowid" FROM "7".
    if (from > 0 && !statement.left(from).contains(QLatin1String("\"rowid\"")))
        statement.insert(from, QStringLiteral(", \"rowid\""));
    return statement;
}

bool StoreTable::insertRowIntoTable(const QSqlRecord& values)
{
    QSqlRecord row = values;
    // A field that is not generated is left out of the INSERT.
    if (row.indexOf(kRowId) >= 0)
        row.setGenerated(kRowId, false);   // SQLite gives the new row its rowid
    return QSqlTableModel::insertRowIntoTable(row);
}

bool StoreTable::setMonthDayFilter(const QString& column, const QString& monthDay)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{2}/[0-9]{2}$"));
    // Only tart or targ, and only two digits, '/', two digits, so the filter text holds nothing
    // but those characters; "03/21" on tart gives tart = '03/21'.
    if ((column != QLatin1String("tart") && column != QLatin1String("targ")) || !re.match(monthDay).hasMatch())
        return false;
    setFilter(column + QStringLiteral(" = '") + monthDay + u'\'');
    return true;
}

void StoreTable::clearRowFilter()
{
    setFilter(QString());
}

bool StoreTable::appendRecord(const QSqlRecord& record)
{
    if (!m_open) {
        m_error = QStringLiteral("جدول باز نیست");
        return false;
    }
    // Row -1 appends at the end; on failure revertAll() drops the pending row so the cache matches
    // the table again.
    if (!insertRecord(-1, record)) {
        m_error = lastError().text();
        revertAll();
        return false;
    }
    if (editStrategy() == OnManualSubmit && !submitAll()) {
        m_error = lastError().text();
        revertAll();
        return false;
    }
    return true;
}

QVariant StoreTable::value(int row, const QString& column) const
{
    // An out-of-range row or an unknown column gives an invalid QVariant.
    return QSqlTableModel::record(row).value(column);
}

} // namespace varkul
