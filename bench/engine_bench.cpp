// varkul-engine-bench: both modem engines against the test modem, in one run.
//
//   varkul-engine-bench [--engines native,gammu] [--slow N] [--fast N] [--cmgs-ms MS]
//
// Scenarios, each through the modem control (TKylixSMS) as the application uses it:
//   1. the modem takes MS (1000) on every AT+CMGS: seconds per one-part GSM message;
//   2. the same modem: seconds per two-part Persian (UCS2) message;
//   3. an instant modem: milliseconds per one-part message, and the connect time.
// Prints the figures per engine and the ratio gammu / native, and beside them
// the modem's own time: a bare loop of AT+CMGS with ready-made PDUs, no control.
#include "AtChannel.h"
#include "ModemSim.h"
#include "Pdu.h"
#include "SerialPort.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <map>
#include <optional>

namespace {

// Each figure stays empty when its scenario was not reached or one of its sends failed, and show
// prints n/a for it; all four are seconds, scaled only when printed. error keeps the latest
// failure text, so a later failure overwrites an earlier one.
struct Figures {
    std::optional<double> oneGsm, twoUcs2, instant, connect;  // seconds
    QString error;
};

const QString kGsmText = QStringLiteral("Dear customer, your order 4711 has been shipped and will arrive tomorrow.");
// 100 Persian letters and spaces: two UCS2 parts of at most 67.
const QString kPersianText =
    QStringLiteral("مشترک گرامی، سفارش شما ارسال شد و فردا به دستتان می‌رسد. با سپاس از خرید شما از فروشگاه ما، روز خوش");

// Connects one control to the simulator's device at 115200 with a 30 s send timeout and returns
// true only when Connect returns a positive value. The elapsed time is written even on failure
// when seconds is given; error must not be null, since it is written on failure without a check.
bool connectTo(TKylixSMS& control, modemsim::ModemSim& sim, const QString& engine, double* seconds, QString* error) {
    control.setEngineName(engine);
    control.setConnectionParameter(QString::fromStdString(sim.devicePath()) + QStringLiteral(", 115200"));
    control.setSendTimeout(30);
    QElapsedTimer t;
    t.start();
    const int r = control.Connect();
    if (seconds) *seconds = t.nsecsElapsed() / 1e9;
    if (r <= 0) *error = control.LastError();
    return r > 0;
}

// Seconds per message over n sends; nullopt when one fails.
std::optional<double> perMessage(TKylixSMS& control, const QString& text, int n, QString* error) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        // Each send goes to its own number: i = 0 gives +989121000000, i = 7 gives +989121000007.
        if (control.SendSMS(QStringLiteral("+98912%1").arg(1000000 + i), text) <= 0) {
            *error = QStringLiteral("send %1 failed: %2").arg(i + 1).arg(control.LastError());
            return std::nullopt;
        }
    }
    // Total wall time over n, so with n = 5 and 5.2 s elapsed the result is 1.04 s; main keeps
    // every n at 1 or more.
    return t.nsecsElapsed() / 1e9 / n;
}

// Runs on two separate simulators: the first delays every AT+CMGS answer by cmgsMs for the two
// slow scenarios, the second answers at once for the connect time and the instant scenario. A
// failed connect returns with the later figures still empty.
Figures run(const QString& engine, int slow, int fast, int cmgsMs) {
    Figures f;
    {
        modemsim::ModemSim sim;
        sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, cmgsMs, -1, true));
        TKylixSMS control;
        if (!connectTo(control, sim, engine, nullptr, &f.error)) return f;
        // The warm-up result is ignored and untimed, so first-use set-up stays out of the figures.
        control.SendSMS(QStringLiteral("+989120000000"), kGsmText);  // warm-up
        f.oneGsm = perMessage(control, kGsmText, slow, &f.error);
        // Runs even when the GSM figure failed; f.error then holds whichever failure came last.
        f.twoUcs2 = perMessage(control, kPersianText, slow, &f.error);
        control.Disconnect();
    }
    {
        modemsim::ModemSim sim;
        // Connect time is the fastest of three fresh controls, so one slow start does not set the
        // figure.
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            TKylixSMS probe;
            double s = 0;
            if (!connectTo(probe, sim, engine, &s, &f.error)) return f;
            best = std::min(best, s);
            probe.Disconnect();
        }
        f.connect = best;
        TKylixSMS control;
        if (!connectTo(control, sim, engine, nullptr, &f.error)) return f;
        control.SendSMS(QStringLiteral("+989120000000"), kGsmText);
        f.instant = perMessage(control, kGsmText, fast, &f.error);
        control.Disconnect();
    }
    return f;
}

// The modem's own time: ready-made PDUs written in a bare AT+CMGS loop.
Figures bareLoop(int slow, int fast, int cmgsMs) {
    using namespace varkul::engine::native;
    Figures f;
    // Talks to the port without the control: echo off and PDU mode, then the parts are encoded
    // once before the clock starts, so only the AT+CMGS exchanges are timed. Every part is sent,
    // so a two-part text costs two exchanges per message. A failed open records its error; a
    // failed command returns nullopt with f.error untouched.
    auto perMessageBare = [&](modemsim::ModemSim& sim, const QString& text, int n) -> std::optional<double> {
        SerialPort port;
        if (!port.open(QString::fromStdString(sim.devicePath()), 115200, &f.error)) return std::nullopt;
        AtChannel at(port);
        if (!at.command("ATE0", 2000).ok() || !at.command("AT+CMGF=0", 2000).ok()) return std::nullopt;
        const QList<SubmitPdu> parts = encodeSubmit(QStringLiteral("+989121000000"), text, SubmitOptions{}, 1);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            for (const SubmitPdu& p : parts)
                if (!at.sendPdu(p.tpduLength, p.hex, 30000).ok()) return std::nullopt;
        return t.nsecsElapsed() / 1e9 / n;
    };
    {
        modemsim::ModemSim sim;
        sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, cmgsMs, -1, true));
        f.oneGsm = perMessageBare(sim, kGsmText, slow);
        f.twoUcs2 = perMessageBare(sim, kPersianText, slow);
    }
    {
        modemsim::ModemSim sim;
        f.instant = perMessageBare(sim, kGsmText, fast);
    }
    return f;
}

