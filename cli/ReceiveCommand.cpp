// varkul-cli receive: the incoming handling of the main window without a window,
// for a machine that only collects replies.
#include "Commands.h"

#include "DeliveryReports.h"
#include "Incoming.h"
#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Startup.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <cstdio>

namespace varkul::cli {

namespace {

const char* const kReceiveUsage =
    "usage: varkul-cli receive [the connection and modem options of varkul-cli modem]\n"
    "                          [--for SECONDS] [--folder DIR] [--window MS]\n"
    "Stores received messages in `reci` of the program folder, merged as the window merges\n"
    "them, and prints one line per stored message (NUMBER, a tab, TEXT; tabs, line breaks\n"
    "and backslashes escaped). Delivery-report lines are appended to \"deliver.txt\", USSD\n"
    "replies are printed (\"ussd\", a tab, TEXT). Runs until SECONDS have passed or until\n"
    "SIGINT / SIGTERM, then stores what is pending.\n"
    "  --folder DIR   program folder (default: the folder of the program)\n"
    "  --window MS    merge window for the parts of one sender (default 12000)\n";

int receiveUsage(const QString& why)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "varkul-cli receive: %s\n", qPrintable(why));
    std::fputs(kReceiveUsage, stderr);
    return 2;
}

int seconds(const QString& text, int max)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 && v <= max ? v : -1;
}

}  // namespace

int receiveCommand(const QStringList& args)
{
    TKylixSMS c;
    c.setRejectIncomingCall(0);
    int forSeconds = 0;
    int windowMs = incoming::kMergeWindowMs;
    QString folder = programFolder();
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        QString why;
        const int taken = takeModemOption(c, args, i, &why);
        if (taken < 0)
            return receiveUsage(why);
        if (taken > 0)
            continue;
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help")) {
            return receiveUsage(QString());
        } else if (a == QLatin1String("--for")) {
            if (!hasValue || (forSeconds = seconds(args.at(++i), 10 * 365 * 86400)) < 1)
                return receiveUsage(QStringLiteral("--for takes seconds (1 or more)"));
        } else if (a == QLatin1String("--window")) {
            if (!hasValue || (windowMs = seconds(args.at(++i), 3600 * 1000)) < 1)
                return receiveUsage(QStringLiteral("--window takes milliseconds (1 or more)"));
        } else if (a == QLatin1String("--folder")) {
            if (!hasValue || args.at(i + 1).isEmpty())
                return receiveUsage(QStringLiteral("--folder takes a folder"));
            folder = withSeparator(args.at(++i));
        } else {
            return receiveUsage(QStringLiteral("unknown option %1").arg(a));
        }
    }

    shell::InstanceLock lock(folder);
    if (lock.acquire() == shell::InstanceLock::Result::HeldByOther) {
        std::fprintf(stderr, "varkul-cli receive: %s is in use by another Varkul\n", qPrintable(folder));
        return 1;
    }
    Store store(folder);
    if (!store.openMessages()) {
        std::fprintf(stderr, "varkul-cli receive: %s: %s\n", qPrintable(store.messagesFile()),
                     qPrintable(store.lastError()));
        return 1;
    }

    QTimer mergeTimer;
    incoming::Incoming in(store, mergeTimer, [] {
        return incoming::Stamp{QTime::currentTime().toString(QStringLiteral("hh:mm")), tarikh().slashed()};
    }, windowMs);
    QObject::connect(&in, &incoming::Incoming::stored,
                     [](const ReceivedRow& row) { out(tabs({row.num, row.matn})); });
    QObject::connect(&in, &incoming::Incoming::storeFailed, [](const QString& error) {
        std::fprintf(stderr, "varkul-cli receive: a received message is kept for the next attempt: %s\n",
                     qPrintable(error));
    });
    in.replayJournal();

    QObject::connect(&c, &TKylixSMS::OnNewSMSReceived,
                     [&in](int, int, const QString& number, const QString& text, const QString&,
                           const QString& concat, int, int) { in.OnNewSMSReceived(number, text, concat); });
    QObject::connect(&c, &TKylixSMS::OnNewDeliveryReport,
                     [&folder](int, int, const QString& number, const QString& time, int, int status) {
                         const incoming::ReportRoute r = incoming::routeReport(false, number, time, status);
                         QString error;
                         if (!incoming::appendReportLine(folder, r.text, &error))
                             std::fprintf(stderr, "varkul-cli receive: %s\n", qPrintable(error));
                     });
    QObject::connect(&c, &TKylixSMS::OnNewUSSD, [&c](const QString& text) {
        out(tabs({QStringLiteral("ussd"), text}));
        c.EndUSSD();
    });

    QEventLoop loop;
    shell::TerminationSignals signalsToQuit([&loop] { loop.quit(); });
    if (c.Connect() <= 0) {
        std::fprintf(stderr, "varkul-cli receive: cannot connect on %s: %s\n", qPrintable(c.ConnectionParameter()),
                     qPrintable(c.LastError()));
        in.sabre();
        return 1;
    }
    std::fprintf(stderr, "varkul-cli receive: listening on %s\n", qPrintable(c.ConnectionParameter()));
    if (forSeconds > 0)
        QTimer::singleShot(qint64(forSeconds) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    mergeTimer.stop();
    const bool allStored = in.sabre();
    c.Disconnect();
    return allStored ? 0 : 1;
}

} // namespace varkul::cli
