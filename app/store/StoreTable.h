// A table view over one table of a store database: the stand-in for a static,
// editable table cursor. open() reads every row at once (a static snapshot, so
// recordCount() is exact and no statement stays pending on the table), close()
// announces itself through aboutToClose() (the page captions listen to it).
// Table names are always quoted identifiers, so numeric member tables ("7") work.
#pragma once

#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QString>

namespace varkul {

// Table names the application uses: letters, digits and '_' only ("7", "nosend").
// Every other name is refused before it reaches SQL.
bool isSafeTableName(const QString& table);
// The quoted identifier of a table name that passes isSafeTableName() ("7" -> "\"7\""),
// or an empty string for any other name. Every member table name reaches SQL through it.
QString quotedTableName(const QSqlDatabase& db, const QString& table);
// The message for a refused table name.
QString badTableNameMessage(const QString& table);

class StoreTable : public QSqlTableModel {
    Q_OBJECT
public:
    explicit StoreTable(const QSqlDatabase& db, QObject* parent = nullptr);

    // Closes the view, points it at table and reads all rows (the current row filter
    // applies). Returns false, with errorText(), when the table does not exist or
    // cannot be read; the view then stays closed.
    bool open(const QString& table);
    // Closes and opens the same table again (shows rows written elsewhere).
    bool reopen();
    // Emits aboutToClose() when open, then drops the rows. Keeps the table name and
    // the row filter, like a closed cursor keeps its settings.
    void close();
    bool isOpen() const { return m_open; }
    // The name of the table the view was last opened on (unquoted), even when closed.
    QString currentTable() const { return m_table; }
    // Number of rows of the open view (0 when closed).
    int recordCount() const;

    // Row filter on a month-day column: column is "tart" or "targ", monthDay "MM/DD".
    // Takes effect at the next open() (or at once when open). Returns false and
    // changes nothing for any other column or a malformed month-day.
    bool setMonthDayFilter(const QString& column, const QString& monthDay);
    void clearRowFilter();
    bool isFiltered() const { return !filter().isEmpty(); }

    // Appends one row and stores it at once. Returns false with errorText() on failure.
    bool appendRecord(const QSqlRecord& record);
    // Value of a column of a row by column name (an empty column gives a null QVariant).
    QVariant value(int row, const QString& column) const;

    // The last database error of this view, empty when none.
    QString errorText() const { return m_error; }

    bool select() override;
    bool selectRow(int row) override;
    void setTable(const QString& tableName) override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    QString selectStatement() const override;
    bool insertRowIntoTable(const QSqlRecord& values) override;

signals:
    void aboutToClose();

private:
    QString m_table;
    QString m_error;
    bool m_open = false;
};

} // namespace varkul
