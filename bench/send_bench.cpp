// varkul-send-bench: the send engine on a group send to the test modem.
//
//   varkul-send-bench [--sizes 1000,100000] [--limit 10000] [--slow-members 20] [--slow-ms 1000]
//   varkul-send-bench --modems 4,8 [--members 100] [--modem-ms 1000] [--sizes 1000,10000]
//   varkul-send-bench --recipients 100000 [--repeat 2]
//
// For each group size (default 1,000 and 100,000 members), in a process of its
// own: fills a group in a fresh program folder, sends to it through the engine
// with an instant modem (native engine) -- to its first --limit members (the
// send is then cancelled; 0: to all of them; the default keeps the run to a
// minute or two, since every member costs the modem's own time) -- and prints
//   - the time per member, the control's own time per member (the time spent
//     inside SendSMS) and the engine's overhead per member (the difference:
//     member walk, personalisation, properties, journal writes);
//   - the peak memory (VmHWM) before and during the send, so memory growth with
//     group size shows.
// Then a group of --slow-members (20) with --slow-ms (1,000 ms) on every
// AT+CMGS, and the time per member there.
//
// --modems N,M,...: the sender pool. --members (100) members sent through one
// test modem and through N, M, ... test modems at once (each its own simulator
// on its own pseudo-terminal, --modem-ms (1,000 ms) per AT+CMGS), with the time
// of each and the speed-up over one modem; then, with instant modems, the
// pool's own time per recipient (the time per member with N modems less the
// modems' own share) and the peak memory of a send to each of --sizes members
// through N modems.
//
// --recipients N: the recipients table's cost per recipient. A group of N
// members (100,000) is sent whole with an instant modem, with the recipients
// table recorded as every send records it, and without (the engine's switch
// for this benchmark; the window and varkul-cli always record). The runs
// alternate (with, without, without, with; --repeat (2) of each), each in a
// process of its own with a fresh program folder and the same group, so every
// run starts from the same database; the better time per member of each side
// counts, timed until the send returned (the last second's rows written). It
// prints every run, both times, and their difference per recipient against
// the 0.05 ms target. About 20 s a run.
#include "BenchGroup.h"
#include "SenderPool.h"
#include "GroupListModel.h"
#include "ModemSim.h"
#include "Schema.h"
#include "SendEngine.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace varkul;
using namespace varkul::sending;

