// varkul-cli modem: diagnostics of a modem through the modem control, for operators.
#include "Commands.h"

#include "ConnectionOptions.h"
#include "MemberRules.h"
#include "ModemSession.h"
#include "ProgramFolder.h"
#include "TKylixSMS.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace varkul::cli {

namespace {

const char* const kModemUsage =
    "usage: varkul-cli modem [--mode serial|bluetooth|usb|infrared] [--protocol at|fbus|mbus]\n"
    "                        [--port \"PORT, SPEED\"] [--pin PIN] [--no-concat] [--flash] [--report]\n"
    "                        [--validity 1-6] [--timeout S] [--retries N] [--interval S]\n"
    "                        [--engine gammu|native] [--password-file FILE] [--folder DIR] [--help]\n"
    "                        COMMAND\n"
    "commands:\n"
    "  info                  device information (with --port given several times, of each modem:\n"
    "                        a line \"port: PORT\", its information and its SIM's \"imsi: \")\n"
    "  coding TEXT           parts, characters per part and coding of TEXT (no device needed)\n"
    "  send NUMBERS TEXT     send TEXT to each of the comma-separated NUMBERS in turn, over one\n"
    "                        connection, as varkul-cli send --number does: logged in the program\n"
    "                        folder (--folder DIR), counted against the SIM's daily limit of the\n"
    "                        modem list; prints sent, failed or unknown (NUMBER, a tab, then the\n"
    "                        result for each number when there are several)\n"
    "  read                  stored messages, one tab-separated line each: folder, status,\n"
    "                        location, time, number, concatenation, text\n"
    "  dial CODE [--wait S]  dial a number or a service code, then print events for S seconds\n"
    "  end                   end the call\n"
    "  set-time TEXT         set the device clock (yyyy-MM-dd HH:mm:ss)\n"
    "  set-smsc NUMBER       set the message centre number\n"
    "  listen SECONDS        print incoming events, one tab-separated line each\n"
    "PORT is a device path, a Bluetooth address or COMn (see README.md). Default: COM1, 9600.\n"
    "An SMS centre over SMPP: --port \"smpp://ID@HOST:PORT?...\" with its password in the file of\n"
    "--password-file or in VARKUL_SMPP_PASSWORD.\n"
    "--engine: the native engine drives AT modems by default, gammu (libgammu) FBus and MBus;\n"
    "gammu also drives AT modems when chosen here or with VARKUL_ENGINE=gammu.\n"
    "NUMBERS may hold Persian digits, blanks and dashes; they are cleaned up as member numbers are.\n"
    "Exit status: 0 done, 1 the device refused or failed, 2 usage error (a malformed number or time too).\n";

// Passes the command name and this usage text to the shared cli::usageError.
int usageError(const QString& why)
{
    return cli::usageError("modem", why, kModemUsage);
}

// A failure of the device: the reason on stderr, exit status 1.
int deviceError(const QString& what, const TKylixSMS& c)
{
    // When the control has no error text, only `what` is printed, with no ": " after it.
    const QString why = c.LastError();
    std::fprintf(stderr, "varkul-cli modem: %s%s%s\n", qPrintable(what), why.isEmpty() ? "" : ": ",
                 qPrintable(why));
    return 1;
}

}  // namespace

