// Backup of a large groups database through the backup page: 100 groups of 10,000
// members by default. Prints the database size, the time of the whole backup and the
// longest time the user-interface thread went without handling its events.
//
//   varkul-backup-bench [GROUPS MEMBERS]
#include "Backup.h"
#include "BackupPage.h"
#include "Schema.h"
#include "Store.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    // Keeps a QT_QPA_PLATFORM that is already set and otherwise picks offscreen, so the page runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    // Both sizes come from the arguments only when both are given; with a single argument the
    // defaults 100 and 10,000 stay.
    const int groups = argc > 2 ? std::atoi(argv[1]) : 100;
    const int members = argc > 2 ? std::atoi(argv[2]) : 10000;

    QTemporaryDir program, media;
    QString error;
    if (!varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), program.path(), nullptr, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    varkul::Store store(program.path());
    store.openGroups();
    store.ensureUnsentTable();
    QElapsedTimer fill;
    fill.start();
    {
        QSqlDatabase db = store.ADOConnection1();
        for (int g = 0; g < groups; ++g) {
            varkul::Group group;
            store.createGroup(QStringLiteral("گروه %1").arg(g + 1), &group);
            // One transaction per group, so each group's member inserts are committed together
            // rather than one by one.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("insert into \"%1\" values (?, ?, ?, ?, ?, ?)").arg(group.gcode));
            for (int m = 1; m <= members; ++m) {
                q.addBindValue(m);
                q.addBindValue(QStringLiteral("نام %1").arg(m));
                q.addBindValue(QStringLiteral("خانوادگی %1").arg(m));
                q.addBindValue(QStringLiteral("0912%1").arg(m, 7, 10, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("03/08"));
                q.addBindValue(QStringLiteral("11/21"));
                q.exec();
            }
            db.commit();
        }
    }
    const double mib = QFileInfo(store.groupsFile()).size() / 1048576.0;
    std::printf("groups database: %d groups x %d members, %.1f MiB (filled in %.1f s)\n", groups, members, mib,
                fill.elapsed() / 1000.0);

    // BoxRecorder answers the page's message boxes and keeps their texts; the first text is
    // compared with the done message below.
    varkul::ui::BoxRecorder boxes;
    varkul::backup::BackupPage page(store);
    // chooseFolder and dateLine replace the folder choice and the date, so the backup runs
    // unattended into the temporary media folder.
    page.chooseFolder = [&](const QString&) { return media.path(); };
    page.dateLine = [] { return QStringLiteral("1405/09/25"); };

    // Three runs of the same backup, each in its own event loop ended by app.quit.
    for (int run = 1; run <= 3; ++run) {
        QElapsedTimer total, sinceTick;
        qint64 longest = 0;
        QTimer probe;
        // A 1 ms timer fires only while events are being handled; each tick records the gap since
        // the previous one, so the longest gap is the longest stall.
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        boxes.clear();
        // The click runs from a zero-delay timer inside app.exec, so probe ticks can be handled
        // whenever the backup lets events through.
        QTimer::singleShot(0, [&] {
            sinceTick.start();
            probe.start();
            total.start();
            page.BitBtn45Click();
            const qint64 ms = total.elapsed();
            // Adds the gap from the last tick to the end, which is the whole backup when no tick
            // came at all.
            longest = std::max(longest, sinceTick.elapsed());
            probe.stop();
            std::printf("backup %d: %lld ms, longest stall of the window %lld ms, %s\n", run, ms, longest,
                        boxes.texts().value(0) == varkul::backup::kBackupDone ? "done" : "FAILED");
            app.quit();
        });
        app.exec();
    }
    return 0;
}