namespace {

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Processor seconds of the calling thread.
double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Rig {
    QTemporaryDir dir;
    modemsim::ModemSim sim;
    TKylixSMS control;
    std::unique_ptr<Store> store;
    // Further modems of the pool (the first is sim and control).
    std::vector<std::unique_ptr<modemsim::ModemSim>> sims;
    std::vector<std::unique_ptr<TKylixSMS>> controls;
    SenderPool pool;
    bool ok = false;

    explicit Rig(int latencyMs, int modems = 1)
    {
        sim.setTrace(false);
        if (latencyMs > 0)
            sim.delayCommand("AT+CMGS", latencyMs);
        pool.add(std::make_shared<ControlSender>(&control, false, SenderProfile{QStringLiteral("1")}));
        for (int i = 1; i < modems; ++i) {
            sims.push_back(std::make_unique<modemsim::ModemSim>());
            if (latencyMs > 0)
                sims.back()->delayCommand("AT+CMGS", latencyMs);
            controls.push_back(std::make_unique<TKylixSMS>());
            TKylixSMS& c = *controls.back();
            c.setEngineName(QStringLiteral("native"));
            c.setConnectionParameter(QString::fromStdString(sims.back()->devicePath()) + QStringLiteral(", 115200"));
            c.setRejectIncomingCall(0);
            if (c.Connect() <= 0) {
                std::fprintf(stderr, "connect: %s\n", qPrintable(c.LastError()));
                return;
            }
            pool.add(std::make_shared<ControlSender>(&c, false, SenderProfile{QString::number(i + 1)}));
        }
        QStringList log;
        QString error;
        if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir.path(), &log, &error)) {
            std::fprintf(stderr, "databases: %s\n", qPrintable(error));
            return;
        }
        store = std::make_unique<Store>(dir.path());
        store->open();
        store->ensureUnsentTable();
        control.setEngineName(QStringLiteral("native"));
        control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
        control.setRejectIncomingCall(0);
        if (control.Connect() <= 0) {
            std::fprintf(stderr, "connect: %s\n", qPrintable(control.LastError()));
            return;
        }
        ok = true;
    }

    void fill(int members) { bench::fillBenchGroup(*store, members); }

    // Sends to the group (cancelled after `limit` members when limit > 0); returns seconds, or -1.
    // whole: the seconds until run() returned (the last writes included);
    // cpu: the processor seconds of this thread meanwhile (the engine and the
    // tables, not the simulator's thread nor other processes).
    double send(int members, int limit, qint64* sent, double* inControl = nullptr, bool recordRecipients = true,
                double* whole = nullptr, double* cpu = nullptr)
    {
        QElapsedTimer call;
        qint64 controlNs = 0;
        SendEngine* running = nullptr;
        int done = 0;
        const int expected = limit > 0 && limit < members ? limit : members;
        QElapsedTimer t;
        double seconds = -1;  // until the last member's outcome (recording the rest is not timed)
        SendHooks h;
        h.connected = [] { return true; };
        h.stamp = [] { return Stamp{"1405", "09", "25", "10:30"}; };
        h.message = [](const QString& t) {
            if (t != msg::kCancelled)  // the end of a send cut at --limit
                std::fprintf(stderr, "message: %s\n", qPrintable(t));
        };
        // The simulator keeps what it was sent: drop it now and then, so memory is the engine's.
        h.recipientDone = [&](const QString&, bool) {
            if (++done % 2000 == 0) {
                sim.clearSent();
                sim.clearCommands();
                for (auto& s : sims) {
                    s->clearSent();
                    s->clearCommands();
                }
            }
            if (done == expected) {
                seconds = t.nsecsElapsed() / 1e9;
                if (expected < members)
                    running->cancel();  // the stop test right after this member ends the send
            }
        };
        h.beforeSendSMS = [&] { call.start(); };
        h.afterSendSMS = [&] {
            if (done < expected)
                controlNs += call.nsecsElapsed();
        };
        SendEngine engine(*store, pool, h, store->folder());
        engine.setRecordRecipients(recordRecipients);
        running = &engine;
        SendRequest r;
        r.mode = SendMode::Group;
        r.groupName = QStringLiteral("bench");
        r.text = QStringLiteral("سلام ** عزیز، سفارش شما ارسال شد.");
        r.control.sendInterval = QStringLiteral("0");
        r.control.sendRetryTimes = QStringLiteral("0");
        r.control.sendTimeout = QStringLiteral("30");
        const double cpuBefore = threadCpu();
        t.start();
        const SendResult result = engine.run(r);
        if (whole)
            *whole = t.nsecsElapsed() / 1e9;
        if (cpu)
            *cpu = threadCpu() - cpuBefore;
        *sent = engine.sentCount();
        if (engine.sentCount() != expected
            || result != (expected < members ? SendResult::Cancelled : SendResult::Completed))
            return -1;
        if (inControl)
            *inControl = controlNs / 1e9;
        return seconds;
    }
};

int one(int members, int limit)
{
    Rig rig(0);
    if (!rig.ok)
        return 1;
    rig.fill(members);
    const long before = statusKb("VmHWM:");
    qint64 sent = 0;
    double inControl = 0;
    const double s = rig.send(members, limit, &sent, &inControl);
    const long peak = statusKb("VmHWM:");
    if (s < 0) {
        std::printf("group of %d: the send did not go as expected (%lld sent)\n", members, static_cast<long long>(sent));
        return 1;
    }
    const double perMember = s * 1000 / sent;
    const double control = inControl * 1000 / sent;
    std::printf("group of %7d (%lld sent): %.3f ms per member, in SendSMS %.3f ms, engine overhead %.3f ms"
                " per member; peak memory %ld KB before the send, %ld KB during it (+%ld KB)\n",
                members, static_cast<long long>(sent), perMember, control, perMember - control, before, peak,
                peak - before);
    std::fflush(stdout);
    return 0;
}

int slow(int members, int ms)
{
    Rig rig(ms);
    if (!rig.ok)
        return 1;
    rig.fill(members);
    qint64 sent = 0;
    const double s = rig.send(members, 0, &sent);
    if (s < 0)
        return 1;
    std::printf("group of %d with %d ms on AT+CMGS: %.4f s per member (%.3f s in all)\n", members, ms, s / members, s);
    return 0;
}

