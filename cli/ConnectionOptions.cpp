/*
 * Validates the connection and modem options and sets them on a TKylixSMS control, all from the
 * single kOptions table. Commands that read argv by hand call isConnectionOption and then
 * applyConnectionOption. Commands built on QCommandLineParser register
 * connectionCommandLineOptions and later call applyConnectionOptions, which passes each set option
 * to the same applyConnectionOption. connectSession reads its connection settings back from the
 * control, so the options must be applied before it is called. It connects through ModemSession
 * and on failure prints the reason to stderr.
 */
#include "ConnectionOptions.h"

#include "ModemSession.h"
#include "TKylixSMS.h"
#include "smpp/SmppParams.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace varkul::cli {

// Lists the same options as kOptions, written out by hand, so adding or renaming an option means
// changing both.
const char* const kConnectionOptionsUsage =
    "[--mode serial|bluetooth|usb|infrared] [--protocol at|fbus|mbus]\n"
    "    [--port \"PORT, SPEED\"] [--pin PIN] [--no-concat] [--flash] [--report]\n"
    "    [--validity 1-6] [--timeout S] [--retries N] [--interval S] [--engine gammu|native]\n"
    "    [--password-file FILE]   the password of an SMS centre (--port \"smpp://ID@HOST:PORT?...\");\n"
    "                             without it VARKUL_SMPP_PASSWORD is read\n";

namespace {

struct OptionInfo {
    const char* name;  // without the dashes
    bool takesValue;
};

// The order of this table is the order in which applyConnectionOptions applies the options that
// are set. takesValue decides whether the parser expects a value after the option name.
const OptionInfo kOptions[] = {{"mode", true},     {"protocol", true}, {"port", true},     {"pin", true},
                       {"no-concat", false}, {"flash", false},  {"report", false},  {"validity", true},
                       {"timeout", true},  {"retries", true},  {"interval", true}, {"engine", true},
                       {"password-file", true}};

}  // namespace

// QString::toInt reports failure for an empty string, a non-number or a number outside int's
// range, and each of these returns false. On false *value is left untouched, so a caller's default
// stays. For example, "7" with [1, 6] returns false.
bool wholeNumber(const QString& s, int min, int max, int* value)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool isConnectionOption(const QString& option, bool* takesValue)
{
    // The match is exact and needs both dashes: "-port" and "--Port" return false. takesValue may
    // be null when the caller only asks whether the option is known.
    for (const OptionInfo& s : kOptions) {
        if (option == QLatin1String("--") + QLatin1String(s.name)) {
            if (takesValue)
                *takesValue = s.takesValue;
            return true;
        }
    }
    return false;
}