// Scales and prints with three decimals, e.g. 0.0042 s with scale 1000 gives "    4.200 ms"; an
// empty value gives n/a padded to about the same width.
QString show(const std::optional<double>& v, double scale, const char* unit) {
    return v ? QString::asprintf("%9.3f %s", *v * scale, unit) : QStringLiteral("      n/a   ");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList engines{QStringLiteral("native"), QStringLiteral("gammu")};
    int slow = 5, fast = 200, cmgsMs = 1000;
    const QStringList args = app.arguments();
    // Options come in flag and value pairs; a lone trailing word is ignored and an unknown flag
    // prints usage and exits with 2. Counts are kept at 1 or more and the delay at 0 or more, so a
    // non-numeric count becomes 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--engines") engines = args[i + 1].split(u',', Qt::SkipEmptyParts);
        else if (args[i] == u"--slow") slow = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--fast") fast = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--cmgs-ms") cmgsMs = std::max(0, args[i + 1].toInt());
        else {
            std::fprintf(stderr, "usage: %s [--engines native,gammu] [--slow N] [--fast N] [--cmgs-ms MS]\n", argv[0]);
            return 2;
        }
    }
    std::printf("modem: AT+CMGS answered after %d ms (scenarios 1, 2); instant modem (scenario 3)\n", cmgsMs);
    std::printf("messages: %d per slow scenario, %d on the instant modem (gammu: at most 20)\n\n", slow, fast);
    std::printf("%-8s %-24s %-24s %-24s %-18s\n", "engine", "1-part GSM, per msg", "2-part UCS2, per msg",
                "instant modem, per msg", "connect");
    std::map<QString, Figures> all;
    for (const QString& e : engines) {
        // Flushes before each long run so the rows already printed show while it works.
        std::fflush(stdout);
        // libgammu spends most of a second per message even on an instant modem:
        // a few messages give its figure.
        const Figures f = run(e, slow, e == u"native" ? fast : std::min(fast, 20), cmgsMs);
        // Keyed by engine name, so a name given twice keeps only its last run.
        all[e] = f;
        std::printf("%-8s %-24s %-24s %-24s %-18s\n", qPrintable(e), qPrintable(show(f.oneGsm, 1, "s")),
                    qPrintable(show(f.twoUcs2, 1, "s")), qPrintable(show(f.instant, 1000, "ms")),
                    qPrintable(show(f.connect, 1000, "ms")));
        if (!f.error.isEmpty()) std::printf("         (%s)\n", qPrintable(f.error));
    }
    const Figures bare = bareLoop(slow, fast, cmgsMs);
    std::printf("%-8s %-24s %-24s %-24s %-18s\n", "modem", qPrintable(show(bare.oneGsm, 1, "s")),
                qPrintable(show(bare.twoUcs2, 1, "s")), qPrintable(show(bare.instant, 1000, "ms")),
                "(bare AT+CMGS loop)");
    // The ratio row needs both engines; ratio gives n/a when either figure is empty or native's is
    // zero, e.g. gammu 1.80 s over native 1.02 s prints 1.76 x.
    if (all.count(QStringLiteral("native")) && all.count(QStringLiteral("gammu"))) {
        const Figures& n = all[QStringLiteral("native")];
        const Figures& g = all[QStringLiteral("gammu")];
        auto ratio = [](const std::optional<double>& a, const std::optional<double>& b) {
            return a && b && *b > 0 ? QString::asprintf("%9.2f x", *a / *b) : QStringLiteral("      n/a");
        };
        std::printf("%-8s %-24s %-24s %-24s %-18s\n", "gammu/native", qPrintable(ratio(g.oneGsm, n.oneGsm)),
                    qPrintable(ratio(g.twoUcs2, n.twoUcs2)), qPrintable(ratio(g.instant, n.instant)),
                    qPrintable(ratio(g.connect, n.connect)));
    }
    if (all.count(QStringLiteral("native"))) {
        const Figures& n = all[QStringLiteral("native")];
        auto check = [](const char* what, const std::optional<double>& v, double limit) {
            std::printf("native %-28s %s (target <= %g)\n", what,
                        v && *v <= limit ? "meets the target" : "MISSES the target", limit);
        };
        std::printf("\n");
        // Targets are the modem's own delay plus 10 ms per part: with the default 1000 ms that is
        // 1.01 s for one part and 2.02 s for two; a missing figure counts as a miss.
        check("1-part GSM per message", n.oneGsm, cmgsMs / 1000.0 + 0.01);
        check("2-part UCS2 per message", n.twoUcs2, 2 * cmgsMs / 1000.0 + 0.02);
        check("instant modem per message", n.instant, 0.010);
        check("connect", n.connect, 0.3);
    }
    return 0;
}
