// The one check every table name passes before it reaches SQL.
#pragma once

#include <QSqlDatabase>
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

} // namespace varkul
