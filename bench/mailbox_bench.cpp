// The received-messages page over a large `reci`: how long it takes to open
// (grid shown), the memory held with it open and after scrolling it to the
// end, and what storing one received message costs.
//
//   varkul-mailbox-bench [ROWS ...]      (default 100000)
#include "BenchSupport.h"
#include "MailboxPages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "Store.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::ms;
using bench::rssKb;
using bench::settle;

// Builds fresh databases in a temporary folder, points the program folder there and fills reci in
// one transaction before the page is timed.
void run(int rows)
{
    QTemporaryDir dir;
    QString error;
    if (!varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    varkul::setProgramFolder(dir.path());
    varkul::Store store(dir.path());
    store.open();
    {
        QSqlDatabase db = store.ADOConnection2();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into reci (num, time, date, pos, matn) values (?, '10:15', '1405/09/25', ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            // Numbers are padded to seven digits, e.g. i = 42 gives 09120000042, and every third
            // row (i = 0, 3, 6 ...) is stored as new, the rest as read.
            q.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
            q.addBindValue(i % 3 ? varkul::store::kReceivedRead : varkul::store::kReceivedNew);
            q.addBindValue(QStringLiteral("پیام شماره %1 با متنی به اندازه یک پیامک معمولی برای آزمایش").arg(i));
            q.exec();
        }
        db.commit();
    }

    varkul::ui::BoxRecorder boxes;
    varkul::mailboxes::ReceivedPage page(store);
    page.show();
    settle(&page);
    // Sampled after the page is shown but before reopen, so the deltas below measure the loaded
    // grid.
    const long rssBefore = rssKb();

    QElapsedTimer t;
    t.start();
    page.reopen();
    settle(&page);
    const double openMs = ms(t);
    const long rssOpen = rssKb();

    // Scrolls through the whole grid a screen at a time, drawing each.
    QScrollBar* bar = page.DBGrid4->verticalScrollBar();
    // Each step moves 25 pages, so screens counts the positions visited, not every page; the max
    // keeps a zero page step from stalling the loop.
    const int step = std::max(1, bar->pageStep());
    t.restart();
    int screens = 0;
    for (int v = 0; v < bar->maximum(); v += step * 25, ++screens) {
        bar->setValue(v);
        settle(&page);
    }
    // The loop can stop short of the maximum, so the last rows are scrolled to and drawn here.
    page.DBGrid4->scrollToBottom();
    settle(&page);
    const double scrollMs = ms(t);
    const long rssScrolled = rssKb();

    // Opening the last row shows its text and marks it read.
    t.restart();
    // rows is above 0 here, since main skips other sizes, so rows - 1 is the last row.
    page.openRow(rows - 1);
    const double openRowMs = ms(t);

    // Storing one received message.
    const int stores = 200;
    t.restart();
    for (int i = 0; i < stores; ++i) {
        varkul::ReceivedRow r;
        r.num = QStringLiteral("09350000000");
        r.time = QStringLiteral("10:16");
        r.date = QStringLiteral("1405/09/25");
        r.matn = QStringLiteral("پاسخ");
        store.appendReceived(r);
    }
    // Average per stored message over the 200 stores.
    const double storeMs = ms(t) / stores;

    std::printf("reci rows %d: open %.1f ms (grid shown, %d rows), RSS before %ld KB, open %ld KB (+%ld), "
                "scrolled to the end %ld KB (+%ld) in %.0f ms over %d screens, pages cached %d, "
                "open last row %.2f ms, store one message %.2f ms\n",
                rows, openMs, page.model->rowCount(), rssBefore, rssOpen, rssOpen - rssBefore, rssScrolled,
                rssScrolled - rssBefore, scrollMs, screens, page.model->cachedPages(), openRowMs, storeMs);
    std::fflush(stdout);
    // Closes the model before store and the temporary folder go out of scope.
    page.model->close();
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults the platform to offscreen unless one is set, so the page can be shown without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes << 100000;
    for (int rows : sizes)
        if (rows > 0)
            run(rows);
    return 0;
}
