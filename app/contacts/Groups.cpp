#include "Groups.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace contacts {

namespace {

QString quoted(QSqlDatabase& db, const QString& table)
{
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

QString indexName(const QString& table)
{
    return table + QStringLiteral("_id");
}

QString errorText(const QSqlError& e)
{
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("خطای بانک اطلاعات") : t;
}

// True when the database holds any object (table, view, index) of that name.
bool nameTaken(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select 1 from sqlite_master where name=? collate nocase"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

const QString MemberColumns = QStringLiteral(
    "(id int,name varchar(40),family varchar(50),num varchar(15) not null,tart varchar(5),targ varchar(5))");

}  // namespace

CreateResult createGroup(QSqlDatabase db, const QString& name)
{
    CreateResult r;
    if (name.isEmpty()) {
        r.outcome = CreateResult::EmptyName;
        return r;
    }
    auto fail = [&](const QSqlError& e) {
        r.outcome = CreateResult::Failed;
        r.error = errorText(e);
        return r;
    };

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select max(code+1) as ng from groups")))
        return fail(q.lastError());
    qint64 n = 1;
    if (q.next() && !q.value(0).isNull())
        n = q.value(0).toLongLong();
    q.finish();

    // Exact comparison over every row, the unsent-numbers row included.
    if (!q.exec(QStringLiteral("select gname from groups")))
        return fail(q.lastError());
    while (q.next()) {
        if (q.value(0).toString() == name) {
            r.outcome = CreateResult::Duplicate;
            return r;
        }
    }
    q.finish();

    while (nameTaken(db, QString::number(n)))
        ++n;
    const QString table = QString::number(n);

    if (!db.transaction())
        return fail(db.lastError());
    auto rollback = [&](const QSqlError& e) {
        db.rollback();
        return fail(e);
    };
    q.prepare(QStringLiteral("insert into groups (gname, gcode, code) values (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(table);
    q.addBindValue(n);
    if (!q.exec())
        return rollback(q.lastError());
    if (!q.exec(QStringLiteral("create table ") + quoted(db, table) + MemberColumns))
        return rollback(q.lastError());
    if (!q.exec(QStringLiteral("create index ") + quoted(db, indexName(table)) + QStringLiteral(" on ")
                + quoted(db, table) + QStringLiteral("(id)")))
        return rollback(q.lastError());
    if (!db.commit())
        return rollback(db.lastError());
    r.outcome = CreateResult::Created;
    r.code = n;
    return r;
}

DeleteResult deleteGroup(QSqlDatabase db, const GroupRef& group)
{
    DeleteResult r;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("drop table ") + quoted(db, group.gcode))) {
        r.dropFailed = true;
        r.dropError = errorText(q.lastError());
    }
    q.prepare(QStringLiteral("delete from groups where code = ? and gcode = ? and gname = ?"));
    q.addBindValue(group.code);
    q.addBindValue(group.gcode);
    q.addBindValue(group.gname);
    if (!q.exec()) {
        r.rowFailed = true;
        r.rowError = errorText(q.lastError());
    } else if (q.numRowsAffected() < 1) {
        r.rowFailed = true;
        r.rowError = QStringLiteral("ردیف گروه در بانک اطلاعات یافت نشد");
    }
    return r;
}

std::optional<GroupRef> findGroup(QSqlDatabase db, const QString& gname)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select code, gname, gcode from groups where gname = ?"));
    q.addBindValue(gname);
    if (!q.exec())
        return std::nullopt;
    while (q.next()) {
        if (q.value(1).toString() == gname)
            return GroupRef{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
    }
    return std::nullopt;
}

std::optional<qint64> memberCount(QSqlDatabase db, const QString& table, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + quoted(db, table)) || !q.next()) {
        if (error)
            *error = errorText(q.lastError());
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

std::optional<qint64> nextMemberId(QSqlDatabase db, const QString& table, QString* error)
{
    // max(id)+1 equals max(id+1) for whole numbers, and SQLite answers max(id)
    // from an index on id in one step where max(id+1) reads the whole table.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select max(id) + 1 as mx from ") + quoted(db, table)) || !q.next()) {
        if (error)
            *error = errorText(q.lastError());
        return std::nullopt;
    }
    return q.value(0).isNull() ? 1 : q.value(0).toLongLong();
}

void ensureIdIndex(QSqlDatabase db, const QString& table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("create index if not exists ") + quoted(db, indexName(table)) + QStringLiteral(" on ")
           + quoted(db, table) + QStringLiteral("(id)"));
}

bool insertMember(QSqlDatabase db, const QString& table, const MemberRow& row, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into ") + quoted(db, table)
              + QStringLiteral(" (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(row.id);
    q.addBindValue(row.name);
    q.addBindValue(row.family);
    q.addBindValue(row.num);
    q.addBindValue(row.tart);
    q.addBindValue(row.targ);
    if (!q.exec()) {
        if (error)
            *error = errorText(q.lastError());
        return false;
    }
    return true;
}

AddResult addMember(QSqlDatabase db, const QString& table, const MemberEntry& entry)
{
    AddResult r;
    QString error;
    const auto id = nextMemberId(db, table, &error);
    if (!id) {
        r.message = error;
        return r;
    }
    const EntryCheck c = checkEntry(entry);
    if (!c.ok) {
        r.outcome = c.conversionError ? AddResult::Error : AddResult::Refused;
        r.message = c.message;
        return r;
    }
    r.row = c.row;
    r.row.id = *id;
    if (!insertMember(db, table, r.row, &error)) {
        r.message = error;
        return r;
    }
    r.outcome = AddResult::Stored;
    return r;
}

}  // namespace contacts
