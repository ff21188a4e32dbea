// varkul-control-bench: sending through the modem control to the test modem.
//
//   varkul-control-bench [--engines gammu,native] [--messages N] [--latency MS,MS]
//
// For each engine and each modem latency (default 0 and 50 ms on every answer):
// connects (timed), sends N (200) one-part messages through TKylixSMS::SendSMS
// as the send engine does, and prints the connect time, the time per message,
// the AT commands per message and the modem's own share of the time (the
// latency it adds to each answer), so that the rest is the control's own time.
#include "EngineFactory.h"
#include "ModemSim.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QStringList>

#include <cstdio>

namespace {

struct Result {
    bool ok = false;
    QString error;
    double connectSec = 0, perMessageMs = 0, commandsPerMessage = 0, modemMsPerMessage = 0;
    QString dialogue;  // the commands of one send
};

Result run(const QString& engine, int latencyMs, int messages)
{
    Result r;
    modemsim::ModemSim sim;
    sim.setLatencyMs(latencyMs);
    TKylixSMS control;
    control.setEngineName(engine);
    control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    control.setSendTimeout(30);
    QElapsedTimer t;
    t.start();
    if (control.Connect() <= 0) {
        r.error = control.LastError();
        return r;
    }
    r.connectSec = t.nsecsElapsed() / 1e9;

    // One message first, to see its dialogue (and to leave any first-use set-up out of the timing).
    sim.clearCommands();
    if (control.SendSMS(QStringLiteral("+989120000000"), QStringLiteral("warm-up")) <= 0) {
        r.error = QStringLiteral("warm-up send failed: ") + control.LastError();
        return r;
    }
    QStringList first;
    for (const auto& c : sim.commands())
        first << QString::fromStdString(c).left(12);
    r.dialogue = first.join(QStringLiteral(" | "));

    sim.clearCommands();
    const QString text = QStringLiteral("Dear customer, your order 4711 has been shipped and will arrive tomorrow.");
    t.restart();
    for (int i = 0; i < messages; ++i) {
        if (control.SendSMS(QStringLiteral("+98912%1").arg(1000000 + i), text) <= 0) {
            r.error = QStringLiteral("send %1 failed: %2").arg(i + 1).arg(control.LastError());
            return r;
        }
    }
    const double total = t.nsecsElapsed() / 1e6;
    const auto commands = sim.commands();
    r.perMessageMs = total / messages;
    r.commandsPerMessage = double(commands.size()) / messages;
    // The simulator delays its answer to every command line and to every message body.
    int bodies = int(sim.sent().size()) - 1;
    r.modemMsPerMessage = double(latencyMs) * (double(commands.size()) + bodies) / messages;
    r.ok = true;
    control.Disconnect();
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList engines = varkul::engine::availableEngines();
    int messages = 200;
    QList<int> latencies{0, 50};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--engines"))
            engines = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--messages"))
            messages = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--latency")) {
            latencies.clear();
            for (const QString& l : args[i + 1].split(QLatin1Char(',')))
                latencies << l.toInt();
        }
    }
    std::printf("%d one-part GSM messages per run through TKylixSMS::SendSMS to the test modem\n\n", messages);
    std::printf("%-8s %8s %10s %12s %10s %12s %12s\n", "engine", "latency", "connect", "per message", "commands",
                "modem share", "control own");
    for (const QString& engine : engines) {
        for (int latency : latencies) {
            const Result r = run(engine, latency, messages);
            if (!r.ok) {
                std::printf("%-8s %6d ms  failed: %s\n", qPrintable(engine), latency, qPrintable(r.error));
                continue;
            }
            std::printf("%-8s %6d ms %8.2f s %9.1f ms %10.1f %9.1f ms %9.1f ms\n", qPrintable(engine), latency,
                        r.connectSec, r.perMessageMs, r.commandsPerMessage, r.modemMsPerMessage,
                        r.perMessageMs - r.modemMsPerMessage);
            std::printf("         one send: %s\n", qPrintable(r.dialogue));
            std::fflush(stdout);
        }
    }
    return 0;
}
