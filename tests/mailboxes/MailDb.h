// A program folder with both databases made from the schema as installed, the
// unsent-numbers table ensured, and a store opened on them.
#pragma once

#include "ProgramFolder.h"
#include "Schema.h"
#include "Store.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Declared inside Qt's namespace so argument-dependent lookup finds it for QString, also when Qt
// is built in a namespace; gtest then prints QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class MailDb {
public:
    // Failures are recorded with EXPECT and construction goes on, so the test still runs and
    // reports each error.
    MailDb()
    {
        QString error;
        EXPECT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
            << error.toStdString();
        // Code that finds its files through the program folder looks here; the destructor clears
        // it again.
        varkul::setProgramFolder(dir.path());
        store = std::make_unique<varkul::Store>(dir.path());
        EXPECT_TRUE(store->open()) << store->lastError().toStdString();
        store->ensureUnsentTable();
    }
    ~MailDb()
    {
        // The store is closed before the program folder is cleared and before dir removes the
        // files.
        store.reset();
        varkul::setProgramFolder(QString());
    }

    void received(const QString& num, const QString& matn, const QString& pos = varkul::store::kReceivedNew)
    {
        varkul::ReceivedRow r;
        r.num = num;
        r.time = QStringLiteral("10:15");
        r.date = QStringLiteral("1405/09/25");
        r.pos = pos;
        r.matn = matn;
        EXPECT_TRUE(store->appendReceived(r)) << store->lastError().toStdString();
    }
    // Inserts with raw SQL; the date has spaces around its separators, the form snapshots.cpp also
    // uses for sent rows. A null QVariant as matn stores SQL NULL.
    void sent(const QString& num, const QVariant& matn)
    {
        QSqlQuery q(store->ADOConnection2());
        q.prepare(QStringLiteral("insert into send (num, time, date, pos, matn) values (?, '10:15', '1405 / 09 / 25', ?, ?)"));
        q.addBindValue(num);
        q.addBindValue(varkul::store::kSentOk);
        q.addBindValue(matn);
        EXPECT_TRUE(q.exec());
    }
    // Table and field go straight into the SQL text. true reads through ADOConnection2, where reci
    // and send are read; false reads through ADOConnection1, used for nosend. Rows come in rowid
    // order, and NULL shows as "<null>" so it differs from an empty string.
    QStringList column(const QString& table, const QString& field, bool messages = true)
    {
        QSqlQuery q(messages ? store->ADOConnection2() : store->ADOConnection1());
        EXPECT_TRUE(q.exec(QStringLiteral("select %1 from %2 order by rowid").arg(field, table)));
        QStringList out;
        while (q.next())
            out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        return out;
    }
    // Path of a file inside the program folder.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<varkul::Store> store;
};
