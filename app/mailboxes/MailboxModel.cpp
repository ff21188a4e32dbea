/*
 * Serves one store table to a grid while holding only the table's rowids, read once by open().
 * rowValues() turns a grid row into its page of PageSize rows, reads that page's shown columns
 * with one readRows call, and keeps at most MaxCachedPages pages, dropping the least recently used
 * one first. Deleting a row or marking it read changes the table through the store first, then
 * drops the cached pages that no longer match, so the next draw reads them again. A failing store
 * call leaves its text in error_ for errorText().
 */
#include "MailboxModel.h"

#include "DisplayText.h"

#include <QBrush>

#include <algorithm>
#include <functional>

namespace varkul::mailboxes {

MailboxModel::MailboxModel(Store& store, const QString& table, const QList<Column>& columns, QObject* parent)
    : QAbstractTableModel(parent), store_(store), table_(table), columns_(columns)
{
}

void MailboxModel::setHighlight(const QString& field, const QString& value, const QColor& colour)
{
    // If several columns share the field, the last one wins; if none does, the column stays -1 and
    // data() adds no background.
    highlightColumn_ = -1;
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_.at(c).field == field)
            highlightColumn_ = c;
    highlightValue_ = value;
    highlightColour_ = colour;
}

QStringList MailboxModel::fields() const
{
    // Same order as columns_, so value c of a cached row belongs to column c.
    QStringList f;
    for (const Column& c : columns_)
        f << c.field;
    return f;
}

void MailboxModel::dropCache()
{
    // Both are cleared together so recent_ never names a page that cache_ lacks.
    cache_.clear();
    recent_.clear();
}

bool MailboxModel::open()
{
    // close() emits aboutToClose and empties the view first, so a failed read leaves the view
    // closed and empty.
    close();
    error_.clear();
    const auto ids = store_.rowids(table_);
    if (!ids) {
        error_ = store_.lastError();
        return false;
    }
    // The reset brackets the swap so the grid asks for the new row count only after rowids_ is
    // filled.
    beginResetModel();
    rowids_ = *ids;
    open_ = true;
    endResetModel();
    return true;
}

void MailboxModel::close()
{
    if (!open_)
        return;
    emit aboutToClose();
    beginResetModel();
    rowids_.clear();
    // Frees the list's memory; clear() alone keeps its capacity.
    rowids_.squeeze();
    dropCache();
    open_ = false;
    endResetModel();
}

qint64 MailboxModel::rowid(int row) const
{
    // An out-of-range row gives 0, which rowOf() never matches, so a missing row maps back to -1.
    return row >= 0 && row < rowids_.size() ? rowids_.at(row) : 0;
}

int MailboxModel::rowOf(qint64 rowid) const
{
    if (rowid <= 0)
        return -1;
    // A linear search through every rowid of the view.
    const qsizetype i = rowids_.indexOf(rowid);
    return i < 0 ? -1 : int(i);
}

const QVariantList* MailboxModel::rowValues(int row) const
{
    if (row < 0 || row >= rowids_.size())
        return nullptr;
    // Example: row 300 with PageSize 128 is page 2, rows 256 to 383, and its value sits at 300 -
    // 256 = 44 in that page.
    const int page = row / PageSize;
    auto it = cache_.find(page);
    if (it == cache_.end()) {
        const int begin = page * PageSize;
        const int end = std::min<int>(begin + PageSize, rowids_.size());
        // The range read runs from the smaller to the larger of the page's first and last rowids;
        // the rows that come back are matched to the page by rowid, not by position.
        const auto [low, high] = std::minmax(rowids_.at(begin), rowids_.at(end - 1));
        const auto rows = store_.readRows(table_, fields(), low, high);
        // The pointers point into *rows, which lives until the end of this block, after the values
        // have been copied.
        QHash<qint64, const QVariantList*> byRowid;
        // A failed read is not reported here: byRowid stays empty and every row of the page is
        // cached as empty until the cache is dropped.
        if (rows)
            for (const TableRow& r : *rows)
                byRowid.insert(r.rowid, &r.values);
        QList<QVariantList> values;
        values.reserve(end - begin);
        // Rows deleted elsewhere since opening show empty.
        for (int r = begin; r < end; ++r) {
            const QVariantList* found = byRowid.value(rowids_.at(r));
            values.append(found ? *found : QVariantList(columns_.size()));
        }
        // The oldest page is evicted before the new one goes in, so the cache never holds more
        // than MaxCachedPages pages.
        if (cache_.size() >= MaxCachedPages && !recent_.isEmpty())
            cache_.remove(recent_.takeFirst());
        it = cache_.insert(page, values);
    } else {
        // A cache hit moves the page to the end of recent_, the most recently used place.
        recent_.removeOne(page);
    }
    recent_.append(page);
    // The pointer points into cache_. A later rowValues() call may evict or insert pages, so
    // callers use the pointer before they read another row.
    return &it->at(row - page * PageSize);
}

