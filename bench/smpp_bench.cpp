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
#include "SmppSim.h"
#include "smpp/SmppClient.h"

#include "BenchGroup.h"
#include "Schema.h"
#include "SendEngine.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>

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
    SendEngine engine(store, control, h, store.folder());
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));  // skips the window-1 run (~100 s)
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
