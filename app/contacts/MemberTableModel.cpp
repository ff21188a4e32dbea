#include "MemberTableModel.h"

#include "StoreTable.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace contacts {

namespace {
QString errorOf(const QSqlError& e)
{
    const QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("خطای بانک اطلاعات") : t;
}
}  // namespace

MemberTableModel::MemberTableModel(const QSqlDatabase& db, QObject* parent)
    : QAbstractTableModel(parent), db_(db)
{
}

QString MemberTableModel::columnName(int column)
{
    static const char* names[] = {"name", "family", "num", "tart", "targ"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(names[column]) : QString();
}

QString MemberTableModel::quotedTable() const
{
    return varkul::quotedTableName(db_, table_);
}

bool MemberTableModel::fail(const QString& error)
{
    error_ = error;
    return false;
}

void MemberTableModel::setState(State s, int row)
{
    state_ = s;
    editRow_ = (s == State::Edit || s == State::Insert) ? row : -1;
    if (editRow_ < 0)
        modified_ = false;
    emit stateChanged();
}

bool MemberTableModel::open(const QString& table)
{
    close();
    error_.clear();
    if (!db_.isOpen())
        return fail(QStringLiteral("بانک اطلاعات باز نیست"));
    // A name from `groups`.`gcode` reaches SQL only when the store's check passes it.
    if (!varkul::isSafeTableName(table))
        return fail(varkul::badTableNameMessage(table));
    table_ = table;
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("select count(*) from ") + quotedTable()) || !q.next())
        return fail(errorOf(q.lastError()));
    const qint64 total = q.value(0).toLongLong();
    q.finish();

    beginResetModel();
    rows_.clear();
    shownEarly_.clear();
    lastRowid_ = 0;
    atEnd_ = false;
    total_ = total;
    state_ = State::Browse;
    editRow_ = -1;
    modified_ = false;
    endResetModel();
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
    QList<Row> page;
    {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("select rowid, id, name, family, num, tart, targ from ") + quotedTable()
                  + QStringLiteral(" where rowid > ? order by rowid limit ") + QString::number(PageSize));
        q.addBindValue(lastRowid_);
        if (!q.exec()) {
            error_ = errorOf(q.lastError());
            atEnd_ = true;
            return;
        }
        int read = 0;
        while (q.next()) {
            ++read;
            Row r;
            r.rowid = q.value(0).toLongLong();
            lastRowid_ = r.rowid;
            if (shownEarly_.remove(r.rowid))
                continue;
            r.id = q.value(1);
            for (int c = 0; c < ColumnCount; ++c)
                r.v[c] = q.value(2 + c);
            page.append(r);
        }
        if (read < PageSize)
            atEnd_ = true;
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
    if (at <= editRow_ && state_ == State::Insert)
        editRow_ += page.size();
    endInsertRows();
}

bool MemberTableModel::appendMember(const MemberRow& row)
{
    error_.clear();
    if (state_ == State::Closed)
        return fail(QStringLiteral("جدول باز نیست"));
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("insert into ") + quotedTable()
              + QStringLiteral(" (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(row.id);
    q.addBindValue(row.name);
    q.addBindValue(row.family);
    q.addBindValue(row.num);
    q.addBindValue(row.tart);
    q.addBindValue(row.targ);
    if (!q.exec())
        return fail(errorOf(q.lastError()));
    ++total_;
    Row r;
    r.rowid = q.lastInsertId().toLongLong();
    r.id = row.id;
    r.v[Name] = row.name;
    r.v[Family] = row.family;
    r.v[Num] = row.num;
    r.v[Tart] = row.tart;
    r.v[Targ] = row.targ;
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
    if (state_ != State::Browse)
        return editRow_ == row;
    saved_ = rows_.at(row);
    setState(State::Edit, row);
    return true;
}

bool MemberTableModel::insertBlank(int row)
{
    error_.clear();
    if (readOnly_ || state_ != State::Browse)
        return false;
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
    if (const auto refusal = normaliseNumCell(r.v[Num]))
        return fail(*refusal);
    for (int c = 0; c < ColumnCount; ++c) {
        if (const auto refusal = checkColumn(columnName(c), r.v[c]))
            return fail(*refusal);
    }
    QSqlQuery q(db_);
    if (state_ == State::Edit) {
        q.prepare(QStringLiteral("update ") + quotedTable()
                  + QStringLiteral(" set name = ?, family = ?, num = ?, tart = ?, targ = ? where rowid = ?"));
        for (int c = 0; c < ColumnCount; ++c)
            q.addBindValue(r.v[c]);
        q.addBindValue(r.rowid);
        if (!q.exec())
            return fail(errorOf(q.lastError()));
        if (q.numRowsAffected() != 1)
            return fail(QStringLiteral("این ردیف دیگر در بانک اطلاعات نیست ؛ گروه را دوباره انتخاب نمایید"));
    } else {
        // A row added in the grid is stored without an id.
        q.prepare(QStringLiteral("insert into ") + quotedTable()
                  + QStringLiteral(" (name, family, num, tart, targ) values (?, ?, ?, ?, ?)"));
        for (int c = 0; c < ColumnCount; ++c)
            q.addBindValue(r.v[c]);
        if (!q.exec())
            return fail(errorOf(q.lastError()));
        r.rowid = q.lastInsertId().toLongLong();
        ++total_;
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
            if (pending < row)
                --row;
        }
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("delete from ") + quotedTable() + QStringLiteral(" where rowid = ?"));
    q.addBindValue(rows_.at(row).rowid);
    if (!q.exec())
        return fail(errorOf(q.lastError()));
    if (q.numRowsAffected() == 1)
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
        const QVariant& v = rows_.at(index.row()).v[index.column()];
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
    if (state_ != State::Browse && editRow_ != row)
        return false;
    QVariant& cell = rows_[row].v[index.column()];
    const QString text = value.toString();
    if (cell.isNull() ? text.isEmpty() : cell.toString() == text)
        return true;  // unchanged: no edit begins
    if (state_ == State::Browse && !edit(row))
        return false;
    cell = QVariant(text.isNull() ? QString(u""_s) : text);
    modified_ = true;
    emit dataChanged(index, index);
    emit stateChanged();
    return true;
}

}  // namespace contacts
