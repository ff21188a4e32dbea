// varkul-cli report: who got the messages of a send.
#include "Commands.h"

#include "FileLimits.h"
#include "ProgramFolder.h"
#include "Recipients.h"
#include "Store.h"

#include <QCommandLineParser>
#include <QSqlQuery>

#include <cstdio>

namespace varkul::cli {

namespace {

const char* const kReportUsage =
    "usage: varkul-cli report [--pending] [--folder DIR] [SEND]\n"
    "       varkul-cli report --sends [--folder DIR]\n"
    "Prints the recipients of a send (by default the last one), one line each: NUMBER, a tab,\n"
    "STATE, a tab, the delivery time (empty until delivered). STATE is one of\n"
    "  failed       the modem or centre never accepted it\n"
    "  sent         accepted, no delivery report yet\n"
    "  pending      a report says the network is still trying\n"
    "  delivered    a report says it was delivered (every part of a long message)\n"
    "  undelivered  a report says it could not be delivered\n"
    "  expired      a report says its validity period ran out\n"
    "  accepted     an SMS centre's final word: it accepted the message (ACCEPTD)\n"
    "  unknown      its fate is unknown: the sender never answered (it may have gone\n"
    "               out), or an SMS centre's final word UNKNOWN\n"
    "Delivery reports reach the table while the window, varkul-cli receive or send runs.\n"
    "  --pending   only the recipients without a final state (sent, pending)\n"
    "  --sends     the sends instead: SEND, a tab, its start time, a tab, its log entry's\n"
    "              number (or group), a tab, recipients, a tab, delivered\n"
    "  --folder    the program folder (default: the data folder)\n"
    "Exit status: 0 every recipient got the message, 1 not all did (or no such send),\n"
    "2 usage error.\n";

int reportUsage(const QString& why)
{
    return usageError("report", why, kReportUsage);
}

// Lists every send with its recipient count and delivered count. The left join keeps sends that
// have no recipients; for them count is 0 and the sum is null, which toLongLong prints as 0.
int listSends(Store& store)
{
    QSqlQuery q(store.ADOConnection2());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "select s.id, s.time, s.num, count(r.id), sum(r.state = 'delivered') from sends s "
            "left join recipients r on r.send = s.id group by s.id order by s.id"))) {
        std::fprintf(stderr, "varkul-cli report: %s\n", qPrintable(store.recipients().lastError()));
        return 1;
    }
    while (q.next())
        out(tabs({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                  QString::number(q.value(4).toLongLong())}));
    return 0;
}

}  // namespace

int reportCommand(const QStringList& args)
{
    QCommandLineParser parser;
    // Single-dash words such as -pending are read as the long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption pendingOption(QStringLiteral("pending"));
    const QCommandLineOption sendsOption(QStringLiteral("sends"));
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption helpOption(QStringLiteral("help"));
    parser.addOptions({pendingOption, sendsOption, folderOption, helpOption});
    // The parser treats the first element as the program name, so a name is put in front of args.
    if (!parser.parse(QStringList{QStringLiteral("varkul-cli")} + args))
        return reportUsage(parser.errorText());
    if (parser.isSet(helpOption))
        return help(kReportUsage);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return reportUsage(QStringLiteral("unexpected %1").arg(positional.at(1)));
    qint64 sendId = 0;
    if (!positional.isEmpty()) {
        bool ok = false;
        sendId = positional.first().toLongLong(&ok);
        // Text that is not a number, 0 and negative values are all refused, so sendId 0 can only
        // mean that no SEND was given and the last send should be used.
        if (!ok || sendId < 1)
            return reportUsage(QStringLiteral("SEND is the number of a send (see --sends)"));
    }
    QString folder = programFolder();
    if (parser.isSet(folderOption)) {
        if (parser.value(folderOption).isEmpty())
            return reportUsage(QStringLiteral("--folder takes a folder"));
        folder = withSeparator(parser.value(folderOption));
    }
    Store store(folder);
    // The database is only opened for reading. On failure, the disk-full explanation from
    // diskFullFailure is printed when it gives one, and the store's own error otherwise.
    if (!store.openMessagesForReading()) {
        const QString full =
            files::diskFullFailure(folder, store.lastError(), QStringLiteral("بانک اطلاعات پیامها خوانده نشد"));
        std::fprintf(stderr, "varkul-cli report: %s: %s\n", qPrintable(store.messagesFile()),
                     qPrintable(full.isEmpty() ? store.lastError() : full));
        return 1;
    }
    if (parser.isSet(sendsOption))
        return listSends(store);
    RecipientTable& table = store.recipients();
    if (sendId == 0) {
        const std::optional<qint64> last = table.lastSend();
        if (!last) {
            std::fprintf(stderr, "varkul-cli report: no send is recorded\n");
            return 1;
        }
        sendId = *last;
    }
    const std::optional<QList<qint64>> ids = table.recipientIds(sendId);
    if (!ids) {
        std::fprintf(stderr, "varkul-cli report: %s\n", qPrintable(table.lastError()));
        return 1;
    }
    // An empty id list means either a send with no recipients or no such send at all, and the
    // sends table tells them apart. An existing send with no recipients prints nothing and exits
    // 0.
    if (ids->isEmpty()) {
        QSqlQuery q(store.ADOConnection2());
        q.prepare(QStringLiteral("select id from sends where id = ?"));
        q.addBindValue(sendId);
        if (!q.exec() || !q.next()) {
            std::fprintf(stderr, "varkul-cli report: no send %lld is recorded\n", sendId);
            return 1;
        }
    }
    bool allDelivered = true;
    // Rows are fetched in pages of up to 2000 ids, each page bounded by its first and last id. For
    // example, 4500 ids give pages over indexes 0–1999, 2000–3999 and 4000–4499, the last page
    // ending at min(4500, 6000) - 1.
    constexpr int kPage = 2000;
    for (qsizetype i = 0; i < ids->size(); i += kPage) {
        const qint64 last = ids->at(std::min(ids->size(), i + kPage) - 1);
        const std::optional<QList<RecipientRow>> rows = table.rows(sendId, ids->at(i), last);
        if (!rows) {
            std::fprintf(stderr, "varkul-cli report: %s\n", qPrintable(table.lastError()));
            return 1;
        }
        for (const RecipientRow& r : *rows) {
            // The exit status is judged on every row before --pending filters the output, so it is
            // the same with or without --pending.
            if (r.state != recipients::kDelivered && r.state != recipients::kBlocked)  // blocked: never meant to get it
                allDelivered = false;
            if (parser.isSet(pendingOption) && !recipients::isOpenState(r.state))
                continue;
            out(tabs({r.number, r.state, r.deliveredTime}));
        }
    }
    return allDelivered ? 0 : 1;
}

}  // namespace varkul::cli
