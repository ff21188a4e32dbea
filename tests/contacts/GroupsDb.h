// A groups database in a temporary folder, as freshly installed plus the
// unsent-numbers row, on its own connection.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

class GroupsDb {
public:
    GroupsDb()
    {
        name_ = QUuid::createUuid().toString();
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(dir_.filePath(QStringLiteral("varks.dll")));
        EXPECT_TRUE(db_.open()) << db_.lastError().text().toStdString();
        exec("create table groups(code integer, gname varchar(50), gcode varchar(50))");
        exec("create table nosend(id int,name varchar(40),family varchar(50),num varchar(15) not null,"
             "tart varchar(5),targ varchar(5))");
        exec("insert into groups(code, gname, gcode) values (0, 'پیام های ارسال نشده', 'nosend')");
    }
    ~GroupsDb()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    QSqlDatabase db() const { return db_; }
    QString path() const { return db_.databaseName(); }

    void exec(const QString& sql)
    {
        QSqlQuery q(db_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    void exec(const char* sql) { exec(QString::fromUtf8(sql)); }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(db_);
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }

    bool hasTable(const QString& name)
    {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"));
        q.addBindValue(name);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

private:
    QTemporaryDir dir_;
    QString name_;
    QSqlDatabase db_;
};