// members through 1 and through each count of modems, each modem taking ms per AT+CMGS.
int modems(const QList<int>& counts, int members, int ms)
{
    double oneModem = 0;
    QList<int> all{1};
    for (int n : counts)
        if (n != 1)
            all << n;
    for (int n : all) {
        Rig rig(ms, n);
        if (!rig.ok)
            return 1;
        rig.fill(members);
        qint64 sent = 0;
        const double s = rig.send(members, 0, &sent);
        if (s < 0) {
            std::printf("%d modems: the send did not go as expected (%lld sent)\n", n, static_cast<long long>(sent));
            return 1;
        }
        if (n == 1)
            oneModem = s;
        std::printf("%d members, %d modem%s with %d ms on AT+CMGS: %.3f s in all, %.4f s per member",
                    members, n, n == 1 ? "" : "s", ms, s, s / members);
        if (n != 1)
            std::printf(", %.2fx one modem (ideal %dx)", oneModem / s, n);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

// The pool's own time per recipient, with instant modems: the time per member
// through n modems less the modems' share (one modem's time per member in
// SendSMS divided by n, as they work side by side). Peak memory in a process
// per size.
int poolCost(int n, int members)
{
    Rig single(0, 1);
    Rig rig(0, n);
    if (!single.ok || !rig.ok)
        return 1;
    single.fill(members);
    rig.fill(members);
    qint64 sent = 0;
    double inControl = 0;
    const double one = single.send(members, 0, &sent, &inControl);
    const double many = rig.send(members, 0, &sent);
    if (one < 0 || many < 0)
        return 1;
    const double modemShare = inControl * 1000 / members / n;
    const double perMember = many * 1000 / members;
    std::printf("%d members through %d instant modems: %.3f ms per member; the modems' share %.3f ms; "
                "pool and engine overhead %.3f ms per recipient (one modem: %.3f ms per member, %.3f ms in SendSMS)\n",
                members, n, perMember, modemShare, perMember - modemShare, one * 1000 / members,
                inControl * 1000 / members);
    std::fflush(stdout);
    return 0;
}

int poolMemory(int n, int members)
{
    Rig rig(0, n);
    if (!rig.ok)
        return 1;
    rig.fill(members);
    const long before = statusKb("VmHWM:");
    qint64 sent = 0;
    const double s = rig.send(members, 0, &sent);
    const long peak = statusKb("VmHWM:");
    if (s < 0)
        return 1;
    std::printf("group of %7d through %d instant modems: %.3f ms per member; peak memory %ld KB before the send, "
                "%ld KB during it (+%ld KB)\n",
                members, n, s * 1000 / members, before, peak, peak - before);
    std::fflush(stdout);
    return 0;
}

// One send of the recipients-table comparison, in a process of its own: a
// fresh program folder, the same group, an instant modem, every member sent,
// the rows recorded or not. Prints, per member, "wall-ms cpu-ms sendsms-ms"
// and the rows the table got.
int tableRun(int members, bool record)
{
    Rig rig(0);
    if (!rig.ok)
        return 1;
    rig.fill(members);
    qint64 sent = 0;
    double inControl = 0, whole = 0, cpu = 0;
    if (rig.send(members, 0, &sent, &inControl, record, &whole, &cpu) < 0) {
        std::fprintf(stderr, "group of %d: the send did not go as expected (%lld sent)\n", members,
                     static_cast<long long>(sent));
        return 1;
    }
    QSqlQuery q(rig.store->ADOConnection2());
    if (!q.exec(QStringLiteral("select count(*) from recipients")) || !q.next())
        return 1;
    std::printf("%.6f %.6f %.6f %lld\n", whole * 1000 / members, cpu * 1000 / members, inControl * 1000 / members,
                q.value(0).toLongLong());
    return 0;
}

// The recipients table's cost on a send to `members` with an instant modem:
// runs with and without the table alternate (with, without, without, with,
// ... `repeat` of each), each in a fresh process and program folder; the
// better figure of each side counts.
int tableCost(const QString& program, int members, int repeat)
{
    constexpr double kTarget = 0.05;  // ms per recipient
    std::printf("the recipients table on a send to %d members with an instant modem: %d run%s with it and %d "
                "without, alternating, each in a fresh process and program folder with the same group; the "
                "better of each side counts. Timed until the send returned (its last writes included): the "
                "time per member, and the processor time of the sending thread per member (the engine and the "
                "tables; the simulated modem's thread and other processes left out)\n",
                members, repeat, repeat == 1 ? "" : "s", repeat);
    std::fflush(stdout);
    double wall[2] = {1e300, 1e300}, cpu[2] = {1e300, 1e300};  // [0] without, [1] with
    for (int i = 0; i < 2 * repeat; ++i) {
        const bool record = (i % 4 == 0) || (i % 4 == 3);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, {"--table-run", QString::number(members), record ? "on" : "off"});
        p.waitForFinished(-1);
        const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
        const qint64 rows = f.value(3).toLongLong();
        if (p.exitCode() != 0 || f.size() != 4 || rows != (record ? members : 0)) {
            std::printf("run %d: failed (%lld rows in the table)\n", i + 1, static_cast<long long>(rows));
            return 1;
        }
        const double ms = f.value(0).toDouble(), cpuMs = f.value(1).toDouble();
        wall[record] = std::min(wall[record], ms);
        cpu[record] = std::min(cpu[record], cpuMs);
        std::printf("  run %d, %-7s the table: %.4f ms per member (%.1f s in all; in SendSMS %.4f ms), "
                    "processor %.4f ms per member\n",
                    i + 1, record ? "with" : "without", ms, ms * members / 1000, f.value(2).toDouble(), cpuMs);
        std::fflush(stdout);
    }
    const double wallCost = wall[1] - wall[0], cpuCost = cpu[1] - cpu[0];
    std::printf("time per member: %.4f ms with the table, %.4f ms without: %+.4f ms per recipient\n", wall[1],
                wall[0], wallCost);
    std::printf("processor time per member: %.4f ms with the table, %.4f ms without: %+.4f ms per recipient\n",
                cpu[1], cpu[0], cpuCost);
    std::printf("the recipients table costs %.4f ms per recipient (the larger of the two; target at most %.2f ms: "
                "%s)\n",
                std::max(wallCost, cpuCost), kTarget, std::max(wallCost, cpuCost) <= kTarget ? "met" : "NOT met");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto option = [&args](const QString& name, const QString& fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    if (args.value(0) == QLatin1String("--one"))
        return one(args.value(1).toInt(), args.value(2).toInt());
    if (args.value(0) == QLatin1String("--slow"))
        return slow(args.value(1).toInt(), args.value(2).toInt());
    if (args.value(0) == QLatin1String("--table-run"))
        return tableRun(args.value(1).toInt(), args.value(2) == QLatin1String("on"));
    if (args.contains(QLatin1String("--recipients")))
        return tableCost(app.applicationFilePath(), option("--recipients", "100000").toInt(),
                         std::max(1, option("--repeat", "2").toInt()));
    if (args.value(0) == QLatin1String("--pool-memory"))
        return poolMemory(args.value(1).toInt(), args.value(2).toInt());
    if (args.contains(QLatin1String("--modems"))) {
        QList<int> counts;
        for (const QString& n : option("--modems", "4,8").split(','))
            counts << n.toInt();
        const int members = option("--members", "100").toInt();
        int rc = modems(counts, members, option("--modem-ms", "1000").toInt());
        const int widest = *std::max_element(counts.begin(), counts.end());
        rc |= poolCost(widest, 2000);
        for (const QString& size : option("--sizes", "1000,10000").split(',')) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(app.applicationFilePath(), {"--pool-memory", QString::number(widest), size});
            p.waitForFinished(-1);
            rc |= p.exitCode();
        }
        return rc;
    }

    int rc = 0;
    for (const QString& size : option("--sizes", "1000,100000").split(',')) {
        // A process per size, so that its peak memory is its own.
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), {"--one", size, option("--limit", "10000")});
        p.waitForFinished(-1);
        rc |= p.exitCode();
    }
    const int slowMembers = option("--slow-members", "20").toInt();
    if (slowMembers > 0)
        rc |= slow(slowMembers, option("--slow-ms", "1000").toInt());
    return rc;
}
