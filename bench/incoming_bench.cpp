// Timed run of storing received messages: for each message three parts go
// through the merge step (each written to the journal before it returns),
// then `sabre` stores the row and clears the journal. Prints the time per
// part and per stored message on a `reci` that already holds N rows.
//
//   varkul-incoming-bench [N ...]     default: 0 100000
//
// The files go to a temporary folder under $TMPDIR (e.g. TMPDIR=/dev/shm shows
// the cost without the disk's flushes). One fdatasync of a small file is
// printed as well: the merge step costs one, an insert several.

#include "Incoming.h"
#include "Schema.h"
#include "Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <unistd.h>

using namespace varkul;

namespace {

void fill(Store& store, int rows)
{
    QSqlDatabase db = store.ADOConnection2();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into reci (num, time, date, pos, matn) values (?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("10:15"));
        q.addBindValue(QStringLiteral("1403/09/26"));
        q.addBindValue(store::kReceivedRead);
        q.addBindValue(QStringLiteral("پیام شماره %1").arg(i));
        q.exec();
    }
    db.commit();
}

void report(const char* what, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("  %-22s mean %.3f ms  median %.3f ms  max %.3f ms  (%zu runs)\n", what, sum / double(ms.size()),
                ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {0, 100000};
    const QString part = QStringLiteral("این یک بخش از پیام بلند است که در سه قسمت می رسد. ").repeated(1);
    for (int rows : sizes) {
        QTemporaryDir dir;
        QString error;
        if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        Store store(dir.path());
        store.openMessages();
        fill(store, rows);
        QTimer timer;
        incoming::Incoming in(store, timer, [] { return incoming::Stamp{"10:15", "1403/09/26"}; });
        std::vector<double> perPart, perStore;
        QElapsedTimer t;
        for (int m = 0; m < 200; ++m) {
            const QString sender = QStringLiteral("+98935%1").arg(m);
            for (int p : {2, 1, 3}) {
                t.start();
                in.OnNewSMSReceived(sender, part, QStringLiteral("%1,%2,3").arg(m % 256).arg(p));
                perPart.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            timer.stop();
            t.start();
            in.sabre();
            perStore.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // The database's own share: one insert, as `sabre` issues it.
        std::vector<double> perInsert;
        for (int m = 0; m < 100; ++m) {
            t.start();
            store.appendReceived(ReceivedRow{QStringLiteral("+98921"), "10:15", "1403/09/26", store::kReceivedNew, part});
            perInsert.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::vector<double> perSync;
        QFile probe(dir.filePath(QStringLiteral("sync.probe")));
        probe.open(QIODevice::WriteOnly);
        for (int i = 0; i < 100; ++i) {
            probe.write("x\n");
            probe.flush();
            t.start();
            ::fdatasync(probe.handle());
            perSync.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("reci with %d rows (%s):\n", rows, qPrintable(dir.path()));
        report("merge step (journal)", perPart);
        report("sabre (row stored)", perStore);
        report("insert alone", perInsert);
        report("fdatasync alone", perSync);
    }
    return 0;
}
