/*
 * Presents one group's member table as a table model that loads rows a page at a time and allows
 * at most one pending row. open() checks the table name and counts the rows, then fetchMore()
 * reads pages after the last rowid seen. edit() or insertBlank() make a row pending, and setData()
 * changes cells only on that row. post() checks and writes the pending row, while cancel()
 * restores or removes it. Rows stored from the grid before loading reaches the end are remembered,
 * so a later page does not show them twice.
 */
#include "MemberTableModel.h"

#include "TableName.h"

using namespace Qt::StringLiterals;

namespace contacts {

namespace {
QString errorOf(const QString& text)
{
    // Whitespace-only error texts also get the fixed fallback.
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("خطای بانک اطلاعات") : t;
}
}  // namespace

MemberTableModel::MemberTableModel(varkul::Store& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store)
{
}

QString MemberTableModel::columnName(int column)
{
    static const char* names[] = {"name", "family", "num", "tart", "targ"};
    // Any number outside the columns gives a null name, which checkColumn() passes unchecked.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

bool MemberTableModel::fail(const QString& error)
{
    error_ = error;
    return false;
}

bool MemberTableModel::failFromStore()
{
    return fail(errorOf(store_.lastError()));
}

void MemberTableModel::setState(State s, int row)
{
    state_ = s;
    // Only Edit and Insert keep a row number, and leaving them clears the modified flag.
    editRow_ = (s == State::Edit || s == State::Insert) ? row : -1;
    if (editRow_ < 0)
        modified_ = false;
    emit stateChanged();
}

bool MemberTableModel::open(const QString& table)
{
    close();
    error_.clear();
    if (!store_.groupsOpen())
        return fail(QStringLiteral("بانک اطلاعات باز نیست"));
    // A name from `groups`.`gcode` reaches SQL only when the store's check passes it.
    if (!varkul::isSafeTableName(table))
        return fail(varkul::badTableNameMessage(table));
    table_ = table;
    // The count runs before the reset, so a failing count leaves the model closed with error_ set.
    const std::optional<qint64> total = store_.memberCount(table);
    if (!total)
        return failFromStore();

    beginResetModel();
    rows_.clear();
    shownEarly_.clear();
    lastRowid_ = 0;
    atEnd_ = false;
    total_ = *total;
    state_ = State::Browse;
    editRow_ = -1;
    modified_ = false;
    endResetModel();
    // Only the first page loads here; the view pulls the rest through canFetchMore() and
    // fetchMore().
    fetchMore();
    emit stateChanged();
    return true;
}

void MemberTableModel::close()
{
    if (state_ == State::Closed)
        return;
    emit aboutToClose();
    beginResetModel();
    rows_.clear();
    shownEarly_.clear();
    atEnd_ = true;
    total_ = 0;
    state_ = State::Closed;
    editRow_ = -1;
    modified_ = false;
    endResetModel();
    emit stateChanged();
}

bool MemberTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && state_ != State::Closed && !atEnd_;
}

void MemberTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const std::optional<QList<Row>> read = store_.memberRecords(table_, lastRowid_, PageSize);
    if (!read) {
        error_ = errorOf(store_.lastError());
        atEnd_ = true;
        return;
    }
    // A short page means nothing follows: with a page size of 100 and 250 rows, the third read
    // returns 50 and ends loading.
    if (read->size() < PageSize)
        atEnd_ = true;
    QList<Row> page;
    for (const Row& r : *read) {
        // lastRowid_ advances even past skipped rows, so the next read starts after them.
        lastRowid_ = r.rowid;
        // A row already shown because the grid stored it early is skipped once and then forgotten.
        if (!shownEarly_.remove(r.rowid))
            page.append(r);
    }
    if (page.isEmpty())
        return;
    // An inserted row still waiting to be stored stays last.
    int at = rows_.size();
    if (state_ == State::Insert && editRow_ == rows_.size() - 1)
        at = editRow_;
    beginInsertRows({}, at, at + page.size() - 1);
    for (int i = 0; i < page.size(); ++i)
        rows_.insert(at + i, page.at(i));
    // The pending inserted row moves down by the page size: a row pending at index 20, with a page
    // of 20 inserted at 20, ends at index 40.
    if (at <= editRow_ && state_ == State::Insert)
        editRow_ += page.size();
    endInsertRows();
}

bool MemberTableModel::appendMember(const MemberRow& row)
{
    error_.clear();
    if (state_ == State::Closed)
        return fail(QStringLiteral("جدول باز نیست"));
    Row r;
    r.id = row.id;
    r.cells[Name] = row.name;
    r.cells[Family] = row.family;
    r.cells[Num] = row.num;
    r.cells[Tart] = row.tart;
    r.cells[Targ] = row.targ;
    const std::optional<qint64> rowid = store_.insertMemberRecord(table_, r);
    if (!rowid)
        return failFromStore();
    r.rowid = *rowid;
    ++total_;
    // Otherwise the new row is not shown here; total_ still counts it.
    if (atEnd_) {
        // Every earlier row is shown: the new one goes last, as it is stored.
        int at = rows_.size();
        if (state_ == State::Insert && editRow_ == rows_.size() - 1)
            at = editRow_;
        beginInsertRows({}, at, at);
        rows_.insert(at, r);
        if (state_ == State::Insert && at <= editRow_)
            ++editRow_;
        lastRowid_ = std::max(lastRowid_, r.rowid);
        endInsertRows();
    }
    return true;
}

