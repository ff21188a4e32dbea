#include "GroupsFile.h"

#include "TableName.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

QString groupsFileProblem(const QString& file)
{
    GroupsFileConnection c(file, true);
    if (!c.isOpen())
        return c.db().lastError().text();
    QSqlDatabase db = c.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("pragma quick_check")) || !q.next())
        return q.lastError().text();
    if (q.value(0).toString() != QLatin1String("ok"))
        return q.value(0).toString();
    QStringList tables;
    if (!q.exec(QStringLiteral("select code, gname, gcode from groups")))
        return q.lastError().text();
    while (q.next())
        if (!q.isNull(2))
            tables << q.value(2).toString();
    q.finish();
    for (const QString& table : std::as_const(tables)) {
        const QString quoted = quotedTableName(db, table);
        if (quoted.isEmpty())
            return badTableNameMessage(table);
        if (!q.exec(QStringLiteral("select id, name, family, num, tart, targ from %1 limit 0").arg(quoted)))
            return table + QStringLiteral(": ") + q.lastError().text();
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
