#pragma once
// A view over one member table for the member grids: the five shown columns
// (name, family, num, tart, targ), read a page at a time as the grid scrolls,
// the row count from a count query, and editing one row at a time as a data
// grid does (browse, edit, insert; post or cancel).
//
// Rows are keyed by SQLite's rowid, so two members with equal values are still
// two rows: editing or deleting one never touches the other. Every page is
// read by a statement that runs to its end, so an open grid never holds a
// pending statement (which would keep the database from dropping a table).
// Every statement goes through the store's member-record operations.

#include "MemberRules.h"
#include "Store.h"

#include <QAbstractTableModel>
#include <QSet>

namespace contacts {

class MemberTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Family, Num, Tart, Targ, ColumnCount };
    enum class State { Closed, Browse, Edit, Insert };

    explicit MemberTableModel(varkul::Store& store, QObject* parent = nullptr);

    // Opens the view on `table` (closing it first). False, with errorText(),
    // when the table cannot be read; the view then stays closed.
    bool open(const QString& table);
    // Emits aboutToClose() when open, drops a pending edit and the rows.
    void close();
    bool isOpen() const { return state_ != State::Closed; }
    QString table() const { return table_; }
    // Rows of the table (count query at opening, kept up to date by this view).
    qint64 totalCount() const { return total_; }

    // Column name in the table ("name", "family", "num", "tart", "targ").
    static QString columnName(int column);

    // Stores a member row and shows it. False with errorText() on failure.
    bool appendMember(const MemberRow& row);

    // --- editing --------------------------------------------------------------
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }
    State state() const { return state_; }
    int editRow() const { return editRow_; }
    // True when the row in edit or insert mode holds changes not yet stored.
    bool isModified() const { return modified_; }
    // Puts `row` into edit mode (any pending edit of another row must be posted first).
    bool edit(int row);
    // Adds an empty row at `row` (rowCount() appends) in insert mode.
    bool insertBlank(int row);
    // Stores the pending edit. A value the table refuses leaves the row in edit
    // mode with errorText() saying why.
    bool post();
    // Drops the pending edit (an inserted row disappears).
    void cancel();
    // Deletes a row from the table.
    bool removeMember(int row);
    QString errorText() const { return error_; }

    // --- QAbstractTableModel -------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;
    // Posting is explicit (row change, the store button); the views' own submit does nothing.
    bool submit() override { return true; }
    // Escape in a cell editor drops the pending edit.
    void revert() override { cancel(); }

    static constexpr int PageSize = 256;

signals:
    void aboutToClose();
    void stateChanged();

private:
    using Row = varkul::MemberRecord;
    static_assert(std::tuple_size_v<decltype(Row::cells)> == ColumnCount);
    bool fail(const QString& error);
    // fail() with the store's last error.
    bool failFromStore();
    void setState(State s, int row);

    varkul::Store& store_;
    QString table_;
    QList<Row> rows_;
    QSet<qint64> shownEarly_;  // rows added here before their page was read
    qint64 lastRowid_ = 0;
    bool atEnd_ = true;
    qint64 total_ = 0;
    bool readOnly_ = false;
    State state_ = State::Closed;
    int editRow_ = -1;
    Row saved_;  // the row as it was before the edit
    bool modified_ = false;
    QString error_;
};

}  // namespace contacts