bool MemberTableModel::edit(int row)
{
    error_.clear();
    if (readOnly_ || state_ == State::Closed || row < 0 || row >= rows_.size())
        return false;
    // While a row is pending, only that same row counts as editable; other rows wait for post() or
    // cancel().
    if (state_ != State::Browse)
        return editRow_ == row;
    // Copied so cancel() can put the row back unchanged.
    saved_ = rows_.at(row);
    setState(State::Edit, row);
    return true;
}

bool MemberTableModel::insertBlank(int row)
{
    error_.clear();
    if (readOnly_ || state_ != State::Browse)
        return false;
    // Out-of-range rows clamp to the ends: -3 inserts at 0, and anything past the end appends.
    row = std::clamp(row, 0, int(rows_.size()));
    beginInsertRows({}, row, row);
    rows_.insert(row, Row{});
    endInsertRows();
    setState(State::Insert, row);
    return true;
}

bool MemberTableModel::post()
{
    error_.clear();
    if (state_ != State::Edit && state_ != State::Insert)
        return true;
    Row& r = rows_[editRow_];
    // The number is cleaned before the width checks, so NumWidth applies to the cleaned text.
    if (const auto refusal = normaliseNumCell(r.cells[Num]))
        return fail(*refusal);
    for (int c = 0; c < ColumnCount; ++c) {
        // A refusal returns with the row still pending and error_ set.
        if (const auto refusal = checkColumn(columnName(c), r.cells[c]))
            return fail(*refusal);
    }
    if (state_ == State::Edit) {
        const std::optional<qint64> changed = store_.updateMemberRecord(table_, r);
        if (!changed)
            return failFromStore();
        // Any count other than one means no single stored row matched this rowid.
        if (*changed != 1)
            return fail(QStringLiteral("این ردیف دیگر در بانک اطلاعات نیست ؛ گروه را دوباره انتخاب نمایید"));
    } else {
        // A row added in the grid is stored without an id.
        const std::optional<qint64> rowid = store_.insertMemberRecord(table_, r);
        if (!rowid)
            return failFromStore();
        r.rowid = *rowid;
        ++total_;
        // When the table is fully loaded, lastRowid_ moves past the new row; otherwise its rowid
        // goes into shownEarly_ so fetchMore() skips it.
        if (atEnd_)
            lastRowid_ = std::max(lastRowid_, r.rowid);
        else
            shownEarly_.insert(r.rowid);
    }
    const int row = editRow_;
    setState(State::Browse, -1);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

void MemberTableModel::cancel()
{
    error_.clear();
    if (state_ == State::Edit) {
        const int row = editRow_;
        rows_[row] = saved_;
        setState(State::Browse, -1);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    } else if (state_ == State::Insert) {
        const int row = editRow_;
        // The state is cleared before the removal so editRow_ no longer names the removed row.
        setState(State::Browse, -1);
        beginRemoveRows({}, row, row);
        rows_.removeAt(row);
        endRemoveRows();
    }
}

bool MemberTableModel::removeMember(int row)
{
    error_.clear();
    if (readOnly_ || state_ == State::Closed || row < 0 || row >= rows_.size())
        return false;
    if (state_ != State::Browse) {
        // Deleting drops a pending edit; an inserted row was never stored.
        const bool wasInsert = state_ == State::Insert;
        const int pending = editRow_;
        cancel();
        if (wasInsert) {
            if (pending == row)
                return true;
            // Removing the pending inserted row above the target shifts the target up by one.
            if (pending < row)
                --row;
        }
    }
    const std::optional<qint64> deleted = store_.deleteMemberRecord(table_, rows_.at(row).rowid);
    if (!deleted)
        return failFromStore();
    // total_ drops only when a row was actually deleted; the shown row is removed either way.
    if (*deleted == 1)
        --total_;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
    return true;
}

int MemberTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int MemberTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || state_ == State::Closed ? 0 : ColumnCount;
}

QVariant MemberTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const QVariant& v = rows_.at(index.row()).cells[index.column()];
        // Null cells show as empty text.
        return v.isNull() ? QVariant(QString()) : QVariant(v.toString());
    }
    return {};
}

QVariant MemberTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section == editRow_ ? QVariant(state_ == State::Insert ? QStringLiteral("*") : QStringLiteral("I"))
                                   : QVariant(QString());
    static const char* titles[] = {"نام", "نام خانوادگی", "شماره همراه", "تاریخ تولد", "... تاریخ قرارداد و"};
    return section >= 0 && section < ColumnCount ? QVariant(QString::fromUtf8(titles[section])) : QVariant();
}

Qt::ItemFlags MemberTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool MemberTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || readOnly_ || !index.isValid() || index.column() >= ColumnCount)
        return false;
    const int row = index.row();
    // Only the pending row accepts changes while one is pending.
    if (state_ != State::Browse && editRow_ != row)
        return false;
    QVariant& cell = rows_[row].cells[index.column()];
    const QString text = value.toString();
    // The same text (null counting as empty) changes nothing and leaves modified_ as it was.
    if (cell.isNull() ? text.isEmpty() : cell.toString() == text)
        return true;  // unchanged: no edit begins
    if (state_ == State::Browse && !edit(row))
        return false;
    // Stored as non-null text, so a cleared cell stores as empty text rather than as no value.
    cell = QVariant(text.isNull() ? QString(u""_s) : text);
    modified_ = true;
    emit dataChanged(index, index);
    emit stateChanged();
    return true;
}

}  // namespace contacts
