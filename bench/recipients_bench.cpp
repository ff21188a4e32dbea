// varkul-recipients-bench: the recipients table's cost.
//
//   varkul-recipients-bench [--recipients 100000] [--rows 1000000] [--reports 2000]
//
// In a fresh program folder:
//   - records --recipients results of one send through RecipientLog, as a send
//     does (rows wait in memory and are written about once a second), and
//     prints the cost per recipient, the final write included;
//   - opens the details view's model on that send and reads every row;
//   - fills the table to --rows recipients (sends of --recipients each, one part
//     each, references wrapping at 255) and prints the time per delivery-report
//     match over --reports reports (half of them matching, half not), their
//     writes included, and the time of one report written on its own.
#include "RecipientLog.h"
#include "RecipientModel.h"
#include "Recipients.h"
#include "Schema.h"
#include "Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace varkul;

namespace {
QString numberOf(qint64 i)
{
    return QStringLiteral("0912%1").arg(i % 10000000, 7, 10, QLatin1Char('0'));
}

// One send of n recipients through RecipientLog, events running as during a send.
double recordSend(Store& store, qint64 n)
{
    sending::RecipientLog log(store);
    QElapsedTimer t;
    t.start();
    log.begin(QStringLiteral("bench"));
    for (qint64 i = 0; i < n; ++i) {
        log.result(numberOf(i), QStringLiteral("n"), QStringLiteral("f"), QStringLiteral("COM1, 115200"), sending::RecipientLog::Outcome::Sent,
                   {QString::number(i % 255 + 1)}, 1);
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    log.logged(1);
    return t.nsecsElapsed() / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption recipientsOption(QStringLiteral("recipients"), QString(), QStringLiteral("N"),
                                              QStringLiteral("100000"));
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QString(), QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption reportsOption(QStringLiteral("reports"), QString(), QStringLiteral("N"),
                                           QStringLiteral("2000"));
    parser.addOptions({recipientsOption, rowsOption, reportsOption});
    parser.process(app);
    const qint64 recipients = parser.value(recipientsOption).toLongLong();
    const qint64 rows = parser.value(rowsOption).toLongLong();
    const int reports = parser.value(reportsOption).toInt();

    QTemporaryDir dir;
    QStringList log;
    QString error;
    if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir.path(), &log, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Store store(dir.path());
    if (!store.openMessages()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.lastError()));
        return 1;
    }
    const double ms = recordSend(store, recipients);
    std::printf("recording %lld recipients: %.0f ms, %.4f ms per recipient\n", recipients, ms, ms / recipients);
    {
        // The details view's model on that send: opening, then every row read once.
        mailboxes::RecipientModel model(store);
        QElapsedTimer open;
        open.start();
        model.open(*store.recipients().lastSend());
        const double openMs = open.nsecsElapsed() / 1e6;
        open.start();
        for (int row = 0; row < model.rowCount(); ++row)
            model.index(row, 0).data();
        std::printf("details view of %d recipients: opens in %.0f ms, all rows read in %.0f ms, %d pages cached\n",
                    model.rowCount(), openMs, open.nsecsElapsed() / 1e6, model.cachedPages());
    }

    qint64 have = recipients;
    while (have < rows) {
        recordSend(store, std::min(recipients, rows - have));
        have += std::min(recipients, rows - have);
    }
    RecipientTable& table = store.recipients();
    auto* rng = QRandomGenerator::global();
    const qint64 unmatchedBefore = table.unmatchedCount().value_or(0);
    // Reports arrive as the modem raises them; their writes go out about once a
    // second with the rows, so the time per report includes its share of them.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reports; ++i) {
        const qint64 r = rng->bounded(recipients);
        // Half the reports name a reference sent to that number, half one that was not.
        const int ref = i % 2 == 0 ? int(r % 255 + 1) : int((r + 7) % 255 + 1);
        table.matchReport(ref, numberOf(r), 1, QStringLiteral("2026-12-17 10:00:00"));
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    table.flush();
    const double all = t.nsecsElapsed() / 1e6;
    const qint64 unmatched = table.unmatchedCount().value_or(0) - unmatchedBefore;
    std::printf("matching %d reports with %lld recipients in the table: %.3f ms per report (writes included), "
                "%lld matched\n",
                reports, have, all / reports, reports - unmatched);
    // One report alone: its lookup and writes in a transaction of their own.
    QElapsedTimer one;
    double single = 0;
    for (int i = 0; i < 20; ++i) {
        const qint64 r = rng->bounded(recipients);
        one.start();
        table.matchReport(int(r % 255 + 1), numberOf(r), 1, QStringLiteral("2026-12-17 10:00:00"));
        table.flush();
        single += one.nsecsElapsed() / 1e6;
    }
    std::printf("one report written on its own (with its disk flush): %.3f ms\n", single / 20);
    return 0;
}
