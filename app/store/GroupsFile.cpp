#include "GroupsFile.h"

#include "BlockList.h"
#include "TableName.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QDeadlineTimer>
#include <QStringList>

#include <atomic>

namespace varkul::store {

// A private SQLite connection to one file, removed again when it goes.
class GroupsFileConnection {
public:
    GroupsFileConnection(const QString& file, bool readOnly)
    {
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("varkul-groups-file-%1").arg(counter.fetch_add(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        open_ = db.open();
    }
    ~GroupsFileConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    bool isOpen() const { return open_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    bool open_ = false;
};

namespace {

// The columns of a table as SQLite declares them; empty when there is no such table.
QStringList columnsOf(QSqlQuery& q, const QString& quoted)
{
    QStringList columns;
    if (q.exec(QStringLiteral("pragma table_info(%1)").arg(quoted)))
        while (q.next())
            columns << q.value(1).toString().toLower();
    q.finish();
    return columns;
}

bool hasColumns(const QStringList& columns, const QStringList& wanted)
{
    for (const QString& c : wanted)
        if (!columns.contains(c))
            return false;
    return true;
}

}  // namespace

QString groupsFileProblem(const QString& file, const QDeadlineTimer& deadline)
{
    GroupsFileConnection c(file, true);
    if (!c.isOpen())
        return c.db().lastError().text();
    QSqlDatabase db = c.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Only plain tables (and their indexes): a view can run without end when read, a
    // trigger would act on the live data once the file is restored. Read from the
    // schema alone, before any of them could run.
    if (!q.exec(QStringLiteral("select type, name, coalesce(sql, '') from sqlite_master")))
        return q.lastError().text();
    QStringList tables;
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString();
        if (type == QLatin1String("view") || type == QLatin1String("trigger"))
            return QStringLiteral("holds a %1 (%2); only plain tables are restored").arg(type, name);
        if (type == QLatin1String("table")
            && q.value(2).toString().simplified().startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive))
            return QStringLiteral("holds a virtual table (%1); only plain tables are restored").arg(name);
        if (type == QLatin1String("table"))
            tables << name;
    }
    q.finish();
    if (!q.exec(QStringLiteral("pragma quick_check")) || !q.next())
        return q.lastError().text();
    if (q.value(0).toString() != QLatin1String("ok"))
        return q.value(0).toString();
    q.finish();
    if (deadline.hasExpired())
        return QStringLiteral("the check took too long");
    static const QStringList groupColumns{QStringLiteral("code"), QStringLiteral("gname"), QStringLiteral("gcode")};
    static const QStringList memberColumns{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("family"),
                                           QStringLiteral("num"), QStringLiteral("tart"), QStringLiteral("targ")};
    if (!tables.contains(QStringLiteral("groups"), Qt::CaseInsensitive))
        return QStringLiteral("no table groups");
    if (!hasColumns(columnsOf(q, quotedTableName(db, QStringLiteral("groups"))), groupColumns))
        return QStringLiteral("groups: not the columns code, gname, gcode");
    // The block list, when the file has one (a backup made before it has none).
    if (tables.contains(blocklist::kTable, Qt::CaseInsensitive)
        && !hasColumns(columnsOf(q, quotedTableName(db, blocklist::kTable)), blocklist::kColumns))
        return QStringLiteral("blocklist: not the columns ") + blocklist::kColumns.join(QStringLiteral(", "));
    QStringList memberTables;
    if (!q.exec(QStringLiteral("select code, gname, gcode from groups")))
        return q.lastError().text();
    while (q.next())
        if (!q.isNull(2))
            memberTables << q.value(2).toString();
    q.finish();
    for (const QString& table : std::as_const(memberTables)) {
        if (deadline.hasExpired())
            return QStringLiteral("the check took too long");
        const QString quoted = quotedTableName(db, table);
        if (quoted.isEmpty())
            return badTableNameMessage(table);
        if (!tables.contains(table, Qt::CaseInsensitive))
            return table + QStringLiteral(": no such table");
        if (!hasColumns(columnsOf(q, quoted), memberColumns))
            return table + QStringLiteral(": not the member columns id, name, family, num, tart, targ");
    }
    return {};
}

GroupsFileReadLock::GroupsFileReadLock(const QString& file)
    : connection_(std::make_unique<GroupsFileConnection>(file, false))
{
    if (!connection_->isOpen())
        return;
    QSqlQuery q(connection_->db());
    // "begin" takes no lock by itself; the first read takes the shared one.
    held_ = q.exec(QStringLiteral("begin")) && q.exec(QStringLiteral("select count(*) from sqlite_master")) && q.next();
}

GroupsFileReadLock::~GroupsFileReadLock()
{
    if (held_) {
        QSqlQuery q(connection_->db());
        q.exec(QStringLiteral("rollback"));
    }
}

}  // namespace varkul::store
