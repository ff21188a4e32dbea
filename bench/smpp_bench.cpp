// The SMPP engine against the test SMS centre answering after 10 ms:
// 10,000 messages with a window of 50 (throughput, the engine's own CPU per
// message, peak memory), 50,000 to show memory flat, and 10,000 with a window
// of 1. The client runs on a worker thread as in the program; the feeder keeps
// twice the window waiting, as a sender pool would.
//
// Then the whole send path: a group of 10,000 members sent by the send engine
// (journal, unsent list, recipients table, log row, real SQLite files) through
// the modem control with an smpp:// parameter, with a window of 50 and of 1
// (that run takes about 2 minutes; --quick skips both window-1 runs), printing
// messages a second, the process's CPU per message and peak memory.
//
// --throttling: the client against centres that throttle (a cap of 200 and
// of 1,000 a second, every 10th submit, a window of 5 against ours of 20),
// each figure beside what that centre can take.
// --receive: `varkul-cli receive` taking 10,000 queued receipts for the
// recipients of a send (the centre keeps 100 unanswered at most): receipts a
// second, stored in "deliver.txt" and the recipients table, the process's CPU
// per receipt.
// --cli: `varkul-cli send` of a 10,000-member group at window 50 and 10 ms,
// alone and with a CPU-bound process beside it: messages a second and the
// whole process's CPU per message, beside a plain client (PlainSmppClient.h,
// the reference: libsmpp34 on a blocking socket) sending as many in turn.
// Two rates each: over the process's whole life (start, databases, bind, the
// send, unbind, closing the files), and as the centre sees the send (from the
// first submit's arrival to the last answer).
// Without an option everything runs.
#include "SmppSim.h"
#include "smpp/SmppClient.h"

#include "BenchGroup.h"
#include "PlainSmppClient.h"
#include "Schema.h"
#include "SendEngine.h"
#include "SenderBuilder.h"
#include "SenderPool.h"
#include "Recipients.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace varkul::engine;
using namespace varkul::engine::smpp;

namespace {

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

double threadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

struct Run {
    double seconds = 0;
    double perSecond = 0;
    double cpuUsPerMessage = 0;
    int accepted = 0;
};

Run run(smppsim::SmppSim& sim, int messages, int window)
{
    SmppParams p;
    QString error;
    parseSmppParameter(sim.parameter(QStringLiteral("?window=%1").arg(window)), &p, &error);
    QThread worker;
    auto* client = new SmppClient(p, QStringLiteral("bench"));
    client->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, client, &QObject::deleteLater);
    worker.start();

    bool bound = false;
    QObject ctx;
    QObject::connect(client, &SmppClient::bound, &ctx, [&] { bound = true; });
    QMetaObject::invokeMethod(client, [client] { client->open(); });
    smppsim::waitUntil([&] { return bound; }, 5000);

