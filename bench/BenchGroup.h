// A program folder with a group of numbered members, for the send benchmarks.
#pragma once

#include "GroupListModel.h"
#include "Store.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace bench {

// Adds the group "bench" with `members` members (0912 and seven digits) to an open store.
inline void fillBenchGroup(varkul::Store& store, int members)
{
    varkul::Group g;
    store.createGroup(QStringLiteral("bench"), &g);
    QSqlDatabase db = store.ADOConnection1();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into \"%1\" (id, name, family, num) values (?, ?, ?, ?)").arg(g.gcode));
    for (int i = 1; i <= members; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("نام%1").arg(i));
        q.addBindValue(QStringLiteral("خانواده%1").arg(i));
        q.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
        q.exec();
    }
    db.commit();
    store.ADOQuery1()->refresh();
}

}  // namespace bench
