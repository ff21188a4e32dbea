// A program folder with both databases made from the schema, a store opened on
// it, and the modem control (native engine) connected to the simulated modem.
#pragma once

#include "ModemSim.h"
#include "Schema.h"
#include "SendEngine.h"
#include "SenderBuilder.h"
#include "SenderPool.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace sendtest {

using varkul::sending::SendMode;
using varkul::sending::SendRequest;
using varkul::sending::SendResult;

// The send engine on one modem: a pool of one, as the window builds it.
struct OnePool {
    varkul::sending::SenderPool onePool;
    explicit OnePool(TKylixSMS& control) { onePool.add(varkul::sending::buildSender(control, {})); }
};
class OneModemEngine : private OnePool, public varkul::sending::SendEngine {
public:
    OneModemEngine(varkul::Store& store, TKylixSMS& control, varkul::sending::SendHooks hooks, const QString& folder)
        : OnePool(control), SendEngine(store, onePool, std::move(hooks), folder)
    {
    }
};

struct Person {
    QString name, family, num, tart;
};

class ProgramFolder {
public:
    ProgramFolder()
    {
        QStringList log;
        QString error;
        EXPECT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), dir.path(), &log, &error))
            << error.toStdString();
        store = std::make_unique<varkul::Store>(dir.path());
        EXPECT_TRUE(store->open()) << store->lastError().toStdString();
        store->ensureUnsentTable();
        store->ADOQuery1()->refresh();
    }
    QString folder() const { return store->folder(); }
    QString file(const QString& name) const { return folder() + name; }

    // A group with these members; returns its member table name.
    QString addGroup(const QString& name, const QList<Person>& members)
    {
        varkul::Group g;
        EXPECT_EQ(store->createGroup(name, &g), varkul::Store::CreateGroupResult::Created);
        QSqlDatabase db = store->ADOConnection1();
        db.transaction();
        int id = 1;
        for (const Person& p : members)
            EXPECT_TRUE(store->appendMember(g.gcode, varkul::Member{id++, p.name, p.family, p.num, p.tart, {}}));
        db.commit();
        store->ADOQuery1()->refresh();
        return g.gcode;
    }

    QStringList column(const QString& sql, QSqlDatabase db) const
    {
        QStringList out;
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // `send` rows as "num|time|date|pos|matn", `nosend` rows as "name|family|num".
    QStringList logRows() const { return column("select num, time, date, pos, matn from send", store->ADOConnection2()); }
    QStringList unsentRows() const
    {
        return column("select name, family, num, id, tart, targ from nosend", store->ADOConnection1());
    }
    // The numbers of the `nosend` rows, in list order.
    QStringList unsentNumbers() const
    {
        QStringList nums;
        for (const QString& row : unsentRows())
            nums << row.section(QLatin1Char('|'), 2, 2);
        return nums;
    }
    QString text(const QString& name) const
    {
        QString t = QStringLiteral("<missing>");
        varkul::TextFile::read(file(name), t);
        return t;
    }

    QTemporaryDir dir;
    std::unique_ptr<varkul::Store> store;
};

inline QList<Person> people(int n, const QString& prefix = QStringLiteral("0912"))
{
    QList<Person> out;
    for (int i = 1; i <= n; ++i)
        out << Person{QStringLiteral("n%1").arg(i), QStringLiteral("f%1").arg(i),
                      prefix + QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0')), {}};
    return out;
}

// A request that sends as fast as the simulator answers; the modem tries each
// message once per send (retries 0), so a failed recipient gets exactly the
// engine's two sends.
inline SendRequest request(SendMode mode, const QString& text)
{
    SendRequest r;
    r.mode = mode;
    r.text = text;
    r.control.sendInterval = QStringLiteral("0");
    r.control.sendRetryTimes = QStringLiteral("0");
    r.control.sendTimeout = QStringLiteral("5");
    return r;
}

// A test program's main: the test modem on a pseudo-terminal ("com1") and a
// control connected to it, given to the tests through the three pointers.
inline int runOnSimulatedModem(int argc, char** argv, QTemporaryDir*& portsOut, modemsim::ModemSim*& simOut,
                               TKylixSMS*& controlOut)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    portsOut = &ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    auto sim = std::make_unique<modemsim::ModemSim>();
    sim->linkAs(ports.path().toStdString(), "com1");
    simOut = sim.get();
    auto control = std::make_unique<TKylixSMS>();
    control->setEngineName("native");
    control->setConnectionParameter("COM1, 115200");
    control->setRejectIncomingCall(0);
    if (control->Connect() <= 0) {
        std::fprintf(stderr, "cannot connect to the simulator: %s\n", qPrintable(control->LastError()));
        return 1;
    }
    controlOut = control.get();
    const int rc = RUN_ALL_TESTS();
    control->Disconnect();
    control.reset();
    sim.reset();
    return rc;
}

// Send hooks that take note of what a send says: its messages, each
// recipient ("+" sent, "-" not, "?" unknown), senders lost and resting, and
// what each sender has sent; no questions asked, the clock at 1405/09/25 10:30.
struct RecordedHooks {
    QStringList messages, done, lost, resting;
    std::map<QString, qint64> perSender;
    std::function<void(const QString&, qint64)> onSent;  // after each message a sender sent

    varkul::sending::SendHooks hooks()
    {
        varkul::sending::SendHooks h;
        h.connected = [] { return true; };
        h.stamp = [] { return varkul::sending::Stamp{"1405", "09", "25", "10:30"}; };
        h.message = [this](const QString& t) { messages << t; };
        h.question = [](const QString&) { return false; };
        h.recipientDone = [this](const QString& number, bool sent) { done << number + (sent ? "+" : "-"); };
        h.recipientUnknown = [this](const QString& number) { done << number + "?"; };
        h.senderSent = [this](int, const QString& label, qint64 sent) {
            perSender[label] = sent;
            if (onSent)
                onSent(label, sent);
        };
        h.senderLost = [this](const QString& label, const QString&) { lost << label; };
        h.senderResting = [this](const QString& label) { resting << label; };
        return h;
    }
};

}  // namespace sendtest