    const QString text = QStringLiteral("Varkul benchmark message");
    SendSettings settings;
    Run r;
    int sent = 0, done = 0;
    double cpuStart = 0, cpuEnd = 0;
    auto feed = [&] {
        const int next = sent++;
        QMetaObject::invokeMethod(client, [client, next, text, settings] {
            client->submit(quint64(next), QStringLiteral("98912%1").arg(next % 10000000, 7, 10, QLatin1Char('0')), text,
                           settings);
        });
    };
    QObject::connect(client, &SmppClient::submitFinished, &ctx, [&](const SmppSubmitResult& res) {
        ++done;
        r.accepted += res.outcome == SmppSubmitResult::Accepted;
        if (sent < messages)
            feed();
    });
    QMetaObject::invokeMethod(client, [&] { cpuStart = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < qMin(messages, 2 * window); ++i)
        feed();
    smppsim::waitUntil([&] { return done == messages; }, 600000);
    r.seconds = clock.nsecsElapsed() / 1e9;
    QMetaObject::invokeMethod(client, [&] { cpuEnd = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    r.perSecond = messages / r.seconds;
    r.cpuUsPerMessage = (cpuEnd - cpuStart) * 1000.0 / messages;

    bool closed = false;
    QObject::connect(client, &SmppClient::closed, &ctx, [&] { closed = true; });
    QMetaObject::invokeMethod(client, [client] { client->close(); });
    smppsim::waitUntil([&] { return closed; }, 5000);
    worker.quit();
    worker.wait();
    return r;
}

void print(const char* name, int messages, int window, const Run& r)
{
    std::printf("%-34s %6d msgs  window %2d  %8.2f s  %8.0f msg/s  engine CPU %6.1f us/msg  accepted %d  VmHWM %ld KB  VmRSS %ld KB\n",
                name, messages, window, r.seconds, r.perSecond, r.cpuUsPerMessage, r.accepted, statusKb("VmHWM:"),
                statusKb("VmRSS:"));
    std::fflush(stdout);
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A group of `members` sent by the send engine through an SMPP control.
void groupSend(smppsim::SmppSim& sim, int members, int window)
{
    using namespace varkul;
    using namespace varkul::sending;
    QTemporaryDir dir;
    QStringList log;
    QString error;
    if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir.path(), &log, &error)) {
        std::fprintf(stderr, "databases: %s\n", qPrintable(error));
        return;
    }
    Store store(dir.path());
    store.open();
    store.ensureUnsentTable();
    bench::fillBenchGroup(store, members);
    TKylixSMS control;
    control.setConnectionParameter(sim.parameter(QStringLiteral("?window=%1").arg(window)));
    control.setSmppPassword(QStringLiteral("bench"));
    if (control.Connect() <= 0) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(control.LastError()));
        return;
    }
    SendHooks h;
    h.connected = [] { return true; };
    h.stamp = [] { return Stamp{"1405", "09", "25", "10:30"}; };
    h.message = [](const QString& t) { std::fprintf(stderr, "message: %s\n", qPrintable(t)); };
    SenderPool pool;
    pool.add(buildSender(control, SenderPacing{}));
    SendEngine engine(store, pool, h, store.folder());
    SendRequest r;
    r.mode = SendMode::Group;
    r.groupName = QStringLiteral("bench");
    r.text = QStringLiteral("سلام ** عزیز، سفارش شما ارسال شد.");
    r.control.sendInterval = QStringLiteral("0");
    r.control.sendRetryTimes = QStringLiteral("0");
    r.control.sendTimeout = QStringLiteral("30");
    const long before = statusKb("VmHWM:");
    const double cpu0 = processCpuMs();
    QElapsedTimer t;
    t.start();
    const SendResult result = engine.run(r);
    const double seconds = t.nsecsElapsed() / 1e9;
    const double cpuUs = (processCpuMs() - cpu0) * 1000.0 / std::max<qint64>(1, engine.sentCount());
    std::printf("group send, window %2d: %6lld of %d sent%s  %8.2f s  %8.0f msg/s  process CPU (the test centre included) %6.1f us/msg"
                "  VmHWM %ld KB before, %ld KB after\n",
                window, static_cast<long long>(engine.sentCount()), members,
                result == SendResult::Completed ? "" : " (not completed)", seconds, engine.sentCount() / seconds, cpuUs,
                before, statusKb("VmHWM:"));
    std::fflush(stdout);
    control.Disconnect();
}

double childrenCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The load of the machine, for the figures' context.
QString loadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// The client against a centre that throttles; messages a second.
void throttling()
{
    struct Case {
        const char* name;
        std::function<void(smppsim::SmppSim&)> setUp;
        double canTake;  // what the centre takes a second
        int ownWindow;   // > 0: also a client of this window there, never throttled
    } cases[] = {
        {"capped at 200 a second", [](smppsim::SmppSim& s) { s.setRateCap(200); }, 200, 0},
        {"capped at 1,000 a second", [](smppsim::SmppSim& s) { s.setRateCap(1000); }, 1000, 0},
        {"throttles every 10th submit", [](smppsim::SmppSim& s) { s.throttleEvery(10); }, 20 / 0.010, 0},
        {"its window 5 against ours 20", [](smppsim::SmppSim& s) { s.setWindowLimit(5); }, 5 / 0.010, 5},
    };
    std::printf("Throttling centres, 10 ms latency, window 20 (load %s)\n", qPrintable(loadNow()));
    for (const Case& c : cases) {
        smppsim::SmppSim sim;
        sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
        sim.setLatencyMs(10);
        sim.setRecording(false);
        c.setUp(sim);
        const int messages = c.canTake < 500 ? 2000 : 5000;
        const Run r = run(sim, messages, 20);
        std::printf("  %-30s %6d msgs  %8.0f msg/s  (%3.0f %% of the %5.0f it takes)  accepted %d, submits %d\n", c.name,
                    messages, r.perSecond, 100.0 * r.perSecond / c.canTake, c.canTake, r.accepted, sim.submitCount());
        std::fflush(stdout);
        if (c.ownWindow > 0) {
            // What this centre's window and round trip let through: a client with that window, never throttled.
            smppsim::SmppSim same;
            same.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
            same.setLatencyMs(10);
            same.setRecording(false);
            c.setUp(same);
            const Run ref = run(same, messages, c.ownWindow);
            std::printf("  %-30s %6d msgs  %8.0f msg/s  (ours above: %3.0f %% of it)\n", "  a client of window 5 there", messages,
                        ref.perSecond, 100.0 * r.perSecond / ref.perSecond);
            std::fflush(stdout);
        }
    }
}

