// A program folder with the databases made from the shipped schema plus the
// unsent-numbers row, and a store opened on its groups database.
#pragma once

#include "Schema.h"
#include "Store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The constructor uses EXPECT rather than ASSERT because gtest does not allow ASSERT in
// constructors. A failed setup is recorded and construction carries on.
class GroupsDb {
public:
    GroupsDb()
    {
        QString error;
        EXPECT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir_.path(), nullptr, &error))
            << error.toStdString();
        store_ = std::make_unique<varkul::Store>(dir_.path());
        EXPECT_TRUE(store_->openGroups()) << store_->lastError().toStdString();
        // Tests rely on this row. The group count includes it, group codes start at 1 alongside
        // it, and its name counts as taken.
        store_->ensureUnsentTable();
    }

    varkul::Store& store() { return *store_; }
    QSqlDatabase db() const { return store_->ADOConnection1(); }
    QString folder() const { return dir_.path(); }

    void exec(const QString& sql)
    {
        QSqlQuery q(db());
        // A failed statement records the SQL and the driver's error, and the test continues.
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    void exec(const char* sql) { exec(QString::fromUtf8(sql)); }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(db());
        // A failed query or an empty result gives an invalid QVariant, which count() turns into 0.
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }
    qint64 count(const char* sql) { return count(QString::fromUtf8(sql)); }

    bool hasTable(const QString& name)
    {
        QSqlQuery q(db());
        // The name is bound, so table names such as "1" or "groups" need no quoting and must match
        // exactly.
        q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"));
        q.addBindValue(name);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    // Creates a group and returns its row.
    varkul::Group create(const QString& name)
    {
        varkul::Group g;
        EXPECT_EQ(store_->createGroup(name, &g), varkul::Store::CreateGroupResult::Created)
            << name.toStdString() << " " << store_->lastError().toStdString();
        return g;
    }

    varkul::Group group(int code)
    {
        QSqlQuery q(db());
        // If no row has this code, the failed expectation is recorded and the returned group holds
        // 0 and empty strings.
        q.exec(QStringLiteral("select code, gname, gcode from groups where code=%1").arg(code));
        EXPECT_TRUE(q.next()) << code;
        return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    }

private:
    // dir_ is declared before store_, so the store is destroyed before the temporary folder is
    // removed.
    QTemporaryDir dir_;
    std::unique_ptr<varkul::Store> store_;
};
