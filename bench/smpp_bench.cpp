// The SMPP engine against the test SMS centre answering after 10 ms:
// 10,000 messages with a window of 50 (throughput, the engine's own CPU per
// message, peak memory), 50,000 to show memory flat, and 10,000 with a window
// of 1. The client runs on a worker thread as in the program; the feeder keeps
// twice the window waiting, as a sender pool would.
#include "SmppSim.h"
#include "smpp/SmppClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
    return 0;
}