// A program folder with a group of `members`, ready for varkul-cli.
bool makeFolder(const QString& dir, int members)
{
    using namespace varkul;
    QStringList log;
    QString error;
    if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir, &log, &error)) {
        std::fprintf(stderr, "databases: %s\n", qPrintable(error));
        return false;
    }
    Store store(dir);
    store.open();
    store.ensureUnsentTable();
    bench::fillBenchGroup(store, members);
    return true;
}

QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARKUL_SMPP_PASSWORD"), QStringLiteral("bench"));
    return env;
}

// varkul-cli receive taking queued receipts for the recipients of a send.
void receive(int receipts)
{
    using namespace varkul;
    QTemporaryDir dir;
    if (!makeFolder(dir.path(), 0))
        return;
    {
        // The send the receipts are for: one recipient per id.
        Store store(dir.path());
        store.open();
        RecipientTable& table = store.recipients();
        const qint64 send = *table.startSend(QStringLiteral("1"), QStringLiteral("2026-12-17 10:00:00"));
        for (int i = 0; i < receipts; ++i) {
            RecipientResult r;
            r.number = QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'));
            r.state = recipients::kSent;
            r.references = {QStringLiteral("R%1").arg(i)};
            r.parts = 1;
            r.time = QStringLiteral("2026-12-17 10:00:00");
            table.add(send, r);
        }
        table.flush();
    }
    smppsim::SmppSim sim;
    sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
    sim.setDeliverWindow(100);
    sim.sendReceipts(QStringLiteral("R"), receipts, QStringLiteral("989120000000"));
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    const double cpu0 = childrenCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(VARKUL_CLI), {"receive", "--folder", dir.path(), "--port", sim.parameter("?window=10")});
    p.waitForStarted();
    smppsim::waitUntil([&] { return sim.answeredReceipts().size() >= receipts || p.state() != QProcess::Running; }, 600000);
    const double seconds = t.nsecsElapsed() / 1e9;
    QElapsedTimer stop;
    stop.start();
    p.terminate();
    p.waitForFinished(60000);
    const double stopSeconds = stop.nsecsElapsed() / 1e9;
    const double cpuUs = (childrenCpuMs() - cpu0) * 1000.0 / std::max(1, receipts);
    qint64 delivered = 0, lines = 0;
    {
        Store store(dir.path());
        store.open();
        QSqlQuery q(store.ADOConnection2());
        if (q.exec(QStringLiteral("select count(*) from recipients where state = 'delivered'")) && q.next())
            delivered = q.value(0).toLongLong();
        QFile f(dir.filePath(QStringLiteral("deliver.txt")));
        if (f.open(QIODevice::ReadOnly))
            lines = f.readAll().count('\n');
    }
    std::printf("varkul-cli receive, %d receipts queued (centre window 100, load %s): %8.2f s  %8.0f receipts/s"
                "  (target >= 2,000)  process CPU %6.1f us/receipt  answered %lld, deliver.txt %lld lines, "
                "recipients delivered %lld; SIGTERM ended it in %.2f s\n",
                receipts, qPrintable(loadNow()), seconds, sim.answeredReceipts().size() / seconds, cpuUs,
                static_cast<long long>(sim.answeredReceipts().size()), static_cast<long long>(lines),
                static_cast<long long>(delivered), stopSeconds);
    std::fflush(stdout);
}

// varkul-cli send of a group of `members` at window 50, the centre answering
// after 10 ms; with `plain`, the plain client (a process of its own) sending
// as many instead. Messages a second over the process's life, and as the centre
// sees the send.
struct Rates {
    double whole = 0, atCentre = 0;
};