// Each line is flushed at once, so a program reading a pipe sees events while listen or dial is
// still waiting.
void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Keeps one event or message on one line.
static QString field(QString s)
{
    // The backslash is escaped first; otherwise the backslashes added for tabs and line breaks
    // would be doubled. A real tab becomes the two characters "\t", while an input "\t" becomes
    // "\\t", so the two stay distinct.
    return s.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Every field is escaped before joining, so the only real tabs in the line are the separators.
QString tabs(const QStringList& fields)
{
    QStringList f;
    for (const QString& s : fields)
        f << field(s);
    return f.join(QLatin1Char('\t'));
}

namespace {

// Prints the device's events. Received messages are printed (and so taken from
// the modem, which deletes its copy) only when takeMessages is set: `listen`;
// every other command leaves them in the modem for the application.
void printEvents(TKylixSMS& c, bool takeMessages)
{
    // Only listen connects OnNewSMSReceived. Reports, USSD replies and calls are printed for every
    // command that calls this.
    if (takeMessages)
        QObject::connect(&c, &TKylixSMS::OnNewSMSReceived,
                         [](int, int, const QString& number, const QString& text, const QString&, const QString& concat,
                            int, int) { out(tabs({"sms", number, text, concat})); });
    QObject::connect(&c, &TKylixSMS::OnNewDeliveryReport,
                     [](int, int, const QString& number, const QString& time, int, int status) {
                         out(tabs({"report", number, time, QString::number(status)}));
                     });
    QObject::connect(&c, &TKylixSMS::OnNewUSSD, [](const QString& text) { out(tabs({"ussd", text})); });
    QObject::connect(&c, &TKylixSMS::OnNewCall, [](const QString& number, int) { out(tabs({"call", number})); });
}

// Handles events for the given time; ends early when the line to the device is lost.
void runFor(TKylixSMS& c, int seconds)
{
    // The loop ends at whichever comes first, the timer or ConnectionLost. If the control is
    // already disconnected, the function returns without waiting.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&c, &TKylixSMS::ConnectionLost, &loop, &QEventLoop::quit);
    if (c.IsConnected())
        loop.exec();
}

// Read by the session as it connected; then the SIM's identity unless imsi is null.
void printInfo(const modem::DeviceInfo& d, const QString& imsi)
{
    out(QStringLiteral("manufacturer: ") + d.manufacturer);
    out(QStringLiteral("model: ") + d.model);
    out(QStringLiteral("imei: ") + d.imei);
    out(QStringLiteral("network: ") + d.networkInfo);
    out(QStringLiteral("battery: ") + modem::levelText(d.battery));  // none for an SMS centre
    out(QStringLiteral("reception: ") + QString::number(d.reception));
    out(QStringLiteral("firmware: ") + d.firmware);
    out(QStringLiteral("hardware: ") + d.hardware);
    out(QStringLiteral("time: ") + d.time);
    out(QStringLiteral("smsc: ") + d.smsc);
    if (!imsi.isNull())
        out(QStringLiteral("imsi: ") + imsi);
}

// Codes 1 to 4 have names; any other code is printed as its number.
QString statusName(int status)
{
    switch (status) {
    case 1: return QStringLiteral("Unread");
    case 2: return QStringLiteral("Read");
    case 3: return QStringLiteral("Unsent");
    case 4: return QStringLiteral("Sent");
    }
    return QString::number(status);
}

}  // namespace

int modemCommand(const QStringList& args)
{
    TKylixSMS c;
    // Incoming calls are not rejected, so dial and listen can report them.
    c.setRejectIncomingCall(0);

    QCommandLineParser parser;
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("S"));
    const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(wait);
    parser.addOption(folder);
    parser.addOptions(connectionCommandLineOptions());
    // Options may stand before or after the command and its arguments; "--" ends them.
    if (!parser.parse(QStringList{QStringLiteral("modem")} + args))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return cli::help(kModemUsage);
    QString error;
    // Connection options are checked and applied before the command itself, so a bad option is a
    // usage error even for coding.
    if (!applyConnectionOptions(parser, c, &error))
        return usageError(error);
    int waitSeconds = 0;
    if (parser.isSet(wait) && !wholeNumber(parser.value(wait), 0, 86400, &waitSeconds))
        return usageError(QStringLiteral("--wait takes seconds"));
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = positional.takeFirst();
    struct Arity {
        const char* name;
        int count;
    };
    // The count is the number of positional arguments after the command, e.g. send NUMBERS TEXT
    // takes 2.
    static const Arity arities[] = {{"info", 0}, {"coding", 1}, {"send", 2},     {"read", 0},     {"dial", 1},
                                    {"end", 0},  {"listen", 1}, {"set-time", 1}, {"set-smsc", 1}};
    const Arity* arity = nullptr;
    for (const Arity& k : arities)
        if (command == QLatin1String(k.name))
            arity = &k;
    if (!arity)
        return usageError(QStringLiteral("unknown command %1").arg(command));
    // The count must match exactly, so "info extra" is refused.
    if (positional.size() != arity->count)
        return usageError(QStringLiteral("%1 takes %2 argument(s)").arg(command).arg(arity->count));
    if (parser.isSet(wait) && command != QLatin1String("dial"))
        return usageError(QStringLiteral("--wait belongs to dial"));
    if (parser.isSet(folder) && command != QLatin1String("send"))
        return usageError(QStringLiteral("--folder belongs to send"));
    if (parser.isSet(folder))
        setProgramFolder(parser.value(folder));
    int listenSeconds = 0;
    // 0 is accepted: listen then returns right after connecting.
    if (command == QLatin1String("listen") && !wholeNumber(positional.at(0), 0, 86400, &listenSeconds))
        return usageError(QStringLiteral("listen takes seconds"));

    // Numbers follow the rule of members: Persian and Arabic-Indic digits become ASCII,
    // blanks and dashes go, and a number needs a digit.
    QStringList numbers;
    if (command == QLatin1String("send") || command == QLatin1String("set-smsc")) {
        // send splits on commas, so "0912,0935" gives two numbers. set-smsc keeps its argument
        // whole. An empty piece, as from "0912,", is a usage error.
        const QStringList given = command == QLatin1String("send") ? positional.at(0).split(QLatin1Char(','))
                                                                    : QStringList{positional.at(0)};
        for (const QString& raw : given) {
            if (raw.trimmed().isEmpty())
                return usageError(QStringLiteral("%1 takes numbers separated by commas, none of them empty").arg(command));
            // mobileNumber returns an empty optional when the text is not a phone number.
            const auto number = contacts::mobileNumber(raw);
            if (!number)
                return usageError(QStringLiteral("not a phone number: \"%1\"").arg(raw.trimmed()));
            numbers << *number;
        }
    }
    // The time is checked here, before any connect. The device still receives the text exactly as
    // typed.
    if (command == QLatin1String("set-time")
        && !QDateTime::fromString(positional.at(0), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return usageError(QStringLiteral("not a time in the form yyyy-MM-dd HH:mm:ss: \"%1\"").arg(positional.at(0)));

    // Returns before any connection is made, so coding works without a device.
    if (command == QLatin1String("coding")) {
        out(c.GetSMSCodingInfo(positional.at(0)));
        return 0;
    }

    const QStringList ports = parser.values(QStringLiteral("port"));
    if (ports.size() > 1 && command != QLatin1String("info"))
        return usageError(QStringLiteral("--port is given once, but for info"));
    // With several --port values, each port gets its own control with the same options, and the
    // port is then replaced. The options were already applied once to c, so the error is not
    // checked again. A port that fails to connect sets status 1, and the next port is still tried.
    if (ports.size() > 1) {
        int rc = 0;
        for (const QString& port : ports) {
            TKylixSMS one;
            one.setRejectIncomingCall(0);
            applyConnectionOptions(parser, one, &error);
            one.setConnectionParameter(port);
            out(QStringLiteral("port: ") + port);
            modem::ModemSession s(&one);
            if (!connectSession(s, "varkul-cli modem")) {
                rc = 1;
                continue;
            }
            const QString imsi = one.GetIMSI();
            // A null IMSI is turned into "", so each port prints an "imsi: " line even when the
            // value is empty.
            printInfo(s.info(), imsi.isNull() ? QStringLiteral("") : imsi);
            s.disconnect();
        }
        return rc;
    }

    // Events are printed from the connect on: an answer that comes while the
    // connect ends is printed too.
    printEvents(c, command == QLatin1String("listen"));
    modem::ModemSession session(&c);
    if (!connectSession(session, "varkul-cli modem"))
        return 1;
    int rc = 0;
    if (command == QLatin1String("info")) {
        // A null imsi here, so a single-port info prints no imsi line.
        printInfo(session.info(), QString());
    } else if (command == QLatin1String("send")) {
        // One connection for every number; a failure does not stop the others.
        rc = sendToNumbers(c, session, numbers, positional.at(1));
    } else if (command == QLatin1String("read")) {
        // The first call passes 1 and the following calls pass 0. The loop prints one message per
        // positive result. It ends at 0 (no more messages) or at a negative result (an error).
        int r = c.ReadSMS(1);
        for (; r > 0; r = c.ReadSMS(0)) {
            out(tabs({c.GetFolderName(c.LastReadSMSFolder()), statusName(c.LastReadSMSStatus()),
                      QString::number(c.LastReadSMSLocation()), c.LastReadSMSTime(), c.LastReadSMSNumber(),
                      c.LastReadSMSConcatenatedInfo(), c.LastReadSMSText()}));
        }
        // Status 0 only when reading ended at 0 with the line still up. A negative result also
        // prints LastError.
        rc = r == 0 && c.IsConnected() ? 0 : 1;
        if (r < 0)
            std::fprintf(stderr, "varkul-cli modem: %s\n", qPrintable(c.LastError()));
    } else if (command == QLatin1String("dial")) {
        // Any result above 0 counts as success. Events are awaited only after a successful dial
        // and only when --wait is above 0.
        rc = c.Dial(positional.at(0)) > 0 ? 0 : 1;
        if (rc == 0 && waitSeconds > 0)
            runFor(c, waitSeconds);
        if (rc != 0)
            std::fprintf(stderr, "varkul-cli modem: the device refused to dial\n");
    } else if (command == QLatin1String("end")) {
        rc = c.EndCall() > 0 ? 0 : 1;
    } else if (command == QLatin1String("set-time")) {
        // A result of 0 or less counts as refusal, and LastError is printed.
        if (c.SetDeviceTime(positional.at(0)) <= 0)
            rc = deviceError(QStringLiteral("the device refused the time"), c);
    } else if (command == QLatin1String("set-smsc")) {
        // Sends the cleaned number, not the raw argument.
        if (c.SetSMSC(numbers.at(0)) <= 0)
            rc = deviceError(QStringLiteral("the device refused the message centre number"), c);
    } else if (command == QLatin1String("listen")) {
        runFor(c, listenSeconds);
        // A line lost during listening gives status 1, even though the messages before it were
        // printed.
        if (!c.IsConnected()) {
            std::fprintf(stderr, "varkul-cli modem: the line to the device was lost: %s\n", qPrintable(c.LastError()));
            rc = 1;
        }
    }
    // Every command that reached the connection disconnects here, whatever its status.
    session.disconnect();
    return rc;
}

}  // namespace varkul::cli
