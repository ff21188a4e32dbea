// varkul-cli receive: the incoming handling of the main window without a window,
// for a machine that only collects replies.
#include "Commands.h"

#include "ConnectionOptions.h"
#include "DeliveryReports.h"
#include "Incoming.h"
#include "Reception.h"
#include "ModemSession.h"
#include "OptOutReplies.h"
#include "FileLimits.h"
#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Startup.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "smpp/SmppParams.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <cstdio>

namespace varkul::cli {

namespace {

// Printed by --help and after every usage error.
const char* const kReceiveUsage =
    "usage: varkul-cli receive [the connection and modem options of varkul-cli modem]\n"
    "                          [--for SECONDS] [--folder DIR] [--window MS] [--incomplete-wait SECONDS]\n"
    "Stores received messages in `reci` of the program folder as the window stores them: the\n"
    "parts of a long message are joined by their concatenation information, a message without\n"
    "it is a row of its own. Prints one line per stored row (NUMBER, a tab, TEXT; tabs, line\n"
    "breaks and backslashes escaped), again when a row stored incomplete gets its missing\n"
    "parts. Delivery-report lines, with their status, are appended to \"deliver.txt\", and each\n"
    "report updates the recipient it is for (see varkul-cli report); USSD\n"
    "replies are printed (\"ussd\", a tab, TEXT); an incoming call is printed (\"call\", a tab,\n"
    "NUMBER) and stored as a row reading \"[تماس ورودی]\". Runs until SECONDS have passed or\n"
    "until SIGINT / SIGTERM, then stores what is due; parts of a long message still waiting\n"
    "for the rest stay in \"reci.jnl\" for the next run. At connect, received messages left\n"
    "in the modem (read ones too) are stored unless this folder holds them already, and\n"
    "every message stored leaves the modem.\n"
    "A message whose text is an opt-out word (\"optout.txt\"; by default لغو, 11, لغو11, stop) puts\n"
    "its sender on the block list (\"blocked\", a tab, NUMBER is printed), and a confirmation goes\n"
    "back once when \"optout.txt\" asks for one (\"confirmed\" or \"not confirmed\", a tab, NUMBER).\n"
    "  --folder DIR   program folder (default: the data folder, see varkul-cli(1))\n"
    "  --window MS    merge window: how long after the last part rows are stored (default 12000)\n"
    "  --incomplete-wait SECONDS\n"
    "                 how long a long message waits for missing parts before it is stored\n"
    "                 as it stands, marked incomplete (default 600)\n";

int receiveUsage(const QString& why)
{
    return usageError("receive", why, kReceiveUsage);
}

}  // namespace

int receiveCommand(const QStringList& args)
{
    QCommandLineParser parser;
    // Lets a single dash work as two, so "-for 60" is read as "--for 60".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(connectionCommandLineOptions());
    const QCommandLineOption forOption(QStringLiteral("for"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption windowOption(QStringLiteral("window"), QString(), QStringLiteral("MS"));
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption waitOption(QStringLiteral("incomplete-wait"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption helpOption(QStringLiteral("help"));
    parser.addOptions({forOption, windowOption, folderOption, waitOption, helpOption});
    if (!parser.parse(QStringList{QStringLiteral("varkul-cli")} + args))
        return receiveUsage(parser.errorText());
    if (parser.isSet(helpOption))
        return help(kReceiveUsage);
    if (!parser.positionalArguments().isEmpty())
        return receiveUsage(QStringLiteral("unexpected %1").arg(parser.positionalArguments().first()));

    TKylixSMS c;
    c.setRejectIncomingCall(0);
    QString why;
    if (!applyConnectionOptions(parser, c, &why))
        return receiveUsage(why);
    int forSeconds = 0;
    // The upper bound is ten years, 315,360,000 seconds, which fits an int. Its milliseconds do
    // not fit, hence the qint64 when the timer is set.
    if (parser.isSet(forOption) && !wholeNumber(parser.value(forOption), 1, 10 * 365 * 86400, &forSeconds))
        return receiveUsage(QStringLiteral("--for takes seconds (1 or more)"));
    int windowMs = incoming::kMergeWindowMs;
    if (parser.isSet(windowOption) && !wholeNumber(parser.value(windowOption), 1, 3600 * 1000, &windowMs))
        return receiveUsage(QStringLiteral("--window takes milliseconds (1 or more)"));
    // Kept in seconds here and multiplied back by 1000 when set. The 7-day maximum, 604,800,000
    // ms, fits an int.
    int waitSeconds = incoming::kIncompleteWaitMs / 1000;
    if (parser.isSet(waitOption) && !wholeNumber(parser.value(waitOption), 1, 7 * 86400, &waitSeconds))
        return receiveUsage(QStringLiteral("--incomplete-wait takes seconds (1 or more)"));
    QString folder = programFolder();
    if (parser.isSet(folderOption)) {
        // An empty --folder is refused. Otherwise withSeparator is applied to the folder given.
        if (parser.value(folderOption).isEmpty())
            return receiveUsage(QStringLiteral("--folder takes a folder"));
        folder = withSeparator(parser.value(folderOption));
    }

    shell::InstanceLock lock(folder);
    // The lock is taken before the store is opened. If another instance holds it, the command
    // returns 1 and nothing is opened.
    if (lock.acquire() == shell::InstanceLock::Result::HeldByOther) {
        std::fprintf(stderr, "varkul-cli receive: %s is in use by another Varkul\n", qPrintable(folder));
        return 1;
    }
    Store store(folder);
    if (!store.openMessages()) {
        // Nothing is taken from the modem: its messages wait there.
        const QString full = files::diskFullFailure(
            folder, store.lastError(), QStringLiteral("دریافت پیامها آغاز نشد و پیامها در مودم باقی می مانند"));
        std::fprintf(stderr, "varkul-cli receive: %s: %s\n", qPrintable(store.messagesFile()),
                     qPrintable(full.isEmpty() ? store.lastError() : full));
        return 1;
    }

    // The block list lives in the groups database: without it replies block nobody.
    if (!store.openGroups())
        std::fprintf(stderr, "varkul-cli receive: %s: %s; replies cannot put numbers on the block list\n",
                     qPrintable(store.groupsFile()), qPrintable(store.lastError()));

    Reception reception(store, folder, windowMs, "varkul-cli receive");
    incoming::Incoming& in = reception.incoming();
    in.setIncompleteWait(waitSeconds * 1000);
    // Connected before replayJournal, so rows stored while the journal is replayed are printed
    // too.
    QObject::connect(&in, &incoming::Incoming::stored,
                     [](const ReceivedRow& row) { out(tabs({row.num, row.matn})); });
    QObject::connect(&in, &incoming::Incoming::optedOut,
                     [](const QString& number) { out(tabs({QStringLiteral("blocked"), number})); });
    incoming::OptOutReplies confirmations(in, folder);
    confirmations.watch(&c);
    QObject::connect(&confirmations, &incoming::OptOutReplies::replied, [](const QString& number, bool sent) {
        out(tabs({sent ? QStringLiteral("confirmed") : QStringLiteral("not confirmed"), number}));
    });
    // The journal is replayed before the control is attached, so parts left from the last run are
    // already loaded when new parts arrive.
    in.replayJournal();
    reception.attach(c);

    QObject::connect(&in, &incoming::Incoming::callReceived,
                     [](const QString& number) { out(tabs({QStringLiteral("call"), number})); });
    QObject::connect(&c, &TKylixSMS::OnNewCall, [&in](const QString& number, int status) {
        // Only calls with status 1 go to Incoming, where they are stored and printed through
        // callReceived. Other statuses are ignored.
        if (status == 1)
            in.OnNewCall(number);
    });
    QObject::connect(&c, &TKylixSMS::OnNewUSSD, [&c](const QString& text) {
        out(tabs({QStringLiteral("ussd"), text}));
        // Each USSD reply is printed and then the USSD session is ended.
        c.EndUSSD();
    });

    QEventLoop loop;
    // SIGINT or SIGTERM quits the loop, so the storing after it still runs.
    shell::TerminationSignals signalsToQuit([&loop] { loop.quit(); });
    modem::ModemSession session(&c);
    if (!connectSession(session, "varkul-cli receive")) {
        // finish is still called after a failed connect, to store what the journal replay
        // produced, and the status is 1.
        reception.finish();
        return 1;
    }
    bool lineLost = false;
    // Connected only after a successful connect. A lost line ends the loop and makes the status 1
    // even if everything was stored.
    QObject::connect(&c, &TKylixSMS::ConnectionLost, &loop, [&] {
        lineLost = true;
        std::fprintf(stderr, "varkul-cli receive: the line to the device was lost\n");
        loop.quit();
    });
    std::fprintf(stderr, "varkul-cli receive: listening on %s\n", qPrintable(engine::smpp::maskedParameter(c.ConnectionParameter())));
    if (forSeconds > 0)
        QTimer::singleShot(qint64(forSeconds) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // What came is stored (and so answered) before the line closes; what
    // comes while it closes is stored too, and offered again by the centre.
    bool allStored = reception.finish();
    session.disconnect();
    // The result of the first finish is kept, so a failure there still gives status 1 even if the
    // second finish succeeds.
    allStored = reception.finish() && allStored;
    return allStored && !lineLost ? 0 : 1;
}

} // namespace varkul::cli
