// varkul-cli modem: diagnostics of a modem through the modem control, for operators.
#include "Commands.h"

#include "TKylixSMS.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace varkul::cli {

namespace {

const char* const kUsage =
    "usage: varkul-cli modem [--mode serial|bluetooth|usb|infrared] [--protocol at|fbus|mbus]\n"
    "                        [--port \"PORT, SPEED\"] [--pin PIN] [--no-concat] [--flash] [--report]\n"
    "                        [--validity 1-6] [--timeout S] [--retries N] [--interval S]\n"
    "                        [--engine gammu|native] COMMAND\n"
    "commands:\n"
    "  info                  device information\n"
    "  coding TEXT           parts, characters per part and coding of TEXT (no device needed)\n"
    "  send NUMBERS TEXT     send TEXT to each of the comma-separated NUMBERS in turn, over one\n"
    "                        connection; prints sent or failed (NUMBER, a tab, then sent or failed\n"
    "                        for each number when there are several)\n"
    "  read                  stored messages, one tab-separated line each\n"
    "  dial CODE [--wait S]  dial a number or a service code, then print events for S seconds\n"
    "  end                   end the call\n"
    "  set-time TEXT         set the device clock (yyyy-MM-dd HH:mm:ss)\n"
    "  set-smsc NUMBER       set the message centre number\n"
    "  listen SECONDS        print incoming events, one tab-separated line each\n"
    "PORT is a device path, a Bluetooth address or COMn (see README.md). Default: COM1, 9600.\n"
    "--engine: the native engine drives AT modems by default, gammu (libgammu) FBus and MBus;\n"
    "gammu also drives AT modems when chosen here or with VARKUL_ENGINE=gammu.\n";

int usageError(const QString& why)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "varkul-cli modem: %s\n", qPrintable(why));
    std::fputs(kUsage, stderr);
    return 2;
}

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Keeps one event or message on one line.
QString field(QString s)
{
    return s.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString tabs(const QStringList& fields)
{
    QStringList f;
    for (const QString& s : fields)
        f << field(s);
    return f.join(QLatin1Char('\t'));
}

bool wholeNumber(const QString& s, int min, int max, int* value)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

void printEvents(TKylixSMS& c)
{
    QObject::connect(&c, &TKylixSMS::OnNewSMSReceived,
                     [](int, int, const QString& number, const QString& text, const QString&, const QString& concat, int,
                        int) { out(tabs({"sms", number, text, concat})); });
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
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&c, &TKylixSMS::ConnectionLost, &loop, &QEventLoop::quit);
    if (c.IsConnected())
        loop.exec();
}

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
    c.setRejectIncomingCall(0);
    QStringList positional;
    int waitSeconds = 0;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--help"))
            return usageError(QString());
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        auto value = [&](QString* v) {
            if (i + 1 >= args.size())
                return false;
            *v = args.at(++i);
            return true;
        };
        QString v;
        int n = 0;
        if (a == QLatin1String("--no-concat")) {
            c.setIsConcatenatedSMS(0);
        } else if (a == QLatin1String("--flash")) {
            c.setIsFlashSMS(1);
        } else if (a == QLatin1String("--report")) {
            c.setRequestDeliveryReport(1);
        } else if (a == QLatin1String("--mode")) {
            static const QStringList modes{"serial", "infrared", "bluetooth", "usb"};
            if (!value(&v) || !modes.contains(v.toLower()))
                return usageError(QStringLiteral("--mode takes serial, bluetooth, usb or infrared"));
            c.setConnectionMode(int(modes.indexOf(v.toLower())) + 1);
        } else if (a == QLatin1String("--protocol")) {
            static const QStringList protocols{"at", "fbus", "mbus"};
            if (!value(&v) || !protocols.contains(v.toLower()))
                return usageError(QStringLiteral("--protocol takes at, fbus or mbus"));
            c.setConnectionProtocol(int(protocols.indexOf(v.toLower())) + 1);
        } else if (a == QLatin1String("--port")) {
            if (!value(&v) || v.trimmed().isEmpty())
                return usageError(QStringLiteral("--port takes \"PORT, SPEED\""));
            c.setConnectionParameter(v);
        } else if (a == QLatin1String("--pin")) {
            if (!value(&v))
                return usageError(QStringLiteral("--pin takes the SIM's PIN"));
            c.setPINCode(v);
        } else if (a == QLatin1String("--validity")) {
            if (!value(&v) || !wholeNumber(v, 1, 6, &n))
                return usageError(QStringLiteral("--validity takes 1 to 6"));
            c.setSMSValidity(n);
        } else if (a == QLatin1String("--timeout")) {
            if (!value(&v) || !wholeNumber(v, 1, 3600, &n))
                return usageError(QStringLiteral("--timeout takes seconds (1 or more)"));
            c.setSendTimeout(n);
        } else if (a == QLatin1String("--retries")) {
            if (!value(&v) || !wholeNumber(v, 0, 100, &n))
                return usageError(QStringLiteral("--retries takes a whole number"));
            c.setSendRetryTimes(n);
        } else if (a == QLatin1String("--interval")) {
            if (!value(&v) || !wholeNumber(v, 0, 3600, &n))
                return usageError(QStringLiteral("--interval takes seconds"));
            c.setSendInterval(n);
        } else if (a == QLatin1String("--engine")) {
            if (!value(&v) || !QStringList{"gammu", "native"}.contains(v.toLower()))
                return usageError(QStringLiteral("--engine takes gammu or native"));
            c.setEngineName(v.toLower());
        } else if (a == QLatin1String("--wait")) {
            if (!value(&v) || !wholeNumber(v, 0, 86400, &waitSeconds))
                return usageError(QStringLiteral("--wait takes seconds"));
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        }
    }
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = positional.takeFirst();
    struct Arity {
        const char* name;
        int count;
    };
    static const Arity arities[] = {{"info", 0}, {"coding", 1}, {"send", 2},     {"read", 0},     {"dial", 1},
                                    {"end", 0},  {"listen", 1}, {"set-time", 1}, {"set-smsc", 1}};
    const Arity* arity = nullptr;
    for (const Arity& k : arities)
        if (command == QLatin1String(k.name))
            arity = &k;
    if (!arity)
        return usageError(QStringLiteral("unknown command %1").arg(command));
    if (positional.size() != arity->count)
        return usageError(QStringLiteral("%1 takes %2 argument(s)").arg(command).arg(arity->count));
    if (waitSeconds && command != QLatin1String("dial"))
        return usageError(QStringLiteral("--wait belongs to dial"));
    int listenSeconds = 0;
    if (command == QLatin1String("listen") && !wholeNumber(positional.at(0), 0, 86400, &listenSeconds))
        return usageError(QStringLiteral("listen takes seconds"));

    QStringList numbers;
    if (command == QLatin1String("send")) {
        for (const QString& n : positional.at(0).split(QLatin1Char(',')))
            numbers << n.trimmed();
        if (numbers.contains(QString()))
            return usageError(QStringLiteral("send takes numbers separated by commas, none of them empty"));
    }

    if (command == QLatin1String("coding")) {
        out(c.GetSMSCodingInfo(positional.at(0)));
        return 0;
    }

    c.setNeedLog(1);
    if (c.Connect() <= 0) {
        std::fprintf(stderr, "varkul-cli modem: cannot connect on %s: %s\n", qPrintable(c.ConnectionParameter()),
                     qPrintable(c.LastError()));
        return 1;
    }
    printEvents(c);
    int rc = 0;
    if (command == QLatin1String("info")) {
        out(QStringLiteral("manufacturer: ") + c.GetManufacturer());
        out(QStringLiteral("model: ") + c.GetModel());
        out(QStringLiteral("imei: ") + c.GetIMEI());
        out(QStringLiteral("network: ") + c.GetNetworkInfo());
        out(QStringLiteral("battery: ") + QString::number(c.GetBatteryLevel()));
        out(QStringLiteral("reception: ") + QString::number(c.GetReceptionLevel()));
        out(QStringLiteral("firmware: ") + c.GetFirmware());
        out(QStringLiteral("hardware: ") + c.GetHardware());
        out(QStringLiteral("time: ") + c.GetDeviceTime());
        out(QStringLiteral("smsc: ") + c.GetSMSC());
        rc = c.IsConnected() ? 0 : 1;
    } else if (command == QLatin1String("send")) {
        // One connection for every number; a failure does not stop the others.
        for (const QString& number : numbers) {
            const QString result = c.SendSMS(number, positional.at(1)) > 0 ? QStringLiteral("sent") : QStringLiteral("failed");
            out(numbers.size() > 1 ? tabs({number, result}) : result);
            if (result != QLatin1String("sent"))
                rc = 1;
        }
    } else if (command == QLatin1String("read")) {
        for (int r = c.ReadSMS(1); r > 0; r = c.ReadSMS(0)) {
            out(tabs({c.GetFolderName(c.LastReadSMSFolder()), statusName(c.LastReadSMSStatus()),
                      QString::number(c.LastReadSMSLocation()), c.LastReadSMSTime(), c.LastReadSMSNumber(),
                      c.LastReadSMSConcatenatedInfo(), c.LastReadSMSText()}));
        }
        rc = c.IsConnected() ? 0 : 1;
    } else if (command == QLatin1String("dial")) {
        rc = c.Dial(positional.at(0)) > 0 ? 0 : 1;
        if (rc == 0 && waitSeconds > 0)
            runFor(c, waitSeconds);
        if (rc != 0)
            std::fprintf(stderr, "varkul-cli modem: the device refused to dial\n");
    } else if (command == QLatin1String("end")) {
        rc = c.EndCall() > 0 ? 0 : 1;
    } else if (command == QLatin1String("set-time")) {
        rc = c.SetDeviceTime(positional.at(0)) > 0 ? 0 : 1;
    } else if (command == QLatin1String("set-smsc")) {
        rc = c.SetSMSC(positional.at(0)) > 0 ? 0 : 1;
    } else if (command == QLatin1String("listen")) {
        runFor(c, listenSeconds);
        if (!c.IsConnected()) {
            std::fprintf(stderr, "varkul-cli modem: the line to the device was lost: %s\n", qPrintable(c.LastError()));
            rc = 1;
        }
    }
    c.Disconnect();
    return rc;
}

}  // namespace varkul::cli