QVariant MailboxModel::value(int row, const QString& field) const
{
    const QVariantList* values = rowValues(row);
    if (!values)
        return {};
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_.at(c).field == field)
            return values->value(c);
    return {};
}

std::optional<QVariant> MailboxModel::readValue(int row, const QString& field)
{
    // An out-of-range row gives a null value, not nullopt. Callers see success, and
    // showStoredText() then leaves its text as it is.
    if (row < 0 || row >= rowids_.size())
        return QVariant();
    // Read straight from the table, bypassing the page cache, so columns that are not shown can be
    // read as well.
    const auto v = store_.readValue(table_, field, rowids_.at(row));
    if (!v)
        error_ = store_.lastError();
    return v;
}

bool MailboxModel::removeRowFromTable(int row)
{
    if (row < 0 || row >= rowids_.size())
        return false;
    // The view changes only after the table row is deleted. On failure the grid keeps the row.
    if (!store_.deleteRow(table_, rowids_.at(row))) {
        error_ = store_.lastError();
        return false;
    }
    beginRemoveRows({}, row, row);
    rowids_.removeAt(row);
    // Every page after the removed row shifts by one row, so the whole cache goes.
    dropCache();
    endRemoveRows();
    return true;
}

std::optional<bool> MailboxModel::markRead(int row)
{
    // An out-of-range row reports no change (false); nullopt is kept for a store failure.
    if (row < 0 || row >= rowids_.size())
        return false;
    const auto changed = store_.markReceivedRead(rowids_.at(row));
    if (!changed) {
        error_ = store_.lastError();
        return std::nullopt;
    }
    // The row is read again from the table when next drawn.
    const int page = row / PageSize;
    // Only the page that holds the row is dropped; the other cached pages keep their rows.
    cache_.remove(page);
    recent_.removeOne(page);
    emit dataChanged(index(row, 0), index(row, columns_.size() - 1));
    return changed;
}

int MailboxModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rowids_.size());
}

int MailboxModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant MailboxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columns_.size())
        return {};
    if (role == Qt::DisplayRole) {
        const QVariantList* values = rowValues(index.row());
        if (!values)
            return {};
        const QString text = displayText(values->value(index.column()).toString(), DisplayLines::One);
        // Numbers, times and dates read left to right.
        static const QStringList leftToRightFields = {QStringLiteral("num"), QStringLiteral("time"),
                                                      QStringLiteral("date")};
        return leftToRightFields.contains(columns_.at(index.column()).field) ? leftToRight(text) : text;
    }
    // Only when setHighlight() found the field among the shown columns.
    if (role == Qt::BackgroundRole && highlightColumn_ >= 0) {
        const QVariantList* values = rowValues(index.row());
        if (values && values->value(highlightColumn_).toString() == highlightValue_)
            return QBrush(highlightColour_);
    }
    return {};
}

QVariant MailboxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MailboxModel::flags(const QModelIndex& index) const
{
    // Rows can be selected but not edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace varkul::mailboxes
