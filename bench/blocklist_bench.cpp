// varkul-blocklist-bench: what the block list adds to a send.
//
//   varkul-blocklist-bench [--members 100000] [--list 100000] [--send N]
//
// A program folder with a group of --members (100,000) members and a block list
// of --list (100,000) other numbers, stored in the three forms (+98…, 0098…,
// 09…). The engine's share of the list in a send is reading its keys once when
// the send starts and, for every member, the number's key looked up in them;
// both are timed here through the functions the engine calls (BlockList::keys,
// blocklist::key, a hash lookup), the members read from their table as a send
// reads them, best of three runs. It prints the load time, the lookup time per
// member, and their sum per member against the target of 0.01 ms.
//
// --send N: also sends to the first N members through the engine and an instant
// test modem, once with an empty list and once with the list (alternating,
// twice each, the better of each counting), and prints the time per member of
// each and their difference. Every member costs the modem's own time, so the
// difference there is within the run-to-run noise; the direct figure above is
// the one that measures the list.
#include "BenchGroup.h"
#include "BlockList.h"
#include "MemberCursor.h"
#include "ModemSim.h"
#include "Schema.h"
#include "SendEngine.h"
#include "SenderBuilder.h"
#include "SenderPool.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace varkul;
using namespace varkul::sending;

namespace {

constexpr double kTargetMs = 0.01;

struct Folder {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    bool ok = false;

    Folder(int members, int listSize)
    {
        QStringList log;
        QString error;
        if (!schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir.path(), &log, &error)) {
            std::fprintf(stderr, "databases: %s\n", qPrintable(error));
            return;
        }
        store = std::make_unique<Store>(dir.path());
        if (!store->open()) {
            std::fprintf(stderr, "open: %s\n", qPrintable(store->lastError()));
            return;
        }
        store->ensureUnsentTable();
        bench::fillBenchGroup(*store, members);  // 0912 and seven digits
        QStringList numbers;
        numbers.reserve(listSize);
        for (int i = 0; i < listSize; ++i) {
            const QString national = QStringLiteral("935%1").arg(i, 7, 10, QLatin1Char('0'));
            numbers << (i % 3 == 0 ? QStringLiteral("+98") : i % 3 == 1 ? QStringLiteral("0098") : QStringLiteral("0"))
                           + national;
        }
        BlockList list(*store);
        const auto c = list.addAll(numbers, blocklist::kByImport, QStringLiteral("1405/09/25 10:30"));
        if (!c || c->added != listSize) {
            std::fprintf(stderr, "list: %s\n", qPrintable(list.lastError()));
            return;
        }
        ok = true;
    }
};

// The engine's work for the list on one send: the keys once, a lookup per member.
int direct(int members, int listSize)
{
    Folder f(members, listSize);
    if (!f.ok)
        return 1;
    double best = 1e300, bestLoad = 0, bestLookups = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        const auto keys = BlockList(*f.store).keys();
        const double load = t.nsecsElapsed() / 1e6;
        if (!keys || keys->size() != listSize)
            return 1;
        // The members as a send walks them; only the lookups are timed.
        const auto group = f.store->ADOQuery1()->findByName(QStringLiteral("bench"));
        MemberCursor cursor(f.store->ADOConnection1());
        if (!group || !cursor.open(group->gcode))
            return 1;
        CursorRow row;
        qint64 lookupNs = 0, hits = 0, n = 0;
        QElapsedTimer l;
        while (cursor.next(row)) {
            l.start();
            hits += keys->contains(blocklist::key(row.num)) ? 1 : 0;
            lookupNs += l.nsecsElapsed();
            ++n;
        }
        if (n != members || hits != 0)
            return 1;
        const double total = load + lookupNs / 1e6;
        if (total < best) {
            best = total;
            bestLoad = load;
            bestLookups = lookupNs / 1e6;
        }
    }
    const double perMember = best / members;
    std::printf("block list of %d numbers, send to %d members: reading the list %.1f ms (%.4f ms per member), "
                "looking the members up %.1f ms (%.5f ms per member); the list costs %.5f ms per member "
                "(target at most %.2f ms: %s)\n",
                listSize, members, bestLoad, bestLoad / members, bestLookups, bestLookups / members, perMember,
                kTargetMs, perMember <= kTargetMs ? "met" : "NOT met");
    std::fflush(stdout);
    return 0;
}

// One send to the first `limit` members through an instant test modem; ms per member, or -1.
double sendOnce(Folder& f, int limit)
{
    modemsim::ModemSim sim;
    TKylixSMS control;
    control.setEngineName(QStringLiteral("native"));
    control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    control.setRejectIncomingCall(0);
    if (control.Connect() <= 0)
        return -1;
    int done = 0;
    SendEngine* running = nullptr;
    QElapsedTimer t;
    double ms = -1;
    SendHooks h;
    h.connected = [] { return true; };
    h.stamp = [] { return Stamp{"1405", "09", "25", "10:30"}; };
    h.recipientDone = [&](const QString&, bool) {
        if (++done % 2000 == 0) {
            sim.clearSent();
            sim.clearCommands();
        }
        if (done == limit) {
            ms = t.nsecsElapsed() / 1e6 / limit;
            running->cancel();
        }
    };
    SenderPool pool;
    pool.add(buildSender(control, SenderPacing{}));
    SendEngine engine(*f.store, pool, h, f.store->folder());
    engine.setRecordRecipients(false);
    running = &engine;
    SendRequest r;
    r.mode = SendMode::Group;
    r.groupName = QStringLiteral("bench");
    r.text = QStringLiteral("سلام ** عزیز");
    r.control.sendInterval = QStringLiteral("0");
    r.control.sendRetryTimes = QStringLiteral("0");
    r.control.sendTimeout = QStringLiteral("30");
    t.start();
    engine.run(r);
    control.Disconnect();
    return engine.sentCount() >= limit ? ms : -1;
}

int endToEnd(int members, int listSize, int limit)
{
    Folder empty(members, 0), listed(members, listSize);
    if (!empty.ok || !listed.ok)
        return 1;
    double best[2] = {1e300, 1e300};
    for (int i = 0; i < 4; ++i) {
        const bool withList = i == 1 || i == 2;
        const double ms = sendOnce(withList ? listed : empty, limit);
        if (ms < 0)
            return 1;
        best[withList] = std::min(best[withList], ms);
        std::printf("  send to %d members, %s the list: %.4f ms per member\n", limit, withList ? "with" : "without",
                    ms);
        std::fflush(stdout);
    }
    std::printf("send through an instant test modem: %.4f ms per member with the list, %.4f ms without "
                "(%+.4f ms)\n",
                best[1], best[0], best[1] - best[0]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    auto option = [&args](const QString& name, int fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int members = option(QStringLiteral("--members"), 100000);
    const int listSize = option(QStringLiteral("--list"), 100000);
    if (direct(members, listSize) != 0)
        return 1;
    if (args.contains(QStringLiteral("--send")))
        return endToEnd(members, listSize, std::min(members, option(QStringLiteral("--send"), 10000)));
    return 0;
}
