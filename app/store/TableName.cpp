/*
 * Accepts a table name only when it is 1 to 64 ASCII letters, digits or underscores, then quotes
 * it through the connection's driver; an empty result means the name was refused.
 */
#include "TableName.h"

#include <QRegularExpression>
#include <QSqlDriver>

namespace varkul {

bool isSafeTableName(const QString& table)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return re.match(table).hasMatch();
}

QString quotedTableName(const QSqlDatabase& db, const QString& table)
{
    if (!isSafeTableName(table) || !db.driver())
        return {};
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

QString badTableNameMessage(const QString& table)
{
    return QStringLiteral("نام جدول نامعتبر است: %1").arg(table);
}

} // namespace varkul