Rates cliSend(int members, bool busyBeside, bool plain = false)
{
    QTemporaryDir dir;
    if (!plain && !makeFolder(dir.path(), members))
        return {};
    smppsim::SmppSim sim;
    sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
    sim.setLatencyMs(10);
    sim.setRecording(false);
    QProcess busy;
    if (busyBeside) {
        busy.start(QStringLiteral("sh"), {"-c", "while :; do :; done"});
        busy.waitForStarted();
    }
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    const double cpu0 = childrenCpuMs();
    QElapsedTimer t;
    t.start();
    if (plain)
        p.start(QCoreApplication::applicationFilePath(),
                {"--plain-client", QString::number(sim.port()), QString::number(members), "50"});
    else
        p.start(QStringLiteral(VARKUL_CLI), {"send", "--folder", dir.path(), "--port", sim.parameter("?window=50"),
                                             "--retries", "0", "--timeout", "30", "--group", "bench", "Varkul benchmark **"});
    p.waitForStarted();
    p.closeReadChannel(QProcess::StandardOutput);
    smppsim::waitUntil([&] { return p.state() != QProcess::Running; }, 1200000);
    const double seconds = t.nsecsElapsed() / 1e9;
    const double cpuMs = childrenCpuMs() - cpu0;
    if (busyBeside) {
        busy.kill();
        busy.waitForFinished();
    }
    const int taken = sim.submitCount();
    const double sending = sim.sendingSeconds();
    const Rates rates{taken / seconds, sending > 0 ? taken / sending : 0};
    std::printf("%-28s %d messages, window 50, 10 ms%-35s exit %d  %6.2f s  %6.0f msg/s  (%3.0f %% of 5,000);"
                "  at the centre %6.2f s  %6.0f msg/s  (%3.0f %%)  process CPU %6.1f us/msg  (load %s)\n",
                plain ? "the plain client," : "varkul-cli send, a group of", members,
                busyBeside ? ", a CPU-bound process beside it:" : ":", p.exitCode(), seconds, rates.whole,
                rates.whole / 50.0, sending, rates.atCentre, rates.atCentre / 50.0, cpuMs * 1000.0 / std::max(1, taken),
                qPrintable(loadNow()));
    std::fflush(stdout);
    return rates;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--plain-client") == 0)
        return bench::PlainSmppClient::run(std::atoi(argv[2]), "varkul", "bench", std::atoi(argv[3]), std::atoi(argv[4]))
                       == std::atoi(argv[3])
                   ? 0
                   : 1;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--centre")) {
        // The test centre alone, answering after 10 ms until killed, for a client
        // run by hand; with a folder, a program folder with the group "bench" of 10,000 made there first.
        if (args.size() > 2 && !makeFolder(args.value(2), 10000))
            return 1;
        smppsim::SmppSim sim;
        sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
        sim.setLatencyMs(10);
        sim.setRecording(false);
        std::printf("%s\n", qPrintable(sim.parameter()));
        std::fflush(stdout);
        return app.exec();
    }
    const bool quick = args.contains(QStringLiteral("--quick"));  // skips the window-1 run (~100 s)
    const bool all = !args.contains(QStringLiteral("--throttling")) && !args.contains(QStringLiteral("--receive"))
                     && !args.contains(QStringLiteral("--cli"));
    if (all || args.contains(QStringLiteral("--throttling")))
        throttling();
    if (all || args.contains(QStringLiteral("--receive")))
        receive(10000);
    if (all || args.contains(QStringLiteral("--cli"))) {
        smppsim::SmppSim sim;
        sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
        sim.setLatencyMs(10);
        sim.setRecording(false);
        print("our SMPP engine alone, 10,000", 10000, 50, run(sim, 10000, 50));
        // Each case twice, the plain client and varkul-cli in turn; the better of each.
        for (const bool busy : {false, true}) {
            Rates plain, cli;
            for (int round = 0; round < 2; ++round) {
                const Rates p = cliSend(10000, busy, true), c = cliSend(10000, busy);
                plain = {std::max(plain.whole, p.whole), std::max(plain.atCentre, p.atCentre)};
                cli = {std::max(cli.whole, c.whole), std::max(cli.atCentre, c.atCentre)};
            }
            std::printf("  %s (target %s of 5,000):\n"
                        "    at the centre:           varkul-cli send %.0f msg/s = %.0f %% of 5,000, %.0f %% of the plain client's %.0f\n"
                        "    over the process's life: varkul-cli send %.0f msg/s = %.0f %% of 5,000, %.0f %% of the plain client's %.0f\n",
                        busy ? "with a CPU-bound process beside" : "alone", busy ? ">= 80 %" : ">= 90 %", cli.atCentre,
                        cli.atCentre / 50.0, 100.0 * cli.atCentre / std::max(1.0, plain.atCentre), plain.atCentre, cli.whole,
                        cli.whole / 50.0, 100.0 * cli.whole / std::max(1.0, plain.whole), plain.whole);
            std::fflush(stdout);
        }
    }
    if (!all)
        return 0;
    smppsim::SmppSim sim;
    sim.setAccount(QStringLiteral("varkul"), QStringLiteral("bench"));
    sim.setLatencyMs(10);
    sim.setRecording(false);
    std::printf("SMPP engine to the test centre answering after 10 ms (target >= 4,000 msg/s with window 50)\n");
    print("window 50, 10,000 messages", 10000, 50, run(sim, 10000, 50));
    print("window 50, 50,000 messages", 50000, 50, run(sim, 50000, 50));
    if (!quick)
        print("window 1, 10,000 messages", 10000, 1, run(sim, 10000, 1));
    std::printf("The whole send path: the send engine, the modem control and the SMPP engine, real SQLite files\n");
    groupSend(sim, 10000, 50);
    groupSend(sim, 20000, 50);
    if (!quick)
        groupSend(sim, 10000, 1);
    return 0;
}
