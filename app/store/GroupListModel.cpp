/*
 * A query model over the groups table that every picker shares. refresh runs one of two
 * statements, chosen by m_includeUnsent, and fetches every row at once, so rowCount and the
 * lookups by name cover the whole table. On failure the rows are cleared and errorText holds the
 * reason.
 */
#include "GroupListModel.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace varkul {

GroupListModel::GroupListModel(const QSqlDatabase& db, QObject* parent)
    : QSqlQueryModel(parent), m_db(db)
{
}

QString GroupListModel::normalStatement()
{
    return QStringLiteral("select * from groups where (code<>0)");
}

QString GroupListModel::withUnsentStatement()
{
    return QStringLiteral("select * from groups where (code<>0)or((code=0)and(gcode='nosend')) order by code asc");
}

bool GroupListModel::setIncludeUnsent(bool include)
{
    m_includeUnsent = include;
    return refresh();
}

bool GroupListModel::refresh()
{
    m_error.clear();
    // A closed database gives an empty list and a fixed message instead of a failed query.
    if (!m_db.isOpen()) {
        clear();
        m_error = QStringLiteral("بانک اطلاعات باز نیست");
        return false;
    }
    QSqlQuery query(m_db);
    // A scrollable query lets the model reach any row by its index.
    query.setForwardOnly(false);
    if (!query.exec(m_includeUnsent ? withUnsentStatement() : normalStatement())) {
        m_error = query.lastError().text();
        clear();
        return false;
    }
    setQuery(std::move(query));
    // Without this loop only the first batch would be loaded, and rowOfName could miss groups
    // further down.
    while (canFetchMore())
        fetchMore();
    return true;
}

void GroupListModel::close()
{
    clear();
    emit closed();
}

int GroupListModel::gnameColumn() const
{
    const int column = record().indexOf(QStringLiteral("gname"));
    // Falls back to column 1 when the record has no gname column, for example after clear().
    return column < 0 ? 1 : column;
}

Group GroupListModel::groupAt(int row) const
{
    Group g;
    // An out-of-range row yields a default Group with code -1.
    if (row < 0 || row >= rowCount())
        return g;
    const QSqlRecord rec = record(row);
    g.code = rec.value(QStringLiteral("code")).toLongLong();
    g.gname = rec.value(QStringLiteral("gname")).toString();
    g.gcode = rec.value(QStringLiteral("gcode")).toString();
    return g;
}

int GroupListModel::rowOfName(const QString& gname) const
{
    const int column = record().indexOf(QStringLiteral("gname"));
    if (column < 0)
        return -1;
    // A linear scan: when two groups share a name, the first row wins.
    for (int row = 0; row < rowCount(); ++row)
        if (record(row).value(column).toString() == gname)
            return row;
    return -1;
}

std::optional<Group> GroupListModel::findByName(const QString& gname) const
{
    const int row = rowOfName(gname);
    if (row < 0)
        return std::nullopt;
    return groupAt(row);
}

} // namespace varkul