// `a` is the full option with its dashes. `v` is ignored for the three flags, which set fixed
// values. `error` is written on every false return, so it must not be null.
bool applyConnectionOption(TKylixSMS& c, const QString& a, const QString& v, QString* error)
{
    auto bad = [error](const char* why) {
        *error = QString::fromUtf8(why);
        return false;
    };
    int n = 0;
    if (a == QLatin1String("--no-concat")) {
        c.setIsConcatenatedSMS(0);
    } else if (a == QLatin1String("--flash")) {
        c.setIsFlashSMS(1);
    } else if (a == QLatin1String("--report")) {
        c.setRequestDeliveryReport(1);
    } else if (a == QLatin1String("--mode")) {
        // The position in this list, plus one, is the mode number: serial 1, infrared 2, bluetooth
        // 3, usb 4. This differs from the order in the usage text. For example, "USB" is
        // lowercased, found at index 3 and sets mode 4.
        static const QStringList modes{"serial", "infrared", "bluetooth", "usb"};
        if (!modes.contains(v.toLower()))
            return bad("--mode takes serial, bluetooth, usb or infrared");
        c.setConnectionMode(int(modes.indexOf(v.toLower())) + 1);
    } else if (a == QLatin1String("--protocol")) {
        static const QStringList protocols{"at", "fbus", "mbus"};
        if (!protocols.contains(v.toLower()))
            return bad("--protocol takes at, fbus or mbus");
        // The protocol number is the same way index plus one: at 1, fbus 2, mbus 3.
        c.setConnectionProtocol(int(protocols.indexOf(v.toLower())) + 1);
    } else if (a == QLatin1String("--port")) {
        // A value that is only blanks is refused. Any other value is stored exactly as given,
        // untrimmed.
        if (v.trimmed().isEmpty())
            return bad("--port takes \"PORT, SPEED\"");
        c.setConnectionParameter(v);
    } else if (a == QLatin1String("--pin")) {
        // The PIN is not checked, and an empty value is stored as is.
        c.setPINCode(v);
    } else if (a == QLatin1String("--validity")) {
        if (!wholeNumber(v, 1, 6, &n))
            return bad("--validity takes 1 to 6");
        c.setSMSValidity(n);
    } else if (a == QLatin1String("--timeout")) {
        if (!wholeNumber(v, 1, 3600, &n))
            return bad("--timeout takes seconds (1 or more)");
        c.setSendTimeout(n);
    } else if (a == QLatin1String("--retries")) {
        if (!wholeNumber(v, 0, 100, &n))
            return bad("--retries takes a whole number");
        c.setSendRetryTimes(n);
    } else if (a == QLatin1String("--interval")) {
        if (!wholeNumber(v, 0, 3600, &n))
            return bad("--interval takes seconds");
        c.setSendInterval(n);
    } else if (a == QLatin1String("--engine")) {
        if (!QStringList{"gammu", "native"}.contains(v.toLower()))
            return bad("--engine takes gammu or native");
        // The engine name is stored lowercased, so "Gammu" and "gammu" set the same value.
        c.setEngineName(v.toLower());
    } else if (a == QLatin1String("--password-file")) {
        QString why;
        const QString password = engine::smpp::smppPassword(v, &why);
        // smppPassword signals failure with a null string and sets `why`. An empty but non-null
        // password passes this test and is stored.
        if (password.isNull()) {
            *error = QStringLiteral("--password-file: %1").arg(why);
            return false;
        }
        c.setSmppPassword(password);
    } else {
        *error = QStringLiteral("unknown option %1").arg(a);
        return false;
    }
    return true;
}

QList<QCommandLineOption> connectionCommandLineOptions()
{
    QList<QCommandLineOption> options;
    for (const OptionInfo& s : kOptions) {
        if (s.takesValue)
            options << QCommandLineOption(QString::fromLatin1(s.name), QString(), QStringLiteral("value"));
        else
            options << QCommandLineOption(QString::fromLatin1(s.name));
    }
    return options;
}

bool applyConnectionOptions(const QCommandLineParser& parser, TKylixSMS& c, QString* error)
{
    // Stops at the first option that is refused. Options before it in the table have already been
    // applied to the control. If a value option is given several times, parser.value returns the
    // last value.
    for (const OptionInfo& s : kOptions) {
        const QString name = QString::fromLatin1(s.name);
        if (parser.isSet(name)
            && !applyConnectionOption(c, QLatin1String("--") + name, s.takesValue ? parser.value(name) : QString(),
                                      error))
            return false;
    }
    return true;
}

bool connectSession(modem::ModemSession& session, const char* who)
{
    // Every setting is taken from the session's control, so options applied to that control decide
    // the mode, protocol, port and PIN.
    const TKylixSMS& c = *session.control();
    modem::ConnectSettings settings;
    settings.mode = c.ConnectionMode();
    settings.protocol = c.ConnectionProtocol();
    settings.parameter = c.ConnectionParameter();
    settings.pin = c.PINCode();
    settings.rememberPort = false;
    if (session.connectTo(settings) == modem::ModemSession::ConnectResult::Connected)
        return true;
    // The parameter is printed through maskedParameter, not raw.
    std::fprintf(stderr, "%s: cannot connect on %s: %s\n", who,
                 qPrintable(engine::smpp::maskedParameter(c.ConnectionParameter())),
                 qPrintable(c.LastError()));
    return false;
}

}  // namespace varkul::cli
